/*
 * Keeps the text of library items in a table and turns a content search into an SQL condition over
 * it, with separate statements for SQLite and PostgreSQL. Entries reach the table through store or
 * write, which share storeSqlite and storeServer. On SQLite the gram rows are changed by hand
 * beside each text, while on the server the index follows the table by itself. A search is
 * narrowed by grams only when isPresent finds the index. gramWords fills the SQLite index that
 * sqliteMatch queries, so both must fold and encode characters in the same way.
 */
#include "storage/ContentTable.h"

#include "storage/BoundStatement.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"
#include "storage/SearchIndex.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace ContentTable {

namespace {

using BoundStatement::run;

const QString kTable = QStringLiteral("tblContent");
const QString kGrams = QStringLiteral("tblContent_grams");
// In lower case because PostgreSQL folds the unquoted name, both in CREATE INDEX and in the
// to_regclass lookup of isPresent.
const QString kServerIndex = QStringLiteral("tblcontent_grams");
const QString kItemIndex = QStringLiteral("tblAttachment_save");
// Texts whose grams are written per statement while the index is built.
constexpr int kBuildChunk = 500;

// An engine other than PostgreSQL is handled as SQLite throughout.
bool isServer(const SqlDialect& dialect)
{
    return dialect.engine() == SqlDialect::PostgreSQL;
}

// The engine's error text is dropped here: a failed query and one without a row both give -1.
// Callers that compare with an exact count therefore take a failure as "not there".
qint64 singleNumber(const QSqlDatabase& db, const QString& sql, const QVariantList& params = {})
{
    QSqlQuery q(db);
    QString error;
    return BoundStatement::number(q, sql, error, params);
}

// A character as the index writes it: its code point in six hexadecimal digits, so that a
// gram's word starts with the word of its first character.
void appendCode(QString& out, char32_t c)
{
    static const char digits[] = "0123456789abcdef";
    // Takes four bits at a time from the top and keeps leading zeros: 'a' (0x61) becomes 000061.
    // The largest code point, 10FFFF, still fits six digits, so two characters always make a word
    // of twelve.
    for (int shift = 20; shift >= 0; shift -= 4) {
        out += QLatin1Char(digits[(c >> shift) & 0xF]);
    }
}

// Lower-cased as SQLite's LIKE compares: the ASCII letters only.
QList<uint> folded(const QString& text)
{
    // Code points rather than UTF-16 units, so that a character stored as a surrogate pair is
    // never cut in two by a gram.
    QList<uint> chars = text.toUcs4();
    for (uint& c : chars) {
        if (c >= 'A' && c <= 'Z') {
            c += 'a' - 'A';
        }
    }
    return chars;
}

// Builds the FTS5 query that a text must meet to hold all the parts. "abc" gives 000061000062 AND
// 000062000063. The query asks only that the grams are present, not that they adjoin, so a text
// with "ab" and "bc" in different places also passes and is left for LIKE to reject.
QString sqliteMatch(const QStringList& parts)
{
    QStringList words;
    for (const QString& part : parts) {
        const QList<uint> chars = folded(part);
        if (chars.size() == 1) {
            QString word;
            appendCode(word, chars.first());
            // The star makes it a prefix query: 000061* finds each gram that starts with 'a', and
            // also the lone word gramWords writes for a text's last character.
            words << word + u'*';
            continue;
        }
        for (qsizetype i = 0; i + 1 < chars.size(); ++i) {
            QString word;
            appendCode(word, chars.at(i));
            appendCode(word, chars.at(i + 1));
            words << word;
        }
    }
    // A part such as "aaa" yields the gram "aa" twice, and asking once is enough.
    words.removeDuplicates();
    return words.join(QStringLiteral(" AND "));
}

QStringList sqliteIndexStatements()
{
    // With content='' FTS5 keeps no copy of the words, so a row can be taken out only by supplying
    // its words again, as storeSqlite does. detail='none' records which rows hold a word but not
    // where, which rules out phrase queries. The ascii tokenizer takes each run of hexadecimal
    // digits as one word.
    return {
        QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(g, content='', detail='none', "
                       "columnsize=0, tokenize='ascii')")
            .arg(kGrams),
    };
}

// IF NOT EXISTS lets build run over a library that already has its texts and keep them.
QStringList sqliteTableStatements()
{
    // Keyed by the stored name as the items' table compares it; the integer key names the
    // text's grams.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY, SaveFileName "
                       "TEXT NOT NULL COLLATE NOCASE UNIQUE, State INTEGER NOT NULL DEFAULT 0, "
                       "Reason TEXT, Body TEXT)")
            .arg(kTable),
    };
}

QStringList serverTableStatements()
{
    // The stored name itself is the primary key here, and the upsert in storeServer relies on that
    // key for its ON CONFLICT.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS tblcontent (savefilename text PRIMARY KEY, "
                       "state integer NOT NULL DEFAULT 0, reason text, body text)"),
    };
}

QStringList serverIndexStatements()
{
    // The order matters. The old index goes first, because its entries were worked out by the
    // function about to be replaced. CREATE INDEX needs kelvastra_content_grams to exist and to be
    // IMMUTABLE, and kelvastra_content_find names that function in its body, so it comes last. For
    // "Abca" the grams are ab, bc and ca; the final 'a' has no following character and drops out.
    return {
        QStringLiteral("DROP INDEX IF EXISTS ") + kServerIndex,
        // Every distinct two-character part of the lower-cased text. Its characters are taken
        // in one pass: substr() on a long text counts from its start every time. Single
        // characters are left out: nearly every text has a character searched alone, and
        // they would cost a fifth of the index.
        QStringLiteral("CREATE OR REPLACE FUNCTION kelvastra_content_grams(t text) RETURNS "
                       "text[] LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE COST 100000 AS $$ "
                       "SELECT coalesce(array_agg(DISTINCT ch || nx), '{}') FROM (SELECT ch, "
                       "lead(ch) OVER (ORDER BY n) AS nx FROM unnest(string_to_array(lower(t), "
                       "NULL)) WITH ORDINALITY u(ch, n)) p WHERE nx IS NOT NULL $$"),
        // The grams a text holding this part (of two characters or more) must have: each of
        // its two-character grams.
        QStringLiteral("CREATE OR REPLACE FUNCTION kelvastra_content_term(t text) RETURNS "
                       "text[] LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ "
                       "SELECT CASE WHEN length(s.l) <= 2 THEN ARRAY[s.l] ELSE "
                       "(SELECT array_agg(DISTINCT substr(s.l, i, 2)) "
                       "FROM generate_series(1, length(s.l) - 1) i) END "
                       "FROM (SELECT lower(t) AS l) s $$"),
        // Texts arrive in batches of the background reader: its writes go to the pending list,
        // which the server merges in bulk.
        QStringLiteral("CREATE INDEX %1 ON tblcontent USING gin (kelvastra_content_grams(body))")
            .arg(kServerIndex),
        // The texts that have all these grams, always through the index: a plan that reads
        // every text would work out every text's grams again, seconds for a common term where
        // the index takes milliseconds. Its own setting is the only way to tell the planner.
        QStringLiteral("CREATE OR REPLACE FUNCTION kelvastra_content_find(grams text[]) RETURNS "
                       "SETOF text LANGUAGE sql STABLE STRICT ROWS 100 SET enable_seqscan = off "
                       "AS $$ SELECT savefilename FROM tblcontent WHERE "
                       "kelvastra_content_grams(body) @> grams $$"),
    };
}

// Stops at the first failure and leaves the earlier statements applied; undoing them is up to the
// caller's transaction.
bool execAll(QSqlQuery& q, const QStringList& statements, QString& error)
{
    for (const QString& sql : statements) {
        if (!run(q, sql, {}, error)) {
            return false;
        }
    }
    return true;
}

// The roles that may write the items (the program's) may write their texts.
bool grantToWriters(const QSqlDatabase& db, QString& error)
{
    QSqlQuery q(db);
    if (!run(q,
             QStringLiteral("SELECT DISTINCT grantee FROM information_schema.role_table_grants "
                            "WHERE table_schema = current_schema() AND table_name = "
                            "'tblattachment' AND privilege_type = 'INSERT' AND grantee <> "
                            "current_user"),
             {}, error)) {
        return false;
    }
    // The names are collected before any GRANT, because the GRANTs run on the same query and would
    // discard the rows still unread.
    QStringList roles;
    while (q.next()) {
        // A role name cannot be a bound value in GRANT, so it goes into the statement's text
        // through the dialect's quoting.
        roles << SqlDialect(SqlDialect::PostgreSQL).quote(q.value(0).toString());
    }
    q.finish();
    for (const QString& role : roles) {
        if (!run(q,
                 QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON tblcontent TO %1")
                     .arg(role),
                 {}, error)) {
            return false;
        }
    }
    return true;
}

bool fillSqliteGrams(const QSqlDatabase& db, QString& error,
                     const std::function<void(int, int)>& progress)
{
    const qint64 last =
        singleNumber(db, QStringLiteral("SELECT coalesce(max(id), 0) FROM ") + kTable);
    // An empty table gives 0 through coalesce, so a negative number can only mean that the query
    // failed. With 0 the loop below does not run and progress is not called.
    if (last < 0) {
        error = QStringLiteral("cannot read ") + kTable;
        return false;
    }
    // Two queries, since grams are written while the rows of the current chunk are still being
    // read.
    QSqlQuery read(db);
    QSqlQuery write(db);
    if (!write.prepare(QStringLiteral("INSERT INTO %1 (rowid, g) VALUES (?, ?)").arg(kGrams))) {
        error = write.lastError().text();
        return false;
    }
    // Walks the ids in windows, so at most one chunk of texts is selected at a time. With a last
    // id of 1200 the windows are 1-500, 501-1000 and 1001-1500, and progress reports 41, 83 and
    // 100. Gaps left by deleted rows only make a window smaller; the percentage follows the ids,
    // not the number of texts.
    for (qint64 from = 1; from <= last; from += kBuildChunk) {
        // The test on Body leaves out NULL as well as empty texts. storeSqlite likewise writes no
        // gram row for an empty text, and its deletions count on that.
        if (!run(read,
                 QStringLiteral("SELECT id, Body FROM %1 WHERE id BETWEEN ? AND ? AND Body <> ''")
                     .arg(kTable),
                 {from, from + kBuildChunk - 1}, error)) {
            return false;
        }
        while (read.next()) {
            write.bindValue(0, read.value(0));
            write.bindValue(1, gramWords(read.value(1).toString()));
            if (!write.exec()) {
                error = write.lastError().text();
                return false;
            }
        }
        if (progress) {
            progress(int(std::min(last, from + kBuildChunk - 1) * 100 / std::max<qint64>(last, 1)),
                     100);
        }
    }
    return true;
}

// The rows of texts whose items have left the library.
QString removedRows(const SqlDialect& d)
{
    // The body is selected along with the key because the SQLite index needs the text's words to
    // delete its grams.
    return QStringLiteral("SELECT %1, %2 FROM %3 c WHERE NOT EXISTS (SELECT 1 FROM %4 a WHERE "
                          "a.%5 = c.%5)")
        .arg(isServer(d) ? QStringLiteral("c.savefilename") : QStringLiteral("c.id"),
             d.quote(QStringLiteral("Body")), d.quote(kTable), d.quote(Schema::tblAttachment),
             d.quote(QStringLiteral("SaveFileName")));
}

bool storeSqlite(const QSqlDatabase& db, const QVector<Entry>& entries, QString& error)
{
    // Looked up once for the whole batch. Without the index only the texts are written, and a
    // later build makes their grams.
    const bool indexed = isPresent(db, SqlDialect(SqlDialect::SQLite));
    QSqlQuery q(db);
    // FTS5's 'delete' command must be given exactly the words that were inserted for the row, so
    // they are worked out again from the old body. If gramWords ever changes its output, existing
    // indexes have to be rebuilt first, or deletions would no longer match what the index holds.
    // An empty body has no gram row, so there is nothing to delete.
    const auto dropGrams = [&](const QVariant& id, const QString& body) {
        return !indexed || body.isEmpty() ||
               run(q,
                   QStringLiteral("INSERT INTO %1 (%1, rowid, g) VALUES ('delete', ?, ?)")
                       .arg(kGrams),
                   {id, gramWords(body)}, error);
    };
    // Entries are handled one after another, so a name that occurs twice in a batch finds the row
    // of its first entry and updates it: the last one wins.
    for (const Entry& e : entries) {
        // The column compares without regard to ASCII case, so a name that differs only in that
        // finds the same row. The old body has to be read now, as it is gone after the UPDATE and
        // its grams could not be deleted any more.
        if (!run(q, QStringLiteral("SELECT id, Body FROM %1 WHERE SaveFileName = ?").arg(kTable),
                 {e.savedName}, error)) {
            return false;
        }
        QVariant id;
        QString old;
        if (q.next()) {
            id = q.value(0);
            old = q.value(1).toString();
        }
        q.finish();
        // The id stays an invalid QVariant when the name has no row yet, and that decides between
        // UPDATE and INSERT.
        if (id.isValid()) {
            if (!dropGrams(id, old) ||
                !run(q,
                     QStringLiteral("UPDATE %1 SET State = ?, Reason = ?, Body = ? WHERE id = ?")
                         .arg(kTable),
                     {int(e.state), e.reason, e.text, id}, error)) {
                return false;
            }
        } else {
            if (!run(q,
                     QStringLiteral("INSERT INTO %1 (SaveFileName, State, Reason, Body) VALUES "
                                    "(?, ?, ?, ?)")
                         .arg(kTable),
                     {e.savedName, int(e.state), e.reason, e.text}, error)) {
                return false;
            }
            // Read before q is used again for the grams. The text's id must be their rowid, since
            // condition matches c.id against the rowids found.
            id = q.lastInsertId();
        }
        if (indexed && !e.text.isEmpty() &&
            !run(q, QStringLiteral("INSERT INTO %1 (rowid, g) VALUES (?, ?)").arg(kGrams),
                 {id, gramWords(e.text)}, error)) {
            return false;
        }
    }
    // The texts of items deleted or overwritten meanwhile.
    if (!run(q, removedRows(SqlDialect(SqlDialect::SQLite)), {}, error)) {
        return false;
    }
    // Collected first, because the deletions below run on q and would end the result set.
    QVector<std::pair<QVariant, QString>> removed;
    while (q.next()) {
        removed.push_back({q.value(0), q.value(1).toString()});
    }
    q.finish();
    for (const auto& [id, body] : removed) {
        // Both the grams and the row go: a gram row left behind would keep its rowid in the index,
        // where a later text given the same id would collide with it.
        if (!dropGrams(id, body) ||
            !run(q, QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(kTable), {id}, error)) {
            return false;
        }
    }
    return true;
}

// No gram work is needed here, as the server keeps its index in step with the body column. Each
// entry is its own statement, so a name repeated in the batch simply updates the row again.
bool storeServer(const QSqlDatabase& db, const QVector<Entry>& entries, QString& error)
{
    QSqlQuery q(db);
    for (const Entry& e : entries) {
        if (!run(q,
                 QStringLiteral("INSERT INTO tblcontent (savefilename, state, reason, body) "
                                "VALUES (?, ?, ?, ?) ON CONFLICT (savefilename) DO UPDATE SET "
                                "state = EXCLUDED.state, reason = EXCLUDED.reason, body = "
                                "EXCLUDED.body"),
                 {e.savedName, int(e.state), e.reason, e.text}, error)) {
            return false;
        }
    }
    return run(q,
               QStringLiteral("DELETE FROM tblcontent c WHERE NOT EXISTS (SELECT 1 FROM "
                              "tblattachment a WHERE a.savefilename = c.savefilename)"),
               {}, error);
}

} // namespace

QString table()
{
    return kTable;
}

QString itemIndex()
{
    return kItemIndex;
}

// "abab" gives the words for ab, ba and the last b: 000061000062 000062000061 000062. A text of
// one character gives only its single word, and an empty text gives an empty string.
QString gramWords(const QString& text)
{
    const QList<uint> chars = folded(text);
    if (chars.isEmpty()) {
        return {};
    }
    QSet<quint64> seen;
    seen.reserve(chars.size());
    QString out;
    // Each gram takes twelve digits and a space, and the last character six digits. Four
    // characters reserve 58 places, which is enough even when no gram repeats.
    out.reserve(chars.size() * 13 + 6);
    for (qsizetype i = 0; i + 1 < chars.size(); ++i) {
        // A code point fits in 21 bits, so the shifted first character and the second never
        // overlap and two different pairs cannot share a key.
        const quint64 pair = (quint64(chars.at(i)) << 21) | chars.at(i + 1);
        if (seen.contains(pair)) {
            continue;
        }
        seen.insert(pair);
        appendCode(out, chars.at(i));
        appendCode(out, chars.at(i + 1));
        out += u' ';
    }
    // The last character, which begins no gram, for a search of one character.
    appendCode(out, chars.last());
    return out;
}

QStringList createStatements(const SqlDialect& dialect)
{
    // Nothing fills the grams here, which suits a library without texts. The SQLite gram table is
    // created without IF NOT EXISTS, so these statements fail where it is already there; build
    // drops it first.
    return isServer(dialect) ? serverTableStatements() + serverIndexStatements()
                             : sqliteTableStatements() + sqliteIndexStatements();
}

Result<> build(const QSqlDatabase& db, const SqlDialect& dialect,
               const std::function<void(int, int)>& progress)
{
    QSqlQuery q(db);
    QString error;
    bool built = false;
    if (isServer(dialect)) {
        // CREATE INDEX works out the grams of the texts already stored, so there is no fill step,
        // and progress is reported once at the end.
        built = execAll(q, serverTableStatements() + serverIndexStatements(), error) &&
                grantToWriters(db, error);
        if (built && progress) {
            progress(100, 100);
        }
    } else {
        // Each step runs only if the one before it succeeded, so error holds the text of the step
        // that failed. Optimizing comes last, when all grams are in and can be merged together.
        built = execAll(q,
                        sqliteTableStatements() +
                            QStringList{QStringLiteral("DROP TABLE IF EXISTS ") + kGrams} +
                            sqliteIndexStatements(),
                        error) &&
                fillSqliteGrams(db, error, progress) &&
                // One segment of the index, each gram's list of texts once: the smallest.
                execAll(q, {QStringLiteral("INSERT INTO %1 (%1) VALUES ('optimize')").arg(kGrams)},
                        error);
    }
    if (!built) {
        return Fail(error);
    }
    return Ok();
}

bool tableExists(const QSqlDatabase& db, const SqlDialect& dialect)
{
    if (isServer(dialect)) {
        return singleNumber(db,
                            QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname "
                                           "= current_schema() AND tablename = 'tblcontent'")) == 1;
    }
    return singleNumber(db,
                        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = "
                                       "'table' AND name = ?"),
                        {kTable}) == 1;
}

bool isPresent(const QSqlDatabase& db, const SqlDialect& dialect)
{
    // The index alone is not enough: condition calls kelvastra_content_find, so a library without
    // that function counts as having no index. For a missing index to_regclass gives NULL, which
    // matches no row, and the count is 0.
    if (isServer(dialect)) {
        return singleNumber(db, QStringLiteral("SELECT count(*) FROM pg_index WHERE indexrelid = "
                                               "to_regclass('%1') AND indisvalid AND "
                                               "to_regprocedure('kelvastra_content_find(text[])') "
                                               "IS NOT NULL")
                                    .arg(kServerIndex)) == 1;
    }
    // Both names must be there, hence 2; a text table whose gram table is missing does not count.
    return singleNumber(db,
                        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN (?, ?)"),
                        {kTable, kGrams}) == 2;
}

Result<QVector<Pending>> waiting(const QSqlDatabase& db, const SqlDialect& d, int limit,
                                 State state)
{
    QSqlQuery q(db);
    QString error;
    // Waiting: no row yet, or one that says so. Otherwise: a row in that state.
    const bool waitingOnes = state == Waiting;
    // For Waiting the inner query looks for a row with a state other than 0, so an item passes
    // when it has no row or a row still at 0. For Reading it looks for a row with state 3 and the
    // item passes only if there is one.
    const QString which =
        QStringLiteral("%1 (SELECT 1 FROM %2 c WHERE c.%3 = a.%3 AND c.%4 %5)")
            .arg(waitingOnes ? QStringLiteral("NOT EXISTS") : QStringLiteral("EXISTS"),
                 d.quote(kTable), d.quote(QStringLiteral("SaveFileName")),
                 d.quote(QStringLiteral("State")),
                 waitingOnes ? QStringLiteral("<> 0") : QStringLiteral("= %1").arg(int(state)));
    // Items that agree in stored name, file name and kind come back once, so a shared file is not
    // handed out repeatedly.
    if (!run(q,
             QStringLiteral("SELECT DISTINCT a.%1, a.%2, a.%3 FROM %4 a WHERE a.%1 IS NOT NULL "
                            "AND %5 LIMIT ?")
                 .arg(d.quote(QStringLiteral("SaveFileName")), d.quote(QStringLiteral("FileName")),
                      d.quote(QStringLiteral("tblFileKind")), d.quote(Schema::tblAttachment),
                      which),
             {limit}, error)) {
        return Fail(error);
    }
    QVector<Pending> found;
    while (q.next()) {
        found.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()});
    }
    return found;
}

// Counts the items without a row in state 1 or 2, so those in Reading and ReadingAlone are
// included, while waiting() with its default state leaves them out. It counts item rows, not
// distinct stored names, and gives -1 when the query fails.
qint64 waitingCount(const QSqlDatabase& db, const SqlDialect& d)
{
    return singleNumber(db, QStringLiteral("SELECT count(*) FROM %1 a WHERE a.%2 IS NOT NULL AND "
                                           "NOT EXISTS (SELECT 1 FROM %3 c WHERE c.%2 = a.%2 AND "
                                           "c.%4 IN (1, 2))")
                                .arg(d.quote(Schema::tblAttachment),
                                     d.quote(QStringLiteral("SaveFileName")), d.quote(kTable),
                                     d.quote(QStringLiteral("State"))));
}

Result<QVector<UnreadableItem>> unreadable(const QSqlDatabase& db, const SqlDialect& d)
{
    QSqlQuery q(db);
    QString error;
    // The join drops texts whose items are gone, and lists a stored name once for each item that
    // uses it.
    if (!run(q,
             QStringLiteral("SELECT c.%1, a.%2, c.%3 FROM %4 c JOIN %5 a ON a.%1 = c.%1 WHERE "
                            "c.%6 = 2 ORDER BY c.%1")
                 .arg(d.quote(QStringLiteral("SaveFileName")), d.quote(QStringLiteral("FileName")),
                      d.quote(QStringLiteral("Reason")), d.quote(kTable),
                      d.quote(Schema::tblAttachment), d.quote(QStringLiteral("State"))),
             {}, error)) {
        return Fail(error);
    }
    QVector<UnreadableItem> items;
    while (q.next()) {
        items.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    }
    return items;
}

Result<> markEndedWhileReading(const QSqlDatabase& db, const SqlDialect& d)
{
    QSqlQuery q(db);
    QString error;
    // The first arg call fills %1 to %3 and leaves %4 for the second. The UPDATE takes every row
    // in ReadingAlone, so it has to run before a new reader puts an item of its own into that
    // state.
    if (!run(q,
             QStringLiteral("UPDATE %1 SET %2 = 2, %3 = ? WHERE %2 = %4")
                 .arg(d.quote(kTable), d.quote(QStringLiteral("State")),
                      d.quote(QStringLiteral("Reason")))
                 .arg(int(ReadingAlone)),
             {QStringLiteral("读取这个文件时程序意外结束,没有再读它")}, error)) {
        return Fail(error);
    }
    return Ok();
}

// Neither begins nor ends a transaction. After a failure the entries already written stay in the
// caller's transaction until it is rolled back.
Result<> write(const QSqlDatabase& db, const SqlDialect& dialect, const QVector<Entry>& entries)
{
    QString error;
    const bool written =
        isServer(dialect) ? storeServer(db, entries, error) : storeSqlite(db, entries, error);
    if (!written) {
        return Fail(error);
    }
    return Ok();
}

Result<QVector<Entry>> readAll(const QSqlDatabase& db, const SqlDialect& d)
{
    QSqlQuery q(db);
    // Has to be set before the statement runs. The rows are read once from first to last, so the
    // query need not keep those already passed.
    q.setForwardOnly(true);
    QString error;
    if (!run(q,
             QStringLiteral("SELECT %1, %2, %3, %4 FROM %5")
                 .arg(d.quote(QStringLiteral("SaveFileName")), d.quote(QStringLiteral("State")),
                      d.quote(QStringLiteral("Reason")), d.quote(QStringLiteral("Body")),
                      d.quote(kTable)),
             {}, error)) {
        return Fail(error);
    }
    QVector<Entry> entries;
    while (q.next()) {
        entries.push_back({q.value(0).toString(), State(q.value(1).toInt()), q.value(2).toString(),
                           q.value(3).toString()});
    }
    return entries;
}

Result<> store(const QSqlDatabase& db, const SqlDialect& dialect, const QVector<Entry>& entries)
{
    // The copy is another handle on the same connection, needed because transaction() is not
    // const. The statements run through db therefore fall inside this transaction.
    QSqlDatabase conn = db;
    if (!conn.transaction()) {
        return Fail(conn.lastError().text());
    }
    QString error;
    const bool stored =
        isServer(dialect) ? storeServer(db, entries, error) : storeSqlite(db, entries, error);
    if (!stored || !conn.commit()) {
        // An empty error means that the statements went through and the commit failed. The
        // connection's error is read before the rollback, which could replace it.
        if (error.isEmpty()) {
            error = conn.lastError().text();
        }
        conn.rollback();
        return Fail(error);
    }
    return Ok();
}

QString condition(DatabaseConnection& db, const QString& content, QVariantList& params)
{
    const SqlDialect& d = db.dialect();
    if (!tableExists(db.conn(), d)) {
        // Without the table no item can match; params is left untouched, as this condition has no
        // placeholder.
        return QStringLiteral("1 = 0");
    }
    const QStringList parts = SearchIndex::literalParts(content);
    QString narrowed;
    // Content without literal parts gives the index nothing to look for, so narrowed stays empty
    // and LIKE reads every text.
    if (!parts.isEmpty() && isPresent(db.conn(), d)) {
        QStringList terms;
        if (isServer(d)) {
            for (const QString& part : parts) {
                // The server's index holds no single characters, so such a part is left to LIKE.
                // If all parts are that short, the search is not narrowed at all. The length is
                // taken in code points, matching how the grams are formed.
                if (part.toUcs4().size() >= 2) {
                    terms << QStringLiteral("kelvastra_content_term(?)");
                    params << part;
                }
            }
        }
        // The || joins the gram arrays, so one lookup asks for the grams of all the parts: "abc"
        // and "de" give ab, bc and de.
        if (isServer(d) && !terms.isEmpty()) {
            // The keys found, as one array: the texts are then read by their keys.
            narrowed = QStringLiteral("c.savefilename = ANY (ARRAY(SELECT "
                                      "kelvastra_content_find(%1))) AND ")
                           .arg(terms.join(QStringLiteral(" || ")));
        } else if (!isServer(d)) {
            narrowed =
                QStringLiteral("c.id IN (SELECT rowid FROM %1 WHERE %1 MATCH ?) AND ").arg(kGrams);
            params << sqliteMatch(parts);
        }
    }
    // Appended last because its placeholder comes after those of the narrowing, and values are
    // bound by position. The content's own wildcards stay active inside the added percent signs.
    params << u'%' + content + u'%';
    // The items' table is referred to by its own name, so the caller's statement must not give it
    // an alias. The "c." stands directly before what textLike returns, which therefore has to
    // begin with the column.
    return QStringLiteral("%1.%2 IN (SELECT c.%2 FROM %3 c WHERE %4c.%5)")
        .arg(d.quote(Schema::tblAttachment), d.quote(QStringLiteral("SaveFileName")),
             d.quote(kTable), narrowed, d.textLike(QStringLiteral("Body")));
}

QString textOf(DatabaseConnection& db, const QString& savedName)
{
    const SqlDialect& d = db.dialect();
    QSqlQuery q(db.conn());
    QString error;
    // The table is checked first so that the SELECT is not tried without it. A missing table, a
    // failed query and an unknown name all give an empty string, with the error dropped.
    if (!tableExists(db.conn(), d) ||
        !run(q,
             QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                 .arg(d.quote(QStringLiteral("Body")), d.quote(kTable),
                      d.quote(QStringLiteral("SaveFileName"))),
             {savedName}, error) ||
        !q.next()) {
        return {};
    }
    return q.value(0).toString();
}

} // namespace ContentTable
