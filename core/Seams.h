#pragma once

// Process-wide seams: every place where the program talks to a person or to the
// operating system goes through one of these, so that tests can stand in for them.
// The real implementations are installed at start-up; tests install doubles.

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>

// Message-box codes, as the program has always used them: buttons in the low bits,
// the icon in the next ones, and the answer codes.
namespace Msg {
enum Buttons : int
{
    OKOnly = 0,
    OKCancel = 1,
    YesNoCancel = 3,
    YesNo = 4,
    RetryCancel = 5,
    Critical = 16,
    Question = 32,
    Exclamation = 48,
    Information = 64,
    DefaultButton2 = 256,
};
enum Answer : int
{
    OK = 1,
    Cancel = 2,
    Retry = 4,
    Yes = 6,
    No = 7,
};
} // namespace Msg

class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // A modal message box with the given title; returns the answer code.
    virtual int message(const QString& title, const QString& prompt, int buttons) = 0;
    // A one-line input box; returns the text, or empty text when cancelled.
    virtual QString inputBox(const QString& prompt, const QString& title,
                             const QString& defaultText) = 0;
    // Like inputBox, but the typed characters are not shown.
    virtual QString passwordBox(const QString& prompt, const QString& title) = 0;
    // A save dialog proposing a path; returns the chosen path, or empty text when cancelled.
    virtual QString saveFileName(const QString& title, const QString& proposedPath,
                                 const QString& filter) = 0;
    // Waits for work running on another thread while the windows go on working; once the
    // wait lasts, says `text` and offers to give up. Returns true when the work has finished,
    // false when the user gave up waiting (the work itself runs on and must clean up after
    // itself). Without a window system it simply waits.
    virtual bool waitFor(const QString& title, const QString& text, QFuture<void> work);
    // Shows how far work running on another thread has come (its progress value out of its
    // range), with an estimate of the time left and 停止, while the windows repaint. Returns
    // true when the work has finished, false when the user stopped it (the caller then stops
    // the work, which runs on until it does). Without a window system it simply waits.
    virtual bool showProgress(const QString& title, const QString& text, QFuture<void> work);

    static Dialogs& instance();
    // Installs the implementation to use from now on (not owned); nullptr restores the default.
    static void install(Dialogs* dialogs);
};

class Platform
{
public:
    virtual ~Platform() = default;

    virtual QDateTime now() const;
    // Ends the process at once: no window is asked and nothing is flushed. Callers return
    // right after it, since a test double records the call and returns.
    virtual void endProgram(int exitCode, const QString& reason);
    virtual bool startDetached(const QString& program, const QStringList& arguments);
    // Opens a file with the program the system associates with its type.
    virtual bool shellOpen(const QString& path);
    // The folder that holds the running program (no trailing separator needed).
    virtual QString programFolder() const;
    virtual QString desktopFolder() const;
    // Where a per-user settings file lives when the program's folder is read-only.
    virtual QString userConfigFolder() const;
    // The per-user data folder, proposed for a first library.
    virtual QString userDataFolder() const;

    static Platform& instance();
    static void install(Platform* platform);
};
