#pragma once

// The index that finds items by a part of their file name without reading every row, for
// terms of any length, on both engines.
//
// SQLite: every distinct file name once in a table of names, and the lower-cased text at
// each position of it, up to three characters (fewer at the end), in a table of grams. A
// term of one to three characters is a range of grams; a longer one is each of its
// three-character grams. The rows are found by their file name, not by rowid, because a
// VACUUM renumbers the rowids of a table without an integer key. Triggers keep both tables in
// step with every insert, update and delete, whoever writes the row.
//
// PostgreSQL: a GIN index on the set of one-, two- and three-character grams of each
// lower-cased file name, kept by the server itself.
//
// Either way the index only narrows the rows: the plain LIKE is applied to what it finds, so
// a search finds exactly the rows that a scan of the whole table would.

#include "core/Result.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

class DatabaseConnection;
class QSqlDatabase;
class SqlDialect;

namespace SearchIndex {

// The parts of a search text that must appear in a matching name: the runs between the
// wildcards "%" and "_".
QStringList literalParts(const QString& content);

// Makes the index for an empty or a filled table, dropping any earlier one first. Run it in
// one transaction, so that a library has all of it or none. progress is told (done, total)
// as the index fills.
Result<> build(const QSqlDatabase& db, const SqlDialect& dialect,
               const std::function<void(int done, int total)>& progress = {});

// PostgreSQL: the statements that make the index while other connections go on writing, each
// outside a transaction (CREATE INDEX CONCURRENTLY); one stopped half way leaves an invalid
// index, which isPresent does not count and these statements drop first.
QStringList concurrentServerStatements();

// Removes the index, leaving the items as they are; the find command then reads the whole
// table, finding the same items.
Result<> drop(const QSqlDatabase& db, const SqlDialect& dialect);

// Whether the library has the whole index (a library made elsewhere or before it existed
// has none until `kelvastra-db reindex` builds it).
bool isPresent(DatabaseConnection& db);

// A condition on the items' table that holds for every row whose file name can match the
// text typed (with its wildcards) and for few others, with its values appended to params;
// empty when the index is missing or cannot narrow the search (a text without a literal
// part, or one so common that reading the whole table is quicker).
QString narrowing(DatabaseConnection& db, const QString& content, QVariantList& params);

// The SQLite index through which the rows of the names found are read.
QString nameIndex();

// Whether the database has an index of this name (of any table).
bool indexExists(DatabaseConnection& db, const QString& name);

} // namespace SearchIndex
