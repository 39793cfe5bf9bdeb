#pragma once

// A probe for measuring the program's start: with KELVASTRA_STARTUP_REPORT set in the
// environment, the program prints when each step of its start was done (milliseconds since
// the process began to prepare itself) and its memory at the login window, and ends there.
// The start-up benchmark runs the program this way.

#include <QElapsedTimer>
#include <QObject>

class QWidget;

class StartupReport : public QObject
{
    Q_OBJECT

public:
    // Null unless the environment asks for the report.
    static StartupReport* instance();

    void mark(const char* step);
    // Reports the first time the window has been painted.
    void watchSplash(QWidget* splash);
    void splashDone();
    // Reports the login window's first painting, how long after the splash it came, and the
    // memory then; the program then ends.
    void watchLogin(QWidget* login);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StartupReport();

    QElapsedTimer m_sinceStart;
    QElapsedTimer m_sinceSplash;
    QObject* m_splash = nullptr;
    QObject* m_login = nullptr;
};
