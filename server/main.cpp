// kelvastra-server: the library of kelvastra served to the browsers of a school's computers,
// phones and tablets.

#include "core/ConsoleStreams.h"
#include "core/PrivateFiles.h"
#include "server/AuthRoutes.h"
#include "server/KelvastraServer.h"
#include "server/LibraryRoutes.h"
#include "server/RenderRoutes.h"
#include "server/RouteModule.h"
#include "server/ServerOptions.h"
#include "server/UploadRoutes.h"
#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/SqliteThreading.h"

#include <QDir>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// Whether the library answers before any browser asks it anything: a wrong address is told at
// start, not as an error on every page.
Result<> CheckLibrary(const ServerOptions& options)
{
    DatabaseConnection db(options.library);
    if (!db.isOpen()) {
        return Fail(QStringLiteral("无法打开积件库“%1”:%2").arg(options.library, db.openError()));
    }
    return {};
}

// Qt looks for the user's runtime folder at start and says in English that there is none when
// there is none (a system service has none): the one systemd made for the service
// (RuntimeDirectory=), else a private one in the temporary folder.
void EnsureRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        return;
    }
    QString folder = qEnvironmentVariable("RUNTIME_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    if (folder.isEmpty()) {
        folder =
            QDir::tempPath() + QStringLiteral("/kelvastra-server-") + QString::number(getuid());
    }
    if (QDir().mkpath(folder) && MakePrivateFolder(folder)) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    }
}

// systemd stops the service with SIGTERM: the event loop ends, so that the server closes its
// sessions and connections as on any other way out.
int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_stopPipe[1], &byte, 1);
}

void QuitOnStopSignals(QCoreApplication& app)
{
    if (::pipe(g_stopPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    // Before any connection: the worker threads each read through their own.
    PrepareSqliteForThreads();
    // Pictures of pages are drawn without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    EnsureRuntimeFolder();
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvastra-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVASTRA_VERSION));

    const Result<ServerOptions> options = ServerOptions::fromCommandLine(app.arguments());
    if (!options) {
        Err() << options.error() << Qt::endl;
        return 2;
    }
    if (const Result<> library = CheckLibrary(*options); !library) {
        Err() << library.error() << Qt::endl;
        return 1;
    }

    KelvastraServer server(*options);
    // Each part of the server adds its routes here, one line each.
    server.add(std::make_unique<AuthRoutes>());
    server.add(std::make_unique<LibraryRoutes>());
    server.add(std::make_unique<RenderRoutes>());
    server.add(std::make_unique<UploadRoutes>());

    if (const Result<> started = server.start(); !started) {
        Err() << started.error() << Qt::endl;
        return 1;
    }
    const ServerOptions& o = server.services().options;
    if (!server.certificateFingerprint().isEmpty()) {
        Out() << "证书指纹(SHA-256): " << server.certificateFingerprint() << Qt::endl;
    }
    Out() << "kelvastra-server 已启动:" << o.mainOrigin() << "(内容站点 " << o.contentOrigin()
          << ")" << Qt::endl;
    if (o.insecureHttp) {
        Out() << "注意:--insecure-http 不加密,只能用于本机上的测试。" << Qt::endl;
    }
    QuitOnStopSignals(app);
    const int code = app.exec();
    Out() << "kelvastra-server 已停止。" << Qt::endl;
    return code;
}
