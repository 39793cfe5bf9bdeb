#pragma once

// What a library keeps beside its items so that find and browse stay quick at any size: the
// file-name index and the folder lists. Both are kept in step by the database itself; a
// library without them works, reading the whole table.

#include "core/Result.h"

#include <QString>
#include <functional>

class DatabaseConnection;
class QSqlDatabase;
class SqlDialect;

namespace LibraryIndexes {

// Builds both afresh, telling progress (done, total). Run it in one transaction.
Result<> build(const QSqlDatabase& db, const SqlDialect& dialect,
               const std::function<void(int done, int total)>& progress = {});

// Whether the library has both.
bool isPresent(DatabaseConnection& db);

} // namespace LibraryIndexes
