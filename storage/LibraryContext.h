#pragma once

// The library a rule works on and who works on it: the connection to its database, its
// library folder and the user. The rules take it as an argument, so that a command-line tool
// or a test hands them the library it opened itself; the windows hand them CurrentLibrary(),
// the one their login opened.

#include <QString>

class DatabaseConnection;

struct LibraryContext
{
    DatabaseConnection* db = nullptr; // not owned; lives as long as the context is used
    QString attachmentFolder;         // the library folder, ending in a separator
    QString userName;                 // as typed at the login
    QString userLevel;                // "1", "2" or "3"

    DatabaseConnection& database() const { return *db; }
};

// The library of the windows: the shared connection (opened on first use), the library folder
// the login located and the logged-in user.
LibraryContext CurrentLibrary();
