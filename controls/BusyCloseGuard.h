#pragma once

// The close of a window whose long work runs below its own handlers (a progress box's nested
// event loop): closing then would pull the window away under the work. The guard refuses the
// close while the work runs and remembers it; the work stops at its next step when it asks
// closeRequested(), and the window closes once the work is done.

class QCloseEvent;

class BusyCloseGuard
{
public:
    bool busy() const { return m_busy; }
    void setBusy(bool busy) { m_busy = busy; }
    bool closeRequested() const { return m_closeRequested; }
    // The window stays after all (it hands over to another one it owns).
    void forgetClose() { m_closeRequested = false; }

    // For closeEvent: true when the event was refused, because the work still runs.
    bool refuse(QCloseEvent* event);

private:
    bool m_busy = false;
    bool m_closeRequested = false;
};
