/*
 * Turns a window close during running work into a remembered request.
 */
#include "controls/BusyCloseGuard.h"

#include <QCloseEvent>

bool BusyCloseGuard::refuse(QCloseEvent* event)
{
    if (!m_busy) {
        return false;
    }
    m_closeRequested = true;
    event->ignore();
    return true;
}
