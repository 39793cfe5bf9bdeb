/*
 * Starts and runs the two HTTP origins. The constructor makes the worker pool and the default
 * session keeping, and start() loads the certificate, binds both ports, makes the content links
 * and then registers headers, page routes and module routes. That order matters: binding writes
 * the real port numbers into m_services.options, and the links and headers made afterwards read
 * them there. The route modules share m_services, which holds plain pointers to objects owned by
 * this class. Answers returned by handlers get their security headers from the afterRequest hooks,
 * while the handler for unknown addresses writes its own.
 */
#include "server/KelvastraServer.h"

#include "server/ContentLinks.h"
#include "server/JsonReply.h"
#include "server/MimeTable.h"
#include "server/NoSessionAuth.h"
#include "server/RequestSizeGuard.h"
#include "server/RouteModule.h"
#include "server/SecurityHeaders.h"
#include "server/ServerCertificate.h"
#include "server/WorkerPool.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QSslServer>
#include <QTcpServer>
#include <QUrl>

// The pages are resources of a static library: they are linked in only when named.
static void InitPages()
{
    // Q_INIT_RESOURCE declares a function of the global namespace, so it cannot be used inside a
    // namespace; InitPages() therefore stands outside the unnamed one below.
    Q_INIT_RESOURCE(web);
}

namespace {

// A header the route has set itself wins over the server's default. The test is made again for
// each pair, so if a name came twice in headers only its first value would go out.
void AddMissing(QHttpServerResponse& response, const HeaderPairs& headers)
{
    for (const auto& [name, value] : headers) {
        if (!response.hasHeader(name)) {
            response.addHeader(name, value);
        }
    }
}

// A page of the web folder (resources under :/web/): index.html for "/", else the path
// after "/app/". A path that climbs out of the folder names no page.
QHttpServerResponse Page(const QString& path)
{
    // The path must be relative and stay inside :/web/. "css/a.css" passes, while "../a", "/a", a
    // path with a backslash and the empty path (a request for "/app/" itself) get the same 404 as
    // a page that does not exist.
    if (path.isEmpty() || path.contains(QLatin1String("..")) || path.contains(QLatin1Char('\\')) ||
        path.startsWith(QLatin1Char('/'))) {
        return ErrorReply(QHttpServerResponse::StatusCode::NotFound,
                          QStringLiteral("没有这个页面。"));
    }
    QFile file(QStringLiteral(":/web/") + path);
    if (!file.open(QIODevice::ReadOnly)) {
        return ErrorReply(QHttpServerResponse::StatusCode::NotFound,
                          QStringLiteral("没有这个页面。"));
    }
    QByteArray mime = MimeTypeFor(path);
    // Text types name their encoding, so that the browser does not have to guess it for Chinese
    // text: text/html goes out as "text/html; charset=utf-8". Images and other binary types stay
    // as they are.
    if (mime.startsWith("text/")) {
        mime += "; charset=utf-8";
    }
    QHttpServerResponse response(mime, file.readAll());
    // A new version of the server shows its new pages at once.
    response.setHeader("Cache-Control", "no-cache");
    return response;
}

// Why a port cannot be listened on, in words for the administrator.
QString ListenFailure(QAbstractSocket::SocketError error)
{
    // Only the causes an administrator can act on get words of their own; any other shows Qt's
    // error number, so that it can still be looked up.
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("这个端口已经被别的程序占用");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("没有使用这个端口的权限,1024 以下的端口要特别的权限");
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("这台计算机没有这个地址");
    default:
        return QStringLiteral("网络错误 %1").arg(int(error));
    }
}

} // namespace

// m_services gets plain pointers, while the unique_ptr members keep the ownership. NoSessionAuth
// is in place from the start, so the auth pointer is not null even when setAuth() is never called.
KelvastraServer::KelvastraServer(const ServerOptions& options, QObject* parent)
    : QObject(parent), m_auth(std::make_unique<NoSessionAuth>())
{
    InitPages();
    m_services.options = options;
    m_pool = std::make_unique<WorkerPool>(options.library, options.attachments, options.workers);
    m_services.pool = m_pool.get();
    m_services.auth = m_auth.get();
}

// Members are destroyed in reverse order of declaration, the modules before the pool. Jobs hold
// plain pointers into the modules (LibraryRoutes passes its sets that way), so the pool has to be
// stopped here, while the modules still live.
KelvastraServer::~KelvastraServer()
{
    // The workers finish what they are doing before the services they use go.
    m_pool->stop();
}

void KelvastraServer::add(std::unique_ptr<RouteModule> module)
{
    m_modules.push_back(std::move(module));
}

// The old object is destroyed by the assignment, so the shared pointer must be renewed with it.
// auth must not be null: the routes dereference the pointer without a test.
void KelvastraServer::setAuth(std::unique_ptr<RequestAuth> auth)
{
    m_auth = std::move(auth);
    m_services.auth = m_auth.get();
}

Result<> KelvastraServer::start()
{
    // A second call after a success does nothing and reports success. A module added after that
    // gets no routes, since the loop over the modules has already run.
    if (m_started) {
        return {};
    }
    ServerOptions& o = m_services.options;
    // The certificate comes before the ports: bindOrigin() hands m_tls to its sockets, and a
    // certificate that cannot be loaded ends the start with nothing listening yet.
    if (!o.insecureHttp) {
        Result<QSslConfiguration> tls = ServerCertificate::load(o);
        if (!tls) {
            return Fail(tls.error());
        }
        m_tls = *tls;
        m_fingerprint = ServerCertificate::fingerprint(m_tls.localCertificate());
    }
    if (const Result<> r = bindOrigin(m_main, o.listenAddress, o.listenPort,
                                      QStringLiteral("主站点"), RequestSizeGuard::MainBodyLimit);
        !r) {
        return r;
    }
    if (const Result<> r =
            bindOrigin(m_content, o.contentAddress, o.contentPort, QStringLiteral("内容站点"),
                       RequestSizeGuard::ContentBodyLimit);
        !r) {
        return r;
    }
    // Only now do the options hold the real ports. With a configured port 0, links made earlier
    // would carry the 0. The modules get m_services below with the links already set.
    m_links = std::make_unique<ContentLinks>(o);
    m_services.links = m_links.get();

    addSecurityHeaders();
    addPageRoutes();
    for (const auto& module : m_modules) {
        module->addRoutes(m_main, m_content, m_services);
    }
    // Serves both origins. It writes straight to the responder, so it adds the common security
    // headers itself, in the order HTTP needs: status line, headers, body. Content-Length counts
    // the UTF-8 bytes of the body, not its characters.
    const auto missing = [tls = !o.insecureHttp](const QHttpServerRequest&,
                                                 QHttpServerResponder&& responder) {
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("没有这个地址。")}})
                .toJson(QJsonDocument::Compact);
        responder.writeStatusLine(QHttpServerResponder::StatusCode::NotFound);
        for (const auto& [name, value] : SecurityHeaders::common(tls)) {
            responder.writeHeader(name, value);
        }
        responder.writeHeader("Content-Type", "application/json");
        responder.writeHeader("Cache-Control", "no-store");
        responder.writeHeader("Content-Length", QByteArray::number(body.size()));
        responder.writeBody(body);
    };
    m_main.setMissingHandler(missing);
    m_content.setMissingHandler(missing);
    m_started = true;
    return {};
}

// port is a reference into the options, so the number the system chose replaces a 0 there. m_tls
// must be set before this is called over TLS.
Result<> KelvastraServer::bindOrigin(QHttpServer& server, const QHostAddress& address,
                                     quint16& port, const QString& name, qint64 bodyLimit)
{
    QTcpServer* tcp = nullptr;
    if (m_services.options.insecureHttp) {
        tcp = new GuardedServer<QTcpServer>(bodyLimit, &server);
    } else {
        auto* tls = new GuardedServer<QSslServer>(bodyLimit, &server);
        tls->setSslConfiguration(m_tls);
        tcp = tls;
    }
    // The error has to be read before the socket is deleted. In the message the two-argument arg()
    // fills %1 and %2 together, then port fills %3 and the reason %4.
    if (!tcp->listen(address, port)) {
        const QString why = ListenFailure(tcp->serverError());
        delete tcp;
        return Fail(QStringLiteral("%1无法在 %2 端口 %3 上监听(%4)。")
                        .arg(name, address.toString())
                        .arg(port)
                        .arg(why));
    }
    port = tcp->serverPort();
    server.bind(tcp);
    return {};
}

// Must run after both origins are bound: the hooks keep copies of the origins and ports, and a
// later change of the options would not reach them.
void KelvastraServer::addSecurityHeaders()
{
    const bool tls = !m_services.options.insecureHttp;
    const QByteArray contentOrigin = m_services.options.contentOrigin().toUtf8();
    const QByteArray mainOrigin = m_services.options.mainOrigin().toUtf8();
    const quint16 mainPort = m_services.options.listenPort;
    const quint16 contentPort = m_services.options.contentPort;
    // The origins under the configured name and under the one each request came by.
    m_main.afterRequest([=](QHttpServerResponse&& response, const QHttpServerRequest& request) {
        const QByteArray reached =
            SecurityHeaders::SameHostOrigin(tls, request.value("Host"), contentPort);
        AddMissing(response, SecurityHeaders::mainOrigin(tls, {contentOrigin, reached}));
        return std::move(response);
    });
    // The content origin's answers may be framed by the main origin's pages only.
    m_content.afterRequest([=](QHttpServerResponse&& response, const QHttpServerRequest& request) {
        HeaderPairs content = SecurityHeaders::common(tls);
        QByteArray ancestors = "frame-ancestors " + mainOrigin;
        const QByteArray reached =
            SecurityHeaders::SameHostOrigin(tls, request.value("Host"), mainPort);
        // With main origin A and a request that came by B, the header reads "frame-ancestors A B";
        // when B is empty or equal to A it is just "frame-ancestors A".
        if (!reached.isEmpty() && reached != mainOrigin) {
            ancestors += ' ' + reached;
        }
        content.emplaceBack("Content-Security-Policy", ancestors);
        AddMissing(response, content);
        return std::move(response);
    });
}

// Whatever follows "/app/" arrives as rest, so "/app/css/a.css" asks Page() for "css/a.css". Only
// the path is passed on; a query after it plays no part.
void KelvastraServer::addPageRoutes()
{
    m_main.route(QStringLiteral("/"), QHttpServerRequest::Method::Get,
                 [] { return Page(QStringLiteral("index.html")); });
    m_main.route(QStringLiteral("/app/"), QHttpServerRequest::Method::Get,
                 [](const QUrl& rest) { return Page(rest.path()); });
}
