/*
 * Turns a path into a MIME type name and that name into an icon, so files of one type share one
 * picture. Icons are cached by type for the whole process, while an IconStore numbers its own
 * pictures and remembers which number each path got.
 */
#include "library/FileIcons.h"

#include "controls/IconTheme.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace {

// One picture per type, shared by every path of that type.
QHash<QString, QIcon>& iconsByType()
{
    static QHash<QString, QIcon> icons;
    return icons;
}

QIcon themed(const QMimeType& type)
{
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) {
        icon = QIcon::fromTheme(type.genericIconName());
    }
    return icon;
}

} // namespace

QIcon ProgramIcon()
{
    // The main window carries this icon too.
    Q_INIT_RESOURCE(resources); // the pictures live in a static library
    static const QIcon icon(QStringLiteral(":/kelvastra.svg"));
    return icon;
}

// Empty means the file does not exist, which IconOfType answers with the program icon; an existing
// file always gets a non-empty type.
QString FileIconType(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return {};
    }
    static QMimeDatabase db;
    const QString type = db.mimeTypeForFile(info, QMimeDatabase::MatchDefault).name();
    return type.isEmpty() ? QStringLiteral("application/octet-stream") : type;
}

QIcon IconOfType(const QString& type)
{
    if (type.isEmpty()) {
        return ProgramIcon();
    }
    FindIconTheme();
    QHash<QString, QIcon>& cache = iconsByType();
    auto it = cache.constFind(type);
    if (it != cache.constEnd()) {
        return *it;
    }
    static QMimeDatabase db;
    QIcon icon = themed(db.mimeTypeForName(type));
    if (icon.isNull()) {
        icon = ProgramIcon();
    }
    // The fallback is cached too, so a type without a themed picture is not looked up again.
    cache.insert(type, icon);
    return icon;
}

QIcon GetFileIcon(const QString& path, bool)
{
    return IconOfType(FileIconType(path));
}

void IconStore::ensure(const QString& path)
{
    if (m_byPath.contains(path)) {
        return;
    }
    const QString type = FileIconType(path);
    auto it = m_byType.constFind(type);
    int picture;
    if (it != m_byType.constEnd()) {
        picture = *it;
    } else {
        // The size before appending is the new picture's index: with two pictures stored, the next
        // is number 2.
        picture = int(m_pictures.size());
        m_pictures.append(IconOfType(type));
        m_byType.insert(type, picture);
    }
    // A path keeps its first number, even if the file later appears or changes type.
    m_byPath.insert(path, picture);
}

void EnsureFileIcon(IconStore& store, const QString& path)
{
    store.ensure(path);
}
