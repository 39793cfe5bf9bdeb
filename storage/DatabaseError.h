#pragma once

#include <QString>

// Tells the user that a statement on a database failed, naming the database and the
// engine's own words.
void ReportDatabaseError(const QString& databasePath, const QString& what,
                         const QString& engineText);
