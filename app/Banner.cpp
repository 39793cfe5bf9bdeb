/*
 * Puts the banner text into the captions of open top-level windows, and places a window above the
 * middle of its screen.
 */
#include "app/Banner.h"

#include "app/SharedState.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

void AppendBanner()
{
    const QString banner = BannerText();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) {
            continue;
        }
        // The test keeps a second call from appending the text again.
        if (!w->windowTitle().contains(banner, Qt::CaseSensitive)) {
            w->setWindowTitle(w->windowTitle() + u'-' + banner);
        }
    }
}

void PlaceAtUpperQuarter(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect area = screen->geometry();
    const QSize size = window->frameGeometry().size();
    // A 480 pixel high frame on a 1080 pixel screen lands 150 below its top.
    window->move(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 4);
}
