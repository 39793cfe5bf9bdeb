/*
 * Walks the application's top-level widgets and suffixes their titles; windows created later need
 * another call.
 */
#include "controls/Banner.h"

#include "core/Messages.h"

#include <QApplication>
#include <QWidget>

void AppendBanner()
{
    const QString banner = BannerText();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) {
            continue;
        }
        // This test makes repeated calls harmless; an empty banner also counts as contained,
        // leaving titles unchanged.
        if (!w->windowTitle().contains(banner, Qt::CaseSensitive)) {
            w->setWindowTitle(w->windowTitle() + u'-' + banner);
        }
    }
}
