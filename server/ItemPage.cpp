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
    // The count needs neither the order nor the columns.
    bool counted = db.ReadRows(QStringLiteral("SELECT count(*)") + *body, query.params,
                               [&](const QSqlQuery& q) { page.total = q.value(0).toLongLong(); });
    if (!counted) {
        return std::nullopt;
    }
    if (limit <= 0 || offset >= page.total) {
        return page;
    }
    QVariantList params = query.params;
    params << limit << offset;
    const bool read = db.ReadRows(
        QStringLiteral("SELECT ") + ItemRowColumns(d) + *body + u' ' + ItemOrderBy(d) +
            QStringLiteral(" LIMIT ? OFFSET ?"),
        params, [&](const QSqlQuery& q) { page.rows << ReadItemRow(q, library.attachmentFolder); });
    if (!read) {
        return std::nullopt;
    }
    return page;
}
