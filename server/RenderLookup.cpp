/*
 * Finds the stored file behind an id, and sorts files by suffix into the ways a browser shows
 * them. An id must have the form of a stored name and match a database row before a path is made
 * of it. A record whose file is missing still gives an item, with size -1, so a caller can tell it
 * from an unknown id.
 */
#include "server/RenderLookup.h"

#include "library/ItemOperations.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

std::optional<RenderItem> FindRenderItem(const LibraryContext& library, const QString& id)
{
    // A closed database or an unset folder gives the same empty result as an unknown id.
    if (!IsPlainStoredName(id) || id.contains(QStringLiteral("..")) || !library.db ||
        !library.db->isOpen() || library.attachmentFolder.isEmpty()) {
        return std::nullopt;
    }
    const SqlDialect& d = library.database().dialect();
    const QString sql =
        QStringLiteral("SELECT SaveFileName FROM %1 WHERE %2 LIMIT 1")
            .arg(d.quote(Schema::tblAttachment), d.exactEquals(QStringLiteral("SaveFileName")));
    bool found = false;
    library.database().ReadRows(sql, {id}, [&](const QSqlQuery&) { found = true; });
    if (!found) {
        return std::nullopt;
    }
    RenderItem item{id, QDir(library.attachmentFolder).filePath(id)};
    const QFileInfo file(item.path);
    item.size = file.isFile() ? file.size() : -1;
    return item;
}

QString RenderKindOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("txt") || suffix == QLatin1String("log")) {
        return QStringLiteral("text");
    }
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html")) {
        return QStringLiteral("html");
    }
    if (suffix == QLatin1String("swf")) {
        return QStringLiteral("flash");
    }
    return QStringLiteral("other");
}
