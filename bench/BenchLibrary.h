#pragma once

// What the benchmarks of a generated library share: the engine their libraries are made on
// (SQLite, or the test PostgreSQL server), a number read from the current library, and the
// median of repeated timings.

#include "BenchEngine.h"
#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"

#include <QSqlQuery>
#include <algorithm>
#include <vector>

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
