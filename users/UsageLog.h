#pragma once

// The usage-time log: one row in 使用时间 for every run that ends through Exit, and for every
// session of the server.

#include "storage/LibraryContext.h"

#include <QDateTime>

// Minute boundaries of the clock passed between two moments: both cut down to their whole
// minute, then the difference in minutes (10:00:59 to 10:01:01 counts 1).
int UsageMinutes(const QDateTime& login, const QDateTime& leave);

// Writes the record of this run into the library: from loginTime (a general date-time text)
// to now, for the library's user. False when the insert failed; the user has already been
// told why.
bool WriteUsageRecord(const LibraryContext& library, const QString& loginTime);

// Writes the record of a session that ran from login to leave (the server's sessions, which
// end at a logout or when they run out), for the library's user. False when the insert
// failed; the failure has gone to the library's error handler.
bool WriteUsageRow(const LibraryContext& library, const QDateTime& login, const QDateTime& leave);

// Empties the log of db. False when the delete failed (already reported).
bool ClearUsageLog(DatabaseConnection& db);
