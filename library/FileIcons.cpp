#include "library/FileIcons.h"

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

void SetUpIconTheme()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& p :
         {QStringLiteral("/usr/share/icons"), QStringLiteral("/usr/local/share/icons")}) {
        if (!paths.contains(p)) {
            paths << p;
        }
    }
    QIcon::setThemeSearchPaths(paths);
    // Offscreen and in bare sessions the platform names no theme, or only the fallback one.
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QStringLiteral("hicolor")) {
        QIcon::setThemeName(QStringLiteral("breeze"));
    }
}

QIcon ProgramIcon()
{
    // The main window carries this icon too.
    Q_INIT_RESOURCE(resources); // the pictures live in a static library
    static const QIcon icon(QStringLiteral(":/kelvastra.svg"));
    return icon;
}

QIcon GetFileIcon(const QString& path, bool)
{
    SetUpIconTheme();
    const QFileInfo info(path);
    if (!info.exists()) {
        return ProgramIcon();
    }
    static QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(info, QMimeDatabase::MatchDefault);
    QHash<QString, QIcon>& cache = iconsByType();
    auto it = cache.constFind(type.name());
    if (it != cache.constEnd()) {
        return *it;
    }
    QIcon icon = themed(type);
    if (icon.isNull()) {
        icon = ProgramIcon();
    }
    cache.insert(type.name(), icon);
    return icon;
}

void IconStore::ensure(const QString& path)
{
    if (!m_byPath.contains(path)) {
        m_byPath.insert(path, GetFileIcon(path, true));
    }
}

void EnsureFileIcon(IconStore& store, const QString& path)
{
    store.ensure(path);
}
