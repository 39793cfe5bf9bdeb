#pragma once

// What every window of the program shares for the whole run. Everything runs on the one
// window thread, so none of this needs a lock.

#include <QDateTime>
#include <QString>
#include <memory>

class DatabaseConnection;

struct SharedState
{
    SharedState();
    ~SharedState();
    SharedState(SharedState&&) noexcept;
    SharedState& operator=(SharedState&&) noexcept;

    QString CurrentUserName;  // as typed at the successful login
    QString CurrentUserLevel; // "1", "2" or "3"
    bool LoginSucceeded = false;
    QString LoginTime;        // general date-time text, taken when the login window is made
    QString AttachmentFolder; // the library folder, always ending in a separator

    // Hand-off values: a menu command sets them right before it makes the window that reads them.
    QString PendingTitle;
    QString PendingPattern;
    qint32 PendingKind = 0;

    QString LastBuildFolder;

    std::unique_ptr<DatabaseConnection> currentDb; // made on first use of CurrentDb()
};

SharedState& Shared();

// The one shared database connection, made on its first use.
DatabaseConnection& CurrentDb();
bool HasCurrentDb();

// Clears the login and the hand-offs of the menus for a new login and releases the
// database connection; the kind, the library folder, the last build and the login time stay.
void ResetSharedState();

// The folder holding the running program, always ending in exactly one separator.
QString ProgramFolder();

QString BannerText();

// Text of the program's version, "1.0.0".
QString VersionText();

// The common message box of the program's own windows: titled "Varnelo-" + banner text.
int ShowMessage(const QString& prompt, int buttons = 0);

// A message box with a title of its own (the few boxes that are not the common one).
int MsgBox(const QString& prompt, int buttons, const QString& title);

// The common input box, titled like the message box; empty text when cancelled.
QString InputBox(const QString& prompt, const QString& defaultText = QString());

// Ends the program at once (through the platform seam).
void EndProgram(const QString& reason);

// Appends a separator to a folder path unless it already ends in one.
QString WithTrailingSeparator(const QString& folder);

// The system's general date-time text: short date and time with seconds, no time at midnight.
QString GeneralDateText(const QDateTime& when);
// Reads a text made by GeneralDateText back (also an ISO date-time); invalid when it is neither.
QDateTime ParseGeneralDateText(const QString& text);
