#pragma once

// The users of the library as the server's user pages manage them, with the user window's
// rules and words: a new user needs a name not yet taken (letter case ignored), a password
// and a level of 1 to 3; a super administrator never gets a blank password; the last super
// administrator is never deleted (checked again inside the deletion's own transaction).
// Passwords are stored only as hashes and never read back. Also the usage-time log, read
// newest first in pages, and emptied. Runs on a worker thread with that worker's connection.

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class DatabaseConnection;
class Recordset;

class UserAccounts
{
public:
    enum class Problem
    {
        None,
        BadInput, // the request asks for something the rules refuse
        NotFound, // no such user
        Conflict, // refused because of what the library holds (name taken, last super admin)
        Failed,   // the database failed; nothing was changed
    };
    struct Outcome
    {
        Problem problem = Problem::None;
        QString message; // Chinese, for the user
        explicit operator bool() const { return problem == Problem::None; }
    };
    struct Account
    {
        QString name;
        int level = 0;
    };
    struct UsageRow
    {
        QDateTime login;
        QDateTime leave;
        int minutes = 0;
        QString userName;
    };
    struct UsagePage
    {
        int total = 0;
        QList<UsageRow> rows;
    };

    explicit UserAccounts(DatabaseConnection& db);

    // Every user, by name; nullopt when the table could not be read.
    std::optional<QList<Account>> list();
    Outcome add(const QString& name, const QString& password, int level);
    Outcome setPassword(const QString& name, const QString& password);
    Outcome remove(const QString& name);

    // The usage rows from offset on, at most limit, the latest login first.
    std::optional<UsagePage> usage(int offset, int limit);
    Outcome clearUsage();

private:
    static Outcome refused(Problem problem, const QString& message);
    // The rows of the users named name, in any letter case (the login's rule).
    Recordset userRows(const QString& name) const;

    DatabaseConnection& m_db;
};
