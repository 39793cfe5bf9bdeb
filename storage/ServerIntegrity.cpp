/*
 * Has a PostgreSQL server read a library's relations in full and sorts what goes wrong.
 * CheckServerIntegrity lists the tables and indexes of the current schema, reads each table, then
 * checks each B-tree index through amcheck or, without it, through an ordered read that
 * fullIndexRead writes and planReads confirms. When a read or check fails, isServerDamage decides
 * by the error code between out.damage and out.notes, and the loop goes on with the next relation.
 * One query object serves the statements of both loops, so each result is finished before the
 * object is used again.
 */
#include "storage/ServerIntegrity.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// The library's tables and indexes in the connection's schema, as quoted names.
struct ServerRelations
{
    // Materialized views are listed here too (relkind 'm'), since they store rows of their own.
    QStringList tables;
    QList<QPair<QString, QString>> indexes; // name, access method
};

// The server does the quoting: regclass::text puts quotes around a name that needs them and adds
// the schema when the search path would not find it. The names can therefore be pasted into SQL as
// they are, and must not be quoted a second time.
Result<ServerRelations> serverRelations(QSqlDatabase db)
{
    ServerRelations out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT c.oid::regclass::text, c.relkind, coalesce(am.amname, '') "
                               "FROM pg_class c LEFT JOIN pg_am am ON am.oid = c.relam "
                               "WHERE c.relnamespace = current_schema()::regnamespace "
                               "AND c.relkind IN ('r', 'm', 'i') ORDER BY 1"))) {
        return Fail(q.lastError().text());
    }
    while (q.next()) {
        if (q.value(1).toString() == QStringLiteral("i")) {
            out.indexes.append({q.value(0).toString(), q.value(2).toString()});
        } else {
            out.tables << q.value(0).toString();
        }
    }
    return out;
}

// Whether a server's error tells of damage (data_corrupted, index_corrupted, an I/O error
// reading a block) rather than of what this connection may do.
bool isServerDamage(const QSqlError& error)
{
    // Both SQLSTATE classes count as a whole: XX001 and 58030 are damage, while 42501 (no
    // permission) or 57014 (statement cancelled by a time-out) is not. An error without a code,
    // such as a lost connection, is not damage either.
    const QString code = error.nativeErrorCode();
    return code.startsWith(QStringLiteral("XX")) || code.startsWith(QStringLiteral("58"));
}

// The amcheck function this role may call, schema-qualified; empty when there is none.
QString usableIndexCheck(QSqlDatabase db)
{
    // Two arguments pick the overload that takes heapallindexed; the one-argument form would not
    // compare the index with its table. The extension may live in any schema, hence the qualified
    // name. A failed lookup counts as having no such function, which leads to the ordered reads.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral(
            "SELECT quote_ident(n.nspname) || '.bt_index_check' FROM pg_proc p "
            "JOIN pg_namespace n ON n.oid = p.pronamespace WHERE p.proname = 'bt_index_check' "
            "AND p.pronargs = 2 AND has_function_privilege(p.oid, 'EXECUTE') LIMIT 1")) ||
        !q.next()) {
        return {};
    }
    return q.value(0).toString();
}

// A statement that reads a B-tree index from end to end: its key in the index's own order,
// with the planner steered away from every other way of giving that order.
QString fullIndexRead(QSqlDatabase db, const QString& index)
{
    QSqlQuery q(db);
    // indnkeyatts leaves out INCLUDE columns, which have no part in the index's order.
    q.prepare(QStringLiteral("SELECT i.indrelid::regclass::text, i.indnkeyatts, "
                             "coalesce(pg_get_expr(i.indpred, i.indrelid), ''), "
                             "array_to_string(i.indoption::int2[], ','), "
                             "array_to_string(i.indcollation::oid[], ',') "
                             "FROM pg_index i WHERE i.indexrelid = ?::regclass"));
    q.addBindValue(index);
    if (!q.exec() || !q.next()) {
        return {};
    }
    const QString table = q.value(0).toString();
    const int keys = q.value(1).toInt();
    // A partial index can serve only a query that repeats its condition, so the predicate goes
    // into the WHERE clause.
    const QString predicate = q.value(2).toString();
    // Per key column: bit 1 descending, bit 2 nulls first; the collation's oid or 0.
    const QStringList options = q.value(3).toString().split(u',', Qt::SkipEmptyParts);
    const QStringList collations = q.value(4).toString().split(u',', Qt::SkipEmptyParts);
    QStringList columns, order;
    for (int k = 1; k <= keys; ++k) {
        // pg_get_indexdef counts columns from 1, the two lists from 0. Asked for a single column
        // it gives the bare column or expression, so collation and direction have to be added by
        // hand. Collation 0 matches no row, which makes the second value null and leaves COLLATE
        // out.
        QSqlQuery c(db);
        c.prepare(QStringLiteral(
            "SELECT pg_get_indexdef(?::regclass, ?, true), (SELECT quote_ident(n.nspname) || "
            "'.' || quote_ident(co.collname) FROM pg_collation co JOIN pg_namespace n ON "
            "n.oid = co.collnamespace WHERE co.oid = ?::oid)"));
        c.addBindValue(index);
        c.addBindValue(k);
        c.addBindValue(collations.value(k - 1, QStringLiteral("0")).toUInt());
        if (!c.exec() || !c.next()) {
            return {};
        }
        const QString expression = QStringLiteral("(%1)").arg(c.value(0).toString());
        const int option = options.value(k - 1).toInt();
        columns << expression;
        // The order must equal the index's own, or the planner would need a sort. Option 0 gives
        // "ASC NULLS LAST", option 3 gives "DESC NULLS FIRST".
        order << expression +
                     (c.value(1).isNull() ? QString()
                                          : QStringLiteral(" COLLATE ") + c.value(1).toString()) +
                     ((option & 1) ? QStringLiteral(" DESC") : QStringLiteral(" ASC")) +
                     ((option & 2) ? QStringLiteral(" NULLS FIRST")
                                   : QStringLiteral(" NULLS LAST"));
    }
    // OFFSET 0 keeps the ordered read as it is inside the count.
    return QStringLiteral("SELECT count(*) FROM (SELECT %1 FROM %2%3 ORDER BY %4 OFFSET 0) s")
        .arg(columns.join(QStringLiteral(", ")), table,
             predicate.isEmpty() ? QString() : QStringLiteral(" WHERE ") + predicate,
             order.join(QStringLiteral(", ")));
}

// The planner's ways of giving an index's order without reading that index in full.
const QStringList kOtherWays = {QStringLiteral("enable_seqscan"),
                                QStringLiteral("enable_bitmapscan"), QStringLiteral("enable_sort"),
                                QStringLiteral("enable_incremental_sort")};

// Switching a plan type off only makes it look expensive, so the plan has to be looked at before
// the read may count as a check of this index. EXPLAIN plans the statement without running it.
bool planReads(QSqlDatabase db, const QString& statement, const QString& index)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("EXPLAIN ") + statement)) {
        return false;
    }
    // EXPLAIN prints the index without its schema, and quoted only where needed, so both spellings
    // are tried. The blank or quote after the name keeps "items_name" from matching
    // "items_name_2".
    const QString bare = index.section(u'.', -1).remove(u'"');
    while (q.next()) {
        const QString line = q.value(0).toString();
        if (line.contains(QStringLiteral("Scan using ")) &&
            (line.contains(QStringLiteral("using ") + bare + u' ') ||
             line.contains(QStringLiteral("using \"") + bare + QStringLiteral("\" ")))) {
            return true;
        }
    }
    return false;
}

// A relation's name as a person reads it.
QString shown(const QString& relation)
{
    return QString(relation).remove(u'"');
}

} // namespace

// Ok means that the check ran, not that the library is sound: damage is found only in out. Fail
// comes back only when the relations cannot be listed.
Result<> CheckServerIntegrity(QSqlDatabase conn, DatabaseIntegrity& out)
{
    const Result<ServerRelations> listed = serverRelations(conn);
    if (!listed) {
        return Fail(QStringLiteral("无法列出数据库里的表和索引:") + listed.error());
    }
    const ServerRelations& relations = *listed;
    QSqlQuery q(conn);
    // Every row with every value, its long values fetched from where the server keeps them.
    for (const QString& table : relations.tables) {
        // The sum needs the text of each whole row, yet sends a single row back.
        if (!q.exec(QStringLiteral("SELECT sum(length(t::text)) FROM %1 t").arg(table))) {
            const QSqlError e = q.lastError();
            if (isServerDamage(e)) {
                out.damage << QStringLiteral("数据库已损坏:表“%1”无法完整读取(服务器报告数据损坏)")
                                  .arg(shown(table));
            } else {
                out.notes << QStringLiteral("表“%1”没有检查:服务器不让读取(错误代码 %2)")
                                 .arg(shown(table), e.nativeErrorCode());
            }
        }
        q.finish();
    }

    const QString indexCheck = usableIndexCheck(conn);
    QStringList unread;
    int readInFull = 0;
    for (const auto& [index, method] : relations.indexes) {
        // Neither bt_index_check nor an ordered read works on another kind of index, such as gin.
        if (method != QStringLiteral("btree")) {
            unread << QStringLiteral("“%1”(%2 索引)").arg(shown(index), method);
            continue;
        }
        if (!indexCheck.isEmpty()) {
            // heapallindexed: every row of the table must also be found in the index.
            q.prepare(QStringLiteral("SELECT %1(?::regclass, true)").arg(indexCheck));
            q.addBindValue(index);
            // A check that passes leaves no error, so neither branch runs.
            if (!q.exec() && isServerDamage(q.lastError())) {
                out.damage << QStringLiteral("数据库已损坏:索引“%1”与表里的记录不一致或结构损坏"
                                             "(amcheck 的检查没有通过)")
                                  .arg(shown(index));
            } else if (q.lastError().isValid()) {
                unread << QStringLiteral("“%1”(错误代码 %2)")
                              .arg(shown(index), q.lastError().nativeErrorCode());
            }
            q.finish();
            continue;
        }
        const QString statement = fullIndexRead(conn, index);
        // These settings last for the session, so they are reset below whether the read worked or
        // not. They must be in force before planReads, so that the plan it sees is the one the
        // read will use.
        for (const QString& way : kOtherWays) {
            q.exec(QStringLiteral("SET %1 = off").arg(way));
        }
        // An empty statement or an unsuitable plan skips the read, and the index is named as
        // unchecked.
        const bool steered = !statement.isEmpty() && planReads(conn, statement, index);
        if (steered && !q.exec(statement)) {
            const QSqlError e = q.lastError();
            if (isServerDamage(e)) {
                out.damage << QStringLiteral(
                                  "数据库已损坏:索引“%1”无法完整读取(服务器报告数据损坏)")
                                  .arg(shown(index));
            } else {
                unread << QStringLiteral("“%1”").arg(shown(index));
            }
        } else if (steered) {
            ++readInFull;
        } else {
            unread << QStringLiteral("“%1”").arg(shown(index));
        }
        q.finish();
        for (const QString& way : kOtherWays) {
            q.exec(QStringLiteral("RESET %1").arg(way));
        }
        q.finish();
    }
    if (indexCheck.isEmpty()) {
        out.notes << QStringLiteral(
                         "数据库服务器上没有这个角色可以使用的 amcheck 扩展,索引的结构检查"
                         "(bt_index_check)没有做;代替它完整读取了 %1 个索引和 %2 个表")
                         .arg(readInFull)
                         .arg(relations.tables.size());
    }
    if (!unread.isEmpty()) {
        out.notes << QStringLiteral("以下索引无法检查:") + unread.join(QStringLiteral("、"));
    }
    return Ok();
}
