#pragma once

// How the viewers start LibreOffice and kelvastra-office: with a UTF-8 locale that this
// computer has (LibreOffice in a locale that is not installed cannot open a file whose path
// holds Chinese characters), and tied to the program, so that none of them outlives it, also
// when the program is killed. On Linux the child is killed when the thread that started it
// ends: start them from the window thread, which lives as long as the program.
//
// LibreOffice speaks the program's language, Chinese, and takes its locale setting from it as
// well, whatever the C library's locale: a date shown in "the system's short date format" is
// written back in that locale's format, so that a save changes only what the teacher changed.

#include <QProcessEnvironment>
#include <QString>

class QProcess;

namespace OfficeProcess {

// The program's environment, its locale made a UTF-8 one that exists when it is not.
QProcessEnvironment environment();
// Why LibreOffice started with env cannot open path, when its locale cannot spell the path
// (no UTF-8 locale on this computer, the path not ASCII); empty when it can.
QString pathProblem(const QProcessEnvironment& env, const QString& path);
// kelvastra-office, beside the program, in its private folder or, run from the build, where
// the build made it; empty when there is none.
QString helperProgram();
// LibreOffice's program folder, where LibreOfficeKit loads it from.
QString officeFolder();
// Whether LibreOfficeKit can be loaded from officeFolder().
bool officeKitInstalled();
// The language of the program's texts, as LibreOffice names it.
QString officeLanguage();
// Sets LibreOffice's user interface language and locale setting in the profile kept in folder
// (its UserInstallation) to officeLanguage(), keeping every other setting; makes the profile's
// settings file when there is none yet. False when it cannot be written.
bool setProfileLanguage(const QString& folder);
enum class Ending
{
    Killed, // at once
    Asked,  // told to end (SIGTERM), for a child that tidies up and ends within a second or two
};

// Sets process up to end when this program ends, as ending says; ownGroup also puts it into
// a process group of its own, so that the whole group can be stopped at once.
void tieToProgram(QProcess& process, Ending ending, bool ownGroup);

} // namespace OfficeProcess
