#pragma once

// Who is logged in and which library is in use, for the whole run. Everything runs on the
// one window thread, so none of this needs a lock. What the windows hand to each other
// lives with the windows (the GUI session), not here.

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
    QString DatabasePath;     // located once, at login: a file path or a server address

    std::unique_ptr<DatabaseConnection> currentDb; // made on first use of CurrentDb()
};

SharedState& Shared();

// The one shared database connection, opened on its first use on DatabasePath.
DatabaseConnection& CurrentDb();
bool HasCurrentDb();

// Clears the login for a new one and releases the database connection; the library
// folder, the database path and the login time stay.
void ResetSharedState();
