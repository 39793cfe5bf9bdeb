/*
 * Places, raises and pins windows, and gives buttons their access keys. Both placing functions
 * measure the window with its frame and move it without resizing; CenterOnOwner() turns to the
 * screen only when there is no parent.
 */
#include "controls/WindowHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QScreen>
#include <QWidget>

void SetWindowTopmost(QWidget* window)
{
    const bool visible = window->isVisible();
    const QRect geometry = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Changing a window's flags hides it and may let the window system place it anew.
    window->setGeometry(geometry);
    // The flag change has hidden the window by now, which is why its visibility was read first; a
    // window that was hidden stays hidden.
    if (visible) {
        window->show();
    }
}

namespace {
QRect screenArea(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}
} // namespace

void PlaceAtUpperQuarter(QWidget* window)
{
    const QRect area = screenArea(window);
    const QSize size = window->frameGeometry().size();
    // On a 1920x1080 screen at 0,0 an 800x600 window goes to x = 560, y = 120.
    window->move(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 4);
}

void CenterOnOwner(QWidget* window)
{
    // The parent may be a widget deep inside a window; window() climbs to the top-level one.
    QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const QRect area = owner ? owner->frameGeometry() : screenArea(window);
    const QSize size = window->frameGeometry().size();
    window->move(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 2);
}

void ShowAndRaise(QWidget* window)
{
    // Un-minimized into the state it had: maximized or full screen stays so.
    if (window->isMinimized()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void SetAccessKey(QAbstractButton* button, char letter)
{
    const QKeySequence key(QStringLiteral("Alt+%1").arg(QChar::fromLatin1(letter)));
    button->setShortcut(key);
    button->setToolTip(key.toString(QKeySequence::NativeText));
}
