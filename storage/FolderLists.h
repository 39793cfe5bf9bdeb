#pragma once

// The folders of each kind and of each title, with how many items each holds, so that browse
// lists a kind's folders by reading one row per folder instead of every item of the kind.
//
// Two small tables beside the items' table, one row per (kind, folder) and per (title,
// folder) exactly as written, letter case included, and triggers that count every insert,
// update and delete, whoever writes the row, inside the writer's own transaction. A row
// whose count falls to nought goes. The folder column has the comparison of the items'
// column, so that grouping and ordering them gives the folders that the items give.
//
// A library without the tables (a hand-made or older one) lists the folders from the items
// themselves, finding the same folders, until `kelvastra-db reindex` builds them.

#include "core/Result.h"

#include <QString>
#include <functional>

class DatabaseConnection;
class QSqlDatabase;
class SqlDialect;

namespace FolderLists {

// The table of the folders of each kind (byKind) or of each title, with the items' column
// names tblFileKind, title and FolderName.
QString table(bool byKind);

// Makes the tables for an empty or a filled library, dropping any earlier ones first. Run it
// in one transaction, so that a library has all of it or none.
Result<> build(const QSqlDatabase& db, const SqlDialect& dialect,
               const std::function<void(int done, int total)>& progress = {});

// Removes the tables and their triggers, leaving the items as they are.
Result<> drop(const QSqlDatabase& db, const SqlDialect& dialect);

// Whether the library has the tables, kept in step, and this connection may read them.
bool isPresent(DatabaseConnection& db);

} // namespace FolderLists
