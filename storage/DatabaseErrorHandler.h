#pragma once

// What happens when a statement on a library fails. The storage layer only describes the
// failure, in the results it returns and to the handler installed here; the program installs
// one that shows it and, for a library that another computer holds busy, asks whether to try
// again. With none installed (kelvastra-db, a test that reads the results) nobody is asked and
// nothing is retried. Notices that are no failure go the same way.

#include "core/Seams.h"

#include <QFuture>
#include <QString>

struct DatabaseFailure
{
    QString databasePath;
    QString what;       // what failed, in the program's words
    QString engineText; // the engine's own words, if any
    int icon = Msg::Critical;
    // Another computer holds the library (a lock not granted in time, a statement cancelled
    // by its time-out): the statement may succeed when tried again.
    bool busy = false;
};

class DatabaseErrorHandler
{
public:
    virtual ~DatabaseErrorHandler() = default;
    // Told of every failure of a connection that reports its failures. For a busy library:
    // true to run the statement again.
    virtual bool handle(const DatabaseFailure& failure) = 0;
    // Told of what a user of the library should know although nothing failed (a database file
    // on a network folder), in words for the user, with the icon of its message.
    virtual void notify(const QString& text, int icon) = 0;
    // Waits for work on another thread that a user waits for (a connection being made), the
    // windows working on meanwhile and text shown when it lasts; false when the user gave up.
    virtual bool wait(const QString& text, QFuture<void> work) = 0;

    // The handler in use, nullptr when none is installed (not owned).
    static DatabaseErrorHandler* installed();
    static void install(DatabaseErrorHandler* handler);
};

// Hands the failure to the installed handler; false (do not retry) without one.
bool TellDatabaseFailure(const DatabaseFailure& failure);
// Hands a notice to the installed handler; nobody is told without one.
void TellDatabaseNotice(const QString& text, int icon);
// Waits for work through the installed handler; without one, simply until it is done.
bool WaitForDatabaseWork(const QString& text, QFuture<void> work);
