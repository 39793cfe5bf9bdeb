#pragma once

// The text of every item, kept beside it: one row per stored name in a table of its own with
// the text read from the file once, and whether it is still waiting to be read, was read, or
// could not be read (and why). Find by content searches it.
//
// The index that finds a part of the text without reading every text is of two-character
// grams, each distinct one of an item once, since a gram of every position would cost several
// times the text itself:
// - SQLite: a contentless FTS5 table holding, for each text, its distinct lower-cased
//   two-character grams and its last character, each written as a word of hexadecimal code
//   points. A term of two or more characters must have each of its two-character grams; one
//   character is a prefix of a gram. The program writes the grams as it writes the texts.
// - PostgreSQL: a GIN index on the set of two-character grams of each lower-cased text, kept
//   by the server itself; a search of single characters alone reads every text.
// Either way the index only narrows the rows: the plain LIKE is applied to the texts it
// finds, so a search finds exactly the rows that a scan of every text would.

#include "core/Result.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <functional>

class DatabaseConnection;
class QSqlDatabase;
class SqlDialect;

namespace ContentTable {

// The table's name.
QString table();

// What is known of an item's text.
enum State : int
{
    Waiting = 0,
    Done = 1,
    Unreadable = 2,
    // Being read in a batch, and being read alone: a reader that ends unexpectedly (a file
    // that brings the reading down with it) leaves these. The next reader reads each item of
    // such a batch alone, and one that was being read alone is marked unreadable, so that one
    // bad file cannot end the program at every start.
    Reading = 3,
    ReadingAlone = 4,
};

// An item whose text is to be read.
struct Pending
{
    QString savedName;
    QString fileName;
    int kind = 0;
};

// What was read of one item.
struct Entry
{
    QString savedName;
    State state = Done;
    QString reason; // why it could not be read
    QString text;
};

// An item whose file could not be read.
struct UnreadableItem
{
    QString savedName;
    QString fileName;
    QString reason;
};

// The statements that make the table and its index in an empty library.
QStringList createStatements(const SqlDialect& dialect);

// Makes the table when it is missing and the index afresh from the texts it holds, dropping
// any earlier index first. Run it in one transaction.
Result<> build(const QSqlDatabase& db, const SqlDialect& dialect,
               const std::function<void(int done, int total)>& progress = {});

// Whether the library has the table, and the table's index.
bool tableExists(const QSqlDatabase& db, const SqlDialect& dialect);
bool isPresent(const QSqlDatabase& db, const SqlDialect& dialect);

// Up to `limit` items that have no text read yet (Waiting), or whose rows are in the state
// given (Reading: of a batch an earlier reader did not finish).
Result<QVector<Pending>> waiting(const QSqlDatabase& db, const SqlDialect& dialect, int limit,
                                 State state = Waiting);
// Marks the items that were being read alone when a reader ended as unreadable.
Result<> markEndedWhileReading(const QSqlDatabase& db, const SqlDialect& dialect);
// How many items have no text read yet (or are being read).
qint64 waitingCount(const QSqlDatabase& db, const SqlDialect& dialect);
// The items whose files could not be read, with the reasons.
Result<QVector<UnreadableItem>> unreadable(const QSqlDatabase& db, const SqlDialect& dialect);

// Writes what was read of these items, and forgets the texts of items no longer in the
// library, in one transaction of its own: a stop between two batches loses nothing.
Result<> store(const QSqlDatabase& db, const SqlDialect& dialect, const QVector<Entry>& entries);

// The same inside the caller's transaction.
Result<> write(const QSqlDatabase& db, const SqlDialect& dialect, const QVector<Entry>& entries);

// Every text the library holds, for a copy of the library.
Result<QVector<Entry>> readAll(const QSqlDatabase& db, const SqlDialect& dialect);

// A condition on the items' table that holds exactly for the items whose text fits the text
// typed (with its wildcards "%" and "_"), narrowed by the index where the library has it,
// with its values appended to params.
QString condition(DatabaseConnection& db, const QString& content, QVariantList& params);

// The SQLite index of the items' table through which the rows found are read.
QString itemIndex();

// The text of a stored item, empty when it has none.
QString textOf(DatabaseConnection& db, const QString& savedName);

// The SQLite gram words of a text, as the index holds them (for the tests and the bench).
QString gramWords(const QString& text);

} // namespace ContentTable
