/*
 * Adds two system icon folders to Qt's search paths, then names breeze as the theme if none is set
 * or only hicolor is.
 */
#include "controls/IconTheme.h"

#include <QIcon>
#include <QStringList>

void FindIconTheme()
{
    // The initialiser of a local static runs once, so later calls skip the lookup.
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& p :
             {QStringLiteral("/usr/share/icons"), QStringLiteral("/usr/local/share/icons")}) {
            if (!paths.contains(p)) {
                paths << p;
            }
        }
        QIcon::setThemeSearchPaths(paths);
        const QString theme = QIcon::themeName();
        if (theme.isEmpty() || theme == QLatin1String("hicolor")) {
            QIcon::setThemeName(QStringLiteral("breeze"));
        }
        return true;
    }();
    Q_UNUSED(done);
}
