#include "server/ItemLookup.h"

#include "library/ItemOperations.h"
#include "library/LibraryQueries.h"
#include "server/ItemRowColumns.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"

#include <QFileInfo>
#include <QSqlQuery>

bool IsItemId(const QString& id)
{
    // A name like "a..b" is no danger by itself, but no stored name the program makes has
    // one, and refusing every ".." keeps the rule plain for anyone checking it.
    return IsPlainStoredName(id) && !id.contains(QStringLiteral(".."));
}

std::optional<ItemRow> FindItem(const LibraryContext& library, const QString& id)
{
    if (!IsItemId(id) || !library.db || library.attachmentFolder.isEmpty()) {
        return std::nullopt;
    }
    DatabaseConnection& db = library.database();
    const SqlDialect& d = db.dialect();
    const QString saved = QStringLiteral("SaveFileName");
    // The stored name exactly, letter case included: another case may be another file. On
    // SQLite the column's index ignores letter case, so the same name compared that way
    // first lets the index find the few candidates.
    QString where = d.exactEquals(saved);
    QVariantList params{id};
    if (d.engine() == SqlDialect::SQLite) {
        where.prepend(d.textEquals(saved) + QStringLiteral(" AND "));
        params.prepend(id);
    }
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 %4 LIMIT 1")
            .arg(ItemRowColumns(d), d.quote(Schema::tblAttachment), where, ItemOrderBy(d));
    std::optional<ItemRow> found;
    db.ReadRows(sql, params,
                [&](const QSqlQuery& q) { found = ReadItemRow(q, library.attachmentFolder); });
    return found;
}
