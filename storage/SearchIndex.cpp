#include "storage/SearchIndex.h"

#include "storage/BoundStatement.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace SearchIndex {

namespace {

using BoundStatement::run;

// Grams of the file names are at most this many characters long.
constexpr int kGramLength = 3;
// How many grams of a key are counted to tell a rare key from a common one.
constexpr int kRareCount = 1000;
// Rows filled per statement while the index is built, so that progress can be told.
constexpr int kBuildChunk = 100000;

const QString kNames = QStringLiteral("tblAttachment_names");
const QString kGrams = QStringLiteral("tblAttachment_grams");
const QString kNameIndex = QStringLiteral("tblAttachment_filename");
const QString kTriggerInsert = QStringLiteral("tblAttachment_search_insert");
const QString kTriggerUpdate = QStringLiteral("tblAttachment_search_update");
const QString kTriggerDelete = QStringLiteral("tblAttachment_search_delete");
const QString kServerIndex = QStringLiteral("tblattachment_grams");

// --- SQLite -------------------------------------------------------------------------------

// The grams of a text: the lower-cased text at each of its positions, up to kGramLength
// characters. Lower-cased by the engine itself, as its LIKE compares letters.
QString gramsOf(const QString& text)
{
    return QStringLiteral("WITH RECURSIVE p(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM p "
                          "WHERE i < length(%1)) SELECT substr(lower(%1), i, %2) AS gram FROM p "
                          "WHERE i <= length(%1)")
        .arg(text)
        .arg(kGramLength);
}

// Whether no row has this file name any more, letter case included.
QString nameUnused(const QString& name)
{
    // The first comparison is the column's own, which its index serves.
    return QStringLiteral("NOT EXISTS (SELECT 1 FROM tblAttachment WHERE FileName = %1 AND "
                          "FileName = %1 COLLATE BINARY)")
        .arg(name);
}

QString addName(const QString& name)
{
    return QStringLiteral("INSERT OR IGNORE INTO %1 (name) SELECT %3 WHERE %3 IS NOT NULL; "
                          "INSERT OR IGNORE INTO %2 (gram, name) SELECT gram, (SELECT id FROM %1 "
                          "WHERE name = %3) FROM (%4) WHERE %3 IS NOT NULL;")
        .arg(kNames, kGrams, name, gramsOf(name));
}

QString dropName(const QString& name)
{
    return QStringLiteral(
               "DELETE FROM %1 WHERE name = (SELECT id FROM %2 WHERE name = %3) AND gram IN "
               "(%4) AND %5; DELETE FROM %2 WHERE name = %3 AND %5;")
        .arg(kGrams, kNames, name, gramsOf(name), nameUnused(name));
}

QStringList sqliteDropStatements()
{
    return {
        QStringLiteral("DROP TRIGGER IF EXISTS ") + kTriggerInsert,
        QStringLiteral("DROP TRIGGER IF EXISTS ") + kTriggerUpdate,
        QStringLiteral("DROP TRIGGER IF EXISTS ") + kTriggerDelete,
        QStringLiteral("DROP TABLE IF EXISTS ") + kGrams,
        QStringLiteral("DROP TABLE IF EXISTS ") + kNames,
    };
}

QStringList sqliteTableStatements()
{
    return {
        // Names compare as they are written, so that "a.PNG" and "a.png" each have theirs.
        QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)")
            .arg(kNames),
        QStringLiteral("CREATE TABLE %1 (gram TEXT NOT NULL, name INTEGER NOT NULL, "
                       "PRIMARY KEY (gram, name)) WITHOUT ROWID")
            .arg(kGrams),
        // The items of the names found, with the column's own comparison.
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON tblAttachment (FileName)").arg(kNameIndex),
    };
}

QStringList sqliteTriggerStatements()
{
    return {
        QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON tblAttachment BEGIN %2 END")
            .arg(kTriggerInsert, addName(QStringLiteral("NEW.FileName"))),
        // No WHEN: a change of letter case alone is a new name too.
        QStringLiteral(
            "CREATE TRIGGER %1 AFTER UPDATE OF FileName ON tblAttachment BEGIN %2 %3 END")
            .arg(kTriggerUpdate, dropName(QStringLiteral("OLD.FileName")),
                 addName(QStringLiteral("NEW.FileName"))),
        QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON tblAttachment BEGIN %2 END")
            .arg(kTriggerDelete, dropName(QStringLiteral("OLD.FileName"))),
    };
}

// Runs `statement` over the ids from 1 to the largest of table, a chunk at a time.
bool fillInChunks(QSqlQuery& q, const QString& statement, const QString& maxIdQuery, QString& error,
                  const std::function<void(qint64, qint64)>& step)
{
    const qint64 last = BoundStatement::number(q, maxIdQuery, error);
    if (last < 0) {
        return false;
    }
    for (qint64 from = 1; from <= last; from += kBuildChunk) {
        if (!run(q, statement, {from, from + kBuildChunk - 1}, error)) {
            return false;
        }
        step(std::min(last, from + kBuildChunk - 1), last);
    }
    return true;
}

bool buildSqlite(const QSqlDatabase& db, QString& error,
                 const std::function<void(int, int)>& progress)
{
    QSqlQuery q(db);
    for (const QString& sql : sqliteDropStatements() + sqliteTableStatements()) {
        if (!run(q, sql, {}, error)) {
            return false;
        }
    }
    // Names fill the first half of the work, their grams the second.
    const auto half = [&progress](int offset) {
        return [&progress, offset](qint64 done, qint64 total) {
            if (progress) {
                progress(offset + int(done * 50 / std::max<qint64>(total, 1)), 100);
            }
        };
    };
    if (!fillInChunks(q,
                      QStringLiteral("INSERT OR IGNORE INTO %1 (name) SELECT FileName FROM "
                                     "tblAttachment WHERE FileName IS NOT NULL AND rowid "
                                     "BETWEEN ? AND ?")
                          .arg(kNames),
                      QStringLiteral("SELECT coalesce(max(rowid), 0) FROM tblAttachment"), error,
                      half(0))) {
        return false;
    }
    const qint64 longest = BoundStatement::number(
        q, QStringLiteral("SELECT coalesce(max(length(name)), 0) FROM ") + kNames, error);
    if (longest < 0) {
        return false;
    }
    if (!fillInChunks(q,
                      QStringLiteral("INSERT OR IGNORE INTO %1 (gram, name) WITH RECURSIVE p(i) "
                                     "AS (SELECT 1 UNION ALL SELECT i + 1 FROM p WHERE i < %3) "
                                     "SELECT substr(lower(n.name), p.i, %4), n.id FROM %2 n "
                                     "JOIN p ON p.i <= length(n.name) WHERE n.id BETWEEN ? AND ?")
                          .arg(kGrams, kNames)
                          .arg(std::max<qint64>(longest, 1))
                          .arg(kGramLength),
                      QStringLiteral("SELECT coalesce(max(id), 0) FROM ") + kNames, error,
                      half(50))) {
        return false;
    }
    for (const QString& sql : sqliteTriggerStatements()) {
        if (!run(q, sql, {}, error)) {
            return false;
        }
    }
    return true;
}

// The lower-cased parts as the engine lower-cases them, which is how its LIKE compares.
QStringList loweredByEngine(QSqlQuery& q, const QStringList& parts, QString& error)
{
    QStringList columns;
    QVariantList params;
    for (const QString& part : parts) {
        columns << QStringLiteral("lower(?)");
        params << part;
    }
    QStringList lowered;
    if (!run(q, QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")), params, error) ||
        !q.next()) {
        return lowered;
    }
    for (int i = 0; i < parts.size(); ++i) {
        lowered << q.value(i).toString();
    }
    return lowered;
}

// The keys a matching name's grams must have: a part of up to kGramLength characters is the
// start of a gram; a longer one holds each of its grams.
QStringList keysOf(const QStringList& parts)
{
    QStringList keys;
    for (const QString& part : parts) {
        const QList<uint> chars = part.toUcs4();
        if (chars.size() <= kGramLength) {
            keys << part;
            continue;
        }
        for (qsizetype i = 0; i + kGramLength <= chars.size(); ++i) {
            keys << QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + i),
                                      kGramLength);
        }
    }
    keys.removeDuplicates();
    return keys;
}

// The greatest gram that starts with key: key followed by the last character there is.
QString lastGramStartingWith(const QString& key)
{
    QString last = key;
    const char32_t top = 0x10FFFF;
    for (qsizetype n = key.toUcs4().size(); n < kGramLength; ++n) {
        last += QString::fromUcs4(&top, 1);
    }
    return last;
}

QString gramRange()
{
    return QStringLiteral("SELECT name FROM %1 WHERE gram BETWEEN ? AND ?").arg(kGrams);
}

QString narrowingSqlite(DatabaseConnection& db, const QStringList& parts, QVariantList& params)
{
    QSqlQuery q(db.conn());
    QString error;
    const QStringList keys = keysOf(loweredByEngine(q, parts, error));
    if (keys.isEmpty()) {
        return {};
    }
    struct Counted
    {
        QString key;
        qint64 grams;
    };
    std::vector<Counted> counted;
    const QString countUpTo = QStringLiteral("SELECT count(*) FROM (%1 LIMIT ?)").arg(gramRange());
    for (const QString& key : keys) {
        const qint64 n = BoundStatement::number(q, countUpTo, error,
                                                {key, lastGramStartingWith(key), kRareCount});
        if (n < 0) {
            return {};
        }
        counted.push_back({key, n});
        if (n == 0) {
            break; // nothing can match
        }
    }
    std::stable_sort(counted.begin(), counted.end(),
                     [](const Counted& a, const Counted& b) { return a.grams < b.grams; });
    // Even the rarest key may be common: when it is in a good part of the names, reading the
    // whole table in list order is quicker than fetching that many rows one by one.
    const qint64 names = BoundStatement::number(
        q, QStringLiteral("SELECT coalesce(max(id), 0) FROM ") + kNames, error);
    const qint64 enough = std::max<qint64>(names / 32, 1);
    if (counted.front().grams >= std::min<qint64>(kRareCount, enough)) {
        const qint64 n = BoundStatement::number(
            q, countUpTo, error,
            {counted.front().key, lastGramStartingWith(counted.front().key), enough});
        if (n < 0 || n >= enough) {
            return {};
        }
    }
    // The rarest key, and a second one when it is rare too, so that both narrow the names.
    QStringList conditions;
    for (size_t i = 0; i < counted.size() && i < 2; ++i) {
        if (i > 0 && counted.at(i).grams >= kRareCount) {
            break;
        }
        conditions << QStringLiteral("n.id IN (%1)").arg(gramRange());
        params << counted.at(i).key << lastGramStartingWith(counted.at(i).key);
    }
    return QStringLiteral("%1 IN (SELECT n.name FROM %2 n WHERE %3)")
        .arg(db.dialect().quote(QStringLiteral("FileName")), kNames,
             conditions.join(QStringLiteral(" AND ")));
}

// --- PostgreSQL ---------------------------------------------------------------------------

QStringList serverStatements(bool concurrently = false)
{
    const QString concurrent = concurrently ? QStringLiteral("CONCURRENTLY ") : QString();
    const QString item = SqlDialect(SqlDialect::PostgreSQL).quote(Schema::tblAttachment);
    return {
        QStringLiteral("DROP INDEX %1IF EXISTS %2").arg(concurrent, kServerIndex),
        // Every one-, two- and three-character part of the lower-cased name, each once.
        QStringLiteral("CREATE OR REPLACE FUNCTION kelvastra_name_grams(t text) RETURNS text[] "
                       "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ "
                       "SELECT coalesce(array_agg(DISTINCT substr(s.l, i, k)), '{}') "
                       "FROM (SELECT lower(t) AS l) s, generate_series(1, length(s.l)) i, "
                       "generate_series(1, %1) k WHERE i + k - 1 <= length(s.l) $$")
            .arg(kGramLength),
        // The grams that a name holding this part must have: the part itself when it is
        // short, else each of its three-character grams.
        QStringLiteral("CREATE OR REPLACE FUNCTION kelvastra_term_grams(t text) RETURNS text[] "
                       "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ "
                       "SELECT CASE WHEN length(s.l) <= %1 THEN ARRAY[s.l] ELSE "
                       "(SELECT array_agg(DISTINCT substr(s.l, i, %1)) "
                       "FROM generate_series(1, length(s.l) - %1 + 1) i) END "
                       "FROM (SELECT lower(t) AS l) s $$")
            .arg(kGramLength),
        // Written straight into the index, not into a pending list that every search would
        // read through until a vacuum merges it: imports come one file at a time.
        QStringLiteral("CREATE INDEX %3%1 ON %2 USING gin (kelvastra_name_grams(filename)) "
                       "WITH (fastupdate = off)")
            .arg(kServerIndex, item, concurrent),
    };
}

bool buildServer(const QSqlDatabase& db, QString& error,
                 const std::function<void(int, int)>& progress)
{
    QSqlQuery q(db);
    const QStringList statements = serverStatements();
    for (int i = 0; i < statements.size(); ++i) {
        if (!run(q, statements.at(i), {}, error)) {
            return false;
        }
        if (progress) {
            progress((i + 1) * 100 / int(statements.size()), 100);
        }
    }
    return true;
}

QString narrowingServer(const QStringList& parts, QVariantList& params)
{
    QStringList keys;
    for (const QString& part : parts) {
        keys << QStringLiteral("kelvastra_term_grams(?)");
        params << part;
    }
    return QStringLiteral("kelvastra_name_grams(filename) @> (%1)")
        .arg(keys.join(QStringLiteral(" || ")));
}

} // namespace

QStringList concurrentServerStatements()
{
    return serverStatements(true);
}

QString nameIndex()
{
    return kNameIndex;
}

QStringList literalParts(const QString& content)
{
    QStringList parts;
    QString part;
    for (const QChar c : content) {
        if (c == u'%' || c == u'_') {
            if (!part.isEmpty()) {
                parts << part;
            }
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.isEmpty()) {
        parts << part;
    }
    return parts;
}

Result<> build(const QSqlDatabase& db, const SqlDialect& dialect,
               const std::function<void(int, int)>& progress)
{
    QString error;
    const bool built = dialect.engine() == SqlDialect::PostgreSQL
                           ? buildServer(db, error, progress)
                           : buildSqlite(db, error, progress);
    if (!built) {
        return Fail(error);
    }
    return Ok();
}

Result<> drop(const QSqlDatabase& db, const SqlDialect& dialect)
{
    QStringList statements = {QStringLiteral("DROP INDEX IF EXISTS ") + kServerIndex};
    if (dialect.engine() == SqlDialect::SQLite) {
        statements = sqliteDropStatements() << QStringLiteral("DROP INDEX IF EXISTS ") + kNameIndex;
    }
    QSqlQuery q(db);
    QString error;
    for (const QString& sql : statements) {
        if (!run(q, sql, {}, error)) {
            return Fail(error);
        }
    }
    return Ok();
}

bool isPresent(DatabaseConnection& db)
{
    QSqlQuery q(db.conn());
    QString error;
    if (db.dialect().engine() == SqlDialect::PostgreSQL) {
        return BoundStatement::number(
                   q,
                   QStringLiteral("SELECT count(*) FROM pg_index WHERE indexrelid = "
                                  "to_regclass('%1') AND indisvalid AND "
                                  "to_regprocedure('kelvastra_term_grams(text)') IS NOT "
                                  "NULL")
                       .arg(kServerIndex),
                   error) == 1;
    }
    const QStringList parts = {kNames,         kGrams,         kNameIndex,
                               kTriggerInsert, kTriggerUpdate, kTriggerDelete};
    return BoundStatement::number(
               q,
               QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('%1')")
                   .arg(parts.join(QStringLiteral("', '"))),
               error) == parts.size();
}

bool indexExists(DatabaseConnection& db, const QString& name)
{
    QSqlQuery q(db.conn());
    QString error;
    if (db.dialect().engine() == SqlDialect::PostgreSQL) {
        return BoundStatement::number(
                   q,
                   QStringLiteral("SELECT count(*) FROM pg_index WHERE indexrelid = "
                                  "to_regclass(?) AND indisvalid"),
                   error, {name.toLower()}) == 1;
    }
    return BoundStatement::number(
               q,
               QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' "
                              "AND name = ?"),
               error, {name}) == 1;
}

QString narrowing(DatabaseConnection& db, const QString& content, QVariantList& params)
{
    const QStringList parts = literalParts(content);
    if (parts.isEmpty() || !isPresent(db)) {
        return {};
    }
    return db.dialect().engine() == SqlDialect::PostgreSQL ? narrowingServer(parts, params)
                                                           : narrowingSqlite(db, parts, params);
}

} // namespace SearchIndex
