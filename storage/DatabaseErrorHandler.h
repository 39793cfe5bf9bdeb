#pragma once

// What happens when a statement on a library fails. The storage layer only describes the
// failure, in the results it returns and to the handler installed here; the program installs
// one that shows it and, for a library that another computer holds busy, asks whether to try
// again. With none installed (kelvastra-db, a test that reads the results) nobody is asked and
// nothing is retried.

#include "core/Seams.h"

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

    // The handler in use, nullptr when none is installed (not owned).
    static DatabaseErrorHandler* installed();
    static void install(DatabaseErrorHandler* handler);
};

// Hands the failure to the installed handler; false (do not retry) without one.
bool TellDatabaseFailure(const DatabaseFailure& failure);
