/*
 * Holds the two process-wide seams, one for dialogs and one for the system, and what they do when
 * nothing is installed. Each instance() call looks at a pointer that install() sets and falls back
 * to a static default while it is null. Callers therefore always get an object, and a replacement
 * takes effect from the next call.
 */
#include "core/Seams.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace {

// Without a window system there is nobody to ask: messages go to the error stream and
// every question is answered as if cancelled.
class ConsoleDialogs final : public Dialogs
{
public:
    int message(const QString& title, const QString& prompt, int buttons) override
    {
        QTextStream(stderr) << title << ": " << prompt << Qt::endl;
        // The low three bits hold the button set; icon and default button lie above them. YesNo +
        // Question + DefaultButton2 is 292, and 292 & 7 is 4, so the answer is No.
        switch (buttons & 7) {
        case Msg::OKCancel:
        case Msg::YesNoCancel:
            return Msg::Cancel;
        case Msg::YesNo:
            return Msg::No;
        default:
            return Msg::OK;
        }
    }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QString passwordBox(const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

ConsoleDialogs g_consoleDialogs;
Dialogs* g_dialogs = nullptr;

Platform g_defaultPlatform;
Platform* g_platform = nullptr;

} // namespace

Dialogs& Dialogs::instance()
{
    return g_dialogs ? *g_dialogs : g_consoleDialogs;
}

void Dialogs::install(Dialogs* dialogs)
{
    g_dialogs = dialogs;
}

bool Dialogs::waitFor(const QString&, const QString&, QFuture<void> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Only the application's own thread may run the nested loop; elsewhere, or without an
    // application, the call simply blocks.
    if (work.isFinished() || !app || app->thread() != QThread::currentThread()) {
        work.waitForFinished();
        return true;
    }
    // Timers and queued work of this thread go on while the work runs elsewhere.
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    // Connected before setFuture, so that the finish of quick work is not missed.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(work);
    // Work that ends after this check still stops the loop, since the watcher reports it through
    // this thread's events.
    if (!work.isFinished()) {
        loop.exec();
    }
    return true;
}

bool Dialogs::showProgress(const QString& title, const QString& text, QFuture<void> work)
{
    return waitFor(title, text, work);
}

Platform& Platform::instance()
{
    return g_platform ? *g_platform : g_defaultPlatform;
}

void Platform::install(Platform* platform)
{
    g_platform = platform;
}

QDateTime Platform::now() const
{
    return QDateTime::currentDateTime();
}

void Platform::endProgram(int exitCode, const QString&)
{
    // _Exit runs no destructors or exit handlers and need not write out buffered output, so both
    // streams are flushed first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}

bool Platform::startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool Platform::shellOpen(const QString&)
{
    // Needs the desktop services of the window system; the GUI installs a platform that can.
    return false;
}

QString Platform::programFolder() const
{
    return QCoreApplication::applicationDirPath();
}

QString Platform::desktopFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString Platform::userConfigFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString Platform::userDataFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}
