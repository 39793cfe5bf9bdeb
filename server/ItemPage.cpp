#include "server/ItemPage.h"

#include "server/ItemRowColumns.h"
#include "storage/DatabaseConnection.h"

#include <QSqlQuery>

namespace {

// The query's statement is "SELECT <the list's columns> FROM ... WHERE ... ORDER BY ...":
// its part from FROM up to the ORDER BY, where it has that shape.
std::optional<QString> fromAndWhere(const SqlDialect& d, const QString& sql)
{
    const QString head = QStringLiteral("SELECT ") + ItemListColumns(d) + u' ';
    const QString tail = u' ' + ItemOrderBy(d);
    if (!sql.startsWith(head) || !sql.endsWith(tail)) {
        return std::nullopt;
    }
    return sql.mid(head.size() - 1, sql.size() - head.size() - tail.size() + 1);
}

// Rows read past a page, to learn the total of a short list without counting it.
constexpr int kCountedAlong = 200;

bool count(DatabaseConnection& db, const QString& body, const QVariantList& params, ItemPage& page)
{
    // The count needs neither the order nor the columns.
    return db.ReadRows(QStringLiteral("SELECT count(*)") + body, params,
                       [&](const QSqlQuery& q) { page.total = q.value(0).toLongLong(); });
}

} // namespace

std::optional<ItemPage> ReadItemPage(const LibraryContext& library, const ItemQuery& query,
                                     qint64 offset, int limit)
{
    DatabaseConnection& db = library.database();
    const SqlDialect& d = db.dialect();
    const std::optional<QString> body = fromAndWhere(d, query.sql);
    if (!body) {
        db.reportError(QStringLiteral("读取积件列表"),
                       QStringLiteral("列表的查询语句不是预期的形式"));
        return std::nullopt;
    }
    ItemPage page;
    if (limit <= 0) {
        return count(db, *body, query.params, page) ? std::optional(page) : std::nullopt;
    }
    // The rows of a search that narrows them by an index are few, and the database finds them
    // all before it sorts them: a few rows read past the page then give the total, and a
    // second pass over them to count them is saved. Longer lists are counted.
    QVariantList params = query.params;
    params << limit + kCountedAlong << offset;
    qint64 read = 0;
    const bool ok = db.ReadRows(QStringLiteral("SELECT ") + ItemRowColumns(d) + *body + u' ' +
                                    ItemOrderBy(d) + QStringLiteral(" LIMIT ? OFFSET ?"),
                                params, [&](const QSqlQuery& q) {
                                    if (read++ < limit) {
                                        page.rows << ReadItemRow(q, library.attachmentFolder);
                                    }
                                });
    if (!ok) {
        return std::nullopt;
    }
    if (read < limit + kCountedAlong && (read > 0 || offset == 0)) {
        page.total = offset + read;
    } else if (!count(db, *body, query.params, page)) {
        return std::nullopt;
    }
    return page;
}
