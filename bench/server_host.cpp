// kelvastra-server's transport alone, for bench_server: the server's two origins with one
// route that sends the files of a folder through the file pump, as the library's file route
// does after its checks. Plain HTTP with --insecure-http, else TLS with the certificate it
// makes in --state.
//
//   server_host --folder DIR --state DIR --port PORT [--insecure-http]

#include "server/FilePump.h"
#include "server/KelvastraServer.h"
#include "server/MimeTable.h"
#include "server/RouteModule.h"

#include <QCoreApplication>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <cstdio>

namespace {

class FolderRoutes final : public RouteModule
{
public:
    explicit FolderRoutes(const QString& folder) : m_folder(folder) {}
    void addRoutes(QHttpServer& main, QHttpServer&, ServerServices&) override
    {
        main.route(QStringLiteral("/files/"),
                   [folder = m_folder](const QString& name, const QHttpServerRequest& request,
                                       QHttpServerResponder&& responder) {
                       FilePump::send(std::move(responder), request, folder + name,
                                      MimeTypeFor(name), {});
                   });
    }

private:
    QString m_folder;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto value = [&args](const char* name) {
        const int i = args.indexOf(QString::fromLatin1(name));
        return i >= 0 ? args.value(i + 1) : QString();
    };
    ServerOptions o;
    o.attachments = value("--folder") + QLatin1Char('/');
    o.library = o.attachments + QStringLiteral("none.sqlite");
    o.stateFolder = value("--state");
    o.listenAddress = QHostAddress(QHostAddress::LocalHost);
    o.contentAddress = o.listenAddress;
    o.listenPort = quint16(value("--port").toUInt());
    o.contentPort = 0;
    o.workers = 2;
    o.insecureHttp = args.contains(QStringLiteral("--insecure-http"));
    o.hostName = QStringLiteral("127.0.0.1");
    KelvastraServer server(o);
    server.add(std::make_unique<FolderRoutes>(o.attachments));
    if (const Result<> started = server.start(); !started) {
        std::fprintf(stderr, "%s\n", qPrintable(started.error()));
        return 1;
    }
    std::printf("ready %u\n", unsigned(server.mainPort()));
    std::fflush(stdout);
    return app.exec();
}
