#pragma once

// What the benchmarks of a generated library share: the engine their libraries are made on
// (SQLite, or the test PostgreSQL server), a number read from the current library, and the
// median of repeated timings.

#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"
#include "support/PgServer.h"

#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <vector>

// Makes the libraries of the tests on this engine from now on; false, having said so, when
// there is no test server for PostgreSQL.
inline bool UseBenchEngine(bool server)
{
    if (!server) {
        qunsetenv("KELVASTRA_TEST_ENGINE");
        return true;
    }
    qputenv("KELVASTRA_TEST_ENGINE", "postgresql");
    if (!PgServer::instance()) {
        std::printf("\nPostgreSQL: no test server (%s); skipped\n",
                    qPrintable(PgServer::startError()));
        return false;
    }
    return true;
}

// The first value of the first row of a statement on the current library; -1 when it fails.
inline qint64 LibraryNumber(const QString& sql)
{
    QSqlQuery q(CurrentDb().conn());
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}
