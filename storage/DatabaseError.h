#pragma once

#include "core/Seams.h"

#include <QString>

// Tells the user that a statement on a database failed, naming the database and the
// engine's own words; icon is the message's icon code.
void ReportDatabaseError(const QString& databasePath, const QString& what,
                         const QString& engineText, int icon = Msg::Critical);
