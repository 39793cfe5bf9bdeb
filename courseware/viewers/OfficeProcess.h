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
enum class Ending
{
    Killed, // at once
    Asked,  // told to end (SIGTERM), for a child that tidies up and ends within a second or two
};

// Sets process up to end when this program ends, as ending says; ownGroup also puts it into
// a process group of its own, so that the whole group can be stopped at once.
void tieToProgram(QProcess& process, Ending ending, bool ownGroup);

} // namespace OfficeProcess
