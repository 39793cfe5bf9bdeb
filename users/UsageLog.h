#pragma once

// The usage-time log: one row in 使用时间 for every run that ends through Exit.

#include <QDateTime>

// Minute boundaries of the clock passed between two moments: both cut down to their whole
// minute, then the difference in minutes (10:00:59 to 10:01:01 counts 1).
int UsageMinutes(const QDateTime& login, const QDateTime& leave);

// Writes the record of this run: from the login time to now, for the current user.
// False when the insert failed; the user has already been told why.
bool WriteUsageRecord();

// Empties the log. False when the delete failed (already reported).
bool ClearUsageLog();
