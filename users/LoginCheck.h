#pragma once

#include <QString>

class DatabaseConnection;

struct LoginResult
{
    bool accepted = false;
    int level = 0; // the user's level code when accepted
    // The database holds no library (another program's file, a damaged one): the user has
    // been told, and no name or password was wrong.
    bool notALibrary = false;
};

// Looks the name up in the users of db (letter case ignored) and checks
// the password. Exactly one row must match the name; a stored clear-text password that
// matches is replaced by its hash on the way.
LoginResult CheckLogin(DatabaseConnection& db, const QString& userName, const QString& password);

// What a user is told after a wrong name or password, with the tries left before the
// program stops taking them.
QString WrongLoginMessage(int triesLeft);
