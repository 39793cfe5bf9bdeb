// kelvastra-server: the library of kelvastra served to the browsers of a school's computers,
// phones and tablets.

#include "server/AuthRoutes.h"
#include "server/KelvastraServer.h"
#include "server/LibraryRoutes.h"
#include "server/RenderRoutes.h"
#include "server/RouteModule.h"
#include "server/ServerOptions.h"
#include "server/UploadRoutes.h"
#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

QTextStream& Out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream& Err()
{
    static QTextStream s(stderr);
    return s;
}

// Whether the library answers before any browser asks it anything: a wrong address is told at
// start, not as an error on every page.
Result<> CheckLibrary(const ServerOptions& options)
{
    if (!IsServerAddress(options.library) && !QFileInfo(options.library).isFile()) {
        return Fail(QStringLiteral("积件库的数据库文件“%1”不存在。").arg(options.library));
    }
    DatabaseConnection db(options.library);
    if (!db.isOpen()) {
        return Fail(QStringLiteral("无法打开积件库“%1”:%2").arg(options.library, db.openError()));
    }
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    // Pictures of pages are drawn without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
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
    return app.exec();
}
