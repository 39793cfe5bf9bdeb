#pragma once

// How the viewers start LibreOffice and kelvastra-office: with a UTF-8 locale that this
// computer has (LibreOffice in a locale that is not installed cannot open a file whose path
// holds Chinese characters), and tied to the program, so that none of them outlives it, also
// when the program is killed. On Linux the child is killed when the thread that started it
// ends: start them from the window thread, which lives as long as the program.

#include <QProcessEnvironment>

class QProcess;

namespace OfficeProcess {

// The program's environment, its locale made a UTF-8 one that exists when it is not.
QProcessEnvironment environment();
// Sets process up to be killed when this program ends; ownGroup also puts it into a process
// group of its own, so that the whole group can be stopped at once.
void tieToProgram(QProcess& process, bool ownGroup);

} // namespace OfficeProcess
