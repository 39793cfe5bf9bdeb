/*
 * Times the start by watching for the first paint of two windows. The clock begins when instance()
 * first makes the object, and each mark() prints the time since then. splashDone() must come
 * before the login window paints, since it starts the second clock that the login figure is read
 * from. The login's report ends the event loop.
 */
#include "app/StartupReport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1; // not told by this system
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // "VmRSS:   51200 kB" loses its first six characters and the blanks, and the first
            // word left gives 51200.
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

} // namespace

StartupReport* StartupReport::instance()
{
    // The environment is read once, at the first call; callers must be ready for null on later
    // calls too.
    static StartupReport* report =
        qEnvironmentVariableIsSet("KELVASTRA_STARTUP_REPORT") ? new StartupReport : nullptr;
    return report;
}

StartupReport::StartupReport()
{
    m_sinceStart.start();
}

void StartupReport::mark(const char* step)
{
    std::printf("%s %.1f ms\n", step, m_sinceStart.nsecsElapsed() / 1e6);
    // Flushed at once so that a reader on a pipe gets each step as it happens.
    std::fflush(stdout);
}

void StartupReport::watchSplash(QWidget* splash)
{
    m_splash = splash;
    splash->installEventFilter(this);
}

void StartupReport::splashDone()
{
    mark("splash-second-over");
    m_sinceSplash.start();
}

void StartupReport::watchLogin(QWidget* login)
{
    m_login = login;
    login->installEventFilter(this);
}

bool StartupReport::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched == m_splash) {
        // The filter goes at the first paint, so repaints are not reported again.
        m_splash->removeEventFilter(this);
        m_splash = nullptr;
        // Once this painting is done the picture reaches the screen.
        QTimer::singleShot(0, this, [this] { mark("splash-shown"); });
    } else if (event->type() == QEvent::Paint && watched == m_login) {
        m_login->removeEventFilter(this);
        m_login = nullptr;
        QTimer::singleShot(0, this, [this] {
            mark("login-shown");
            std::printf("login-after-splash %.1f ms\nrss-at-login %ld KiB\n",
                        m_sinceSplash.nsecsElapsed() / 1e6, residentKiB());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
    // Passes the event on, so the watched window still paints itself.
    return QObject::eventFilter(watched, event);
}
