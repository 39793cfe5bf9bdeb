#pragma once

// The usage-time log: one row in 使用时间 for every run that ends through Exit.

#include "storage/LibraryContext.h"

#include <QDateTime>

// Minute boundaries of the clock passed between two moments: both cut down to their whole
// minute, then the difference in minutes (10:00:59 to 10:01:01 counts 1).
int UsageMinutes(const QDateTime& login, const QDateTime& leave);

// Writes the record of this run into the library: from loginTime (a general date-time text)
// to now, for the library's user. False when the insert failed; the user has already been
// told why.
bool WriteUsageRecord(const LibraryContext& library, const QString& loginTime);

// Empties the log of db. False when the delete failed (already reported).
bool ClearUsageLog(DatabaseConnection& db);
