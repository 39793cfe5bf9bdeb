#pragma once

// The integrity check of a library on a PostgreSQL server, as far as the server lets a role
// that is no superuser check: every table read in full, its long values fetched; every B-tree
// index checked by the amcheck extension where this role may call it (every row of the table
// must be found in it), otherwise read in full in its own key order. An index the planner
// cannot be steered into reading, or of another kind, is named among what was not checked.

#include "storage/DatabaseIntegrity.h"

#include <QSqlDatabase>

// Checks the library's schema on the server of db, or says why no check could be run at all.
Result<> CheckServerIntegrity(QSqlDatabase db, DatabaseIntegrity& out);
