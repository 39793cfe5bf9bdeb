#include "server/ItemRowColumns.h"

#include "library/LibraryQueries.h"
#include "server/ItemLookup.h"
#include "storage/SqlDialect.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

namespace {

// SQLite hands the list's texts over as their bytes, PostgreSQL as text.
QString textOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray) {
        return QString::fromUtf8(value.toByteArray());
    }
    return value.toString();
}

} // namespace

QString ItemRowColumns(const SqlDialect& d)
{
    return ItemListColumns(d) +
           QStringLiteral(", %1, %2")
               .arg(d.quote(QStringLiteral("tblFileKind")), d.quote(QStringLiteral("title")));
}

ItemRow ReadItemRow(const QSqlQuery& q, const QString& libraryFolder)
{
    ItemRow row;
    row.id = textOf(q.value(0));
    row.name = textOf(q.value(1));
    row.folder = textOf(q.value(2));
    row.user = textOf(q.value(3));
    // Stored as "yyyy-MM-dd HH:mm:ss"; a library written elsewhere may say "T" between them.
    row.date = textOf(q.value(4));
    if (row.date.size() > 10 && row.date.at(10) == u'T') {
        row.date[10] = u' ';
    }
    row.kind = q.value(5).toInt();
    row.title = textOf(q.value(6));
    // A row of a damaged library may hold a name that leads elsewhere: it has no file here.
    if (IsItemId(row.id) && !libraryFolder.isEmpty()) {
        row.path = libraryFolder + row.id;
        const QFileInfo file(row.path);
        if (file.isFile()) {
            row.size = file.size();
        }
    }
    return row;
}
