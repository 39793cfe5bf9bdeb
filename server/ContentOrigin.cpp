#include "server/ContentOrigin.h"

#include "core/RuffleConfig.h"
#include "core/RuffleFolder.h"
#include "courseware/viewers/PagePolicy.h"
#include "server/ContentLinks.h"
#include "server/FilePump.h"
#include "server/ItemLookup.h"
#include "server/JsonReply.h"
#include "server/KindView.h"
#include "server/MimeTable.h"
#include "server/SecurityHeaders.h"
#include "server/ServerServices.h"
#include "server/WorkerPool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>

namespace {

using Status = QHttpServerResponse::StatusCode;

const QString kPlayScriptName = QStringLiteral("kelvastra-play.js");

// A web page larger than this is sent as it is, not read into memory to be decoded.
constexpr qint64 kLargestPage = 32LL * 1024 * 1024;

// Starts Ruffle (with the settings every Flash page of ours has) on the movie the page names,
// full size. A file of its own, as the play page's policy runs no inline script.
const char kPlayScript[] = R"(window.addEventListener("DOMContentLoaded", () => {
  const stage = document.getElementById("stage");
  const player = window.kelvastraRufflePlayer(stage);
  player.ruffle().load({ url: stage.dataset.movie });
});
)";

const char kPlayPage[] = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Flash</title>
<style>html,body{margin:0;width:100%;height:100%;background:#000;overflow:hidden}
#stage,#stage>*{width:100%;height:100%;display:block}</style>
<script src="/ruffle/kelvastra-play.js"></script>
<script src="/ruffle/ruffle.js"></script>
</head><body><div id="stage" data-movie="@MOVIE@"></div></body></html>
)";

QByteArray htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped().replace(u'"', QStringLiteral("&quot;")).toUtf8();
}

} // namespace

QByteArray ContentOrigin::pagePolicy(const QByteArray& mainOrigin)
{
    // The desktop's rule for a library page, sandboxed and framed by the main origin only.
    // 'self' here is the origin of every page the server hands out, not one page's folder:
    // nothing falls back to it, and a page frames none.
    return "sandbox allow-scripts; " +
           PagePolicyWith(
               {{"default-src", "'none'"}, {"frame-src", "'none'"}, {"child-src", "'none'"}}) +
           "; frame-ancestors " + mainOrigin;
}

QByteArray ContentOrigin::playPolicy(const QByteArray& mainOrigin)
{
    // Ruffle's own scripts and its WebAssembly, the movie it fetches, and nothing inline.
    return "sandbox allow-scripts; default-src 'none'; "
           "script-src 'self' 'wasm-unsafe-eval'; "
           "style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob:; "
           "media-src 'self' blob:; "
           "font-src 'self' data:; "
           "connect-src 'self'; "
           // Ruffle starts a worker of its own from a blob.
           "worker-src blob:; object-src 'none'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors " +
           mainOrigin;
}

QByteArray ContentOrigin::mainOriginFor(const QByteArray& hostHeader) const
{
    const ServerOptions& o = m_services.options;
    const QString host = hostOf(hostHeader);
    if (host.isEmpty()) {
        return o.mainOrigin().toUtf8();
    }
    QUrl origin;
    origin.setScheme(o.insecureHttp ? QStringLiteral("http") : QStringLiteral("https"));
    origin.setHost(host);
    origin.setPort(o.listenPort);
    return origin.toString(QUrl::FullyEncoded).toUtf8();
}

void ContentOrigin::writePage(QHttpServerResponder& responder, const QByteArray& body,
                              const QByteArray& type, const QByteArray& policy) const
{
    QHttpServerResponse response(type, body);
    response.addHeaders(SecurityHeaders::common(!m_services.options.insecureHttp));
    if (!policy.isEmpty()) {
        response.setHeader("Content-Security-Policy", policy);
    }
    response.setHeader("Cache-Control", "private, no-cache");
    response.write(std::move(responder));
}

QString ContentOrigin::hostOf(const QByteArray& hostHeader)
{
    static const QRegularExpression host(
        QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([A-Za-z0-9.\-]+))(?::[0-9]{1,5})?$)"));
    const QRegularExpressionMatch match = host.match(QString::fromLatin1(hostHeader));
    if (!match.hasMatch()) {
        return {};
    }
    return match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
}

QString ContentOrigin::ruffleFolder()
{
    return RuffleFolder();
}

ContentOrigin::ContentOrigin(ServerServices& services)
    : m_services(services), m_context(std::make_unique<QObject>())
{
}

ContentOrigin::~ContentOrigin() = default;

void ContentOrigin::addRoutes(QHttpServer& content)
{
    content.route(
        QStringLiteral("/c/<arg>/<arg>"), QHttpServerRequest::Method::Get,
        [this](const QString& token, const QString& file, const QHttpServerRequest& request,
               QHttpServerResponder&& responder) {
            const std::optional<QString> id = m_services.links->itemOf(token);
            if (!id || (file != *id && file != kPlayName)) {
                ErrorReply(Status::Forbidden, QStringLiteral("这个链接已失效,请重新打开积件"))
                    .write(std::move(responder));
                return;
            }
            const QByteArray range = request.value("Range");
            const QByteArray mainOrigin = mainOriginFor(request.value("Host"));
            // The answer goes out on this thread once the worker has found the item, to a
            // client still connected.
            const QPointer<QTcpSocket> socket = responder.socket();
            auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
            m_services.pool
                ->run<std::optional<ItemRow>>(
                    [id = *id](const LibraryContext& library) { return FindItem(library, id); })
                .then(m_context.get(), [this, held, socket, file, range,
                                        mainOrigin](const std::optional<ItemRow>& item) {
                    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
                        return;
                    }
                    if (!item || item->size < 0) {
                        ErrorReply(Status::NotFound, QStringLiteral("积件库中没有这个积件"))
                            .write(std::move(*held));
                        return;
                    }
                    const QString kind = KindViewOf(item->path);
                    if (file != kPlayName && kind == QLatin1String("html") &&
                        item->size <= kLargestPage) {
                        // Read as the desktop's web viewer reads it (its byte order mark, its
                        // own charset, UTF-8, else GB18030) and sent as UTF-8: a page from a
                        // Chinese Windows computer often names no charset at all.
                        QFile page(item->path);
                        if (page.open(QIODevice::ReadOnly)) {
                            writePage(*held, PageWithPolicy(page.readAll()),
                                      "text/html; charset=utf-8", pagePolicy(mainOrigin));
                            return;
                        }
                    }
                    if (file != kPlayName) {
                        // Ruffle fetches the movie from a page of an opaque origin ("null"):
                        // readable to it only so.
                        FilePump::send(std::move(*held), item->path, range, MimeTypeFor(item->id),
                                       {{"Content-Security-Policy", pagePolicy(mainOrigin)},
                                        {"Access-Control-Allow-Origin", "*"},
                                        {"Cache-Control", "private, no-cache"}});
                        return;
                    }
                    if (kind != QLatin1String("flash")) {
                        ErrorReply(Status::NotFound, QStringLiteral("这个积件不是Flash动画"))
                            .write(std::move(*held));
                        return;
                    }
                    QByteArray page =
                        QByteArray(kPlayPage).replace("@MOVIE@", htmlEscaped(item->id));
                    writePage(*held, page, "text/html; charset=utf-8", playPolicy(mainOrigin));
                });
        });

    content.route(
        QStringLiteral("/ruffle/<arg>"), QHttpServerRequest::Method::Get,
        [tls = !m_services.options.insecureHttp](const QString& name,
                                                 const QHttpServerRequest& request,
                                                 QHttpServerResponder&& responder) {
            // Fetched by the play page, whose origin is opaque ("null"): readable to it
            // only with Access-Control-Allow-Origin.
            if (name == kPlayScriptName) {
                QHttpServerResponse script(QByteArrayLiteral("text/javascript; charset=utf-8"),
                                           RuffleConfigScript("/ruffle/", "null") + kPlayScript);
                script.addHeaders(SecurityHeaders::common(tls));
                script.setHeader("Cache-Control", "public, max-age=86400");
                script.setHeader("Access-Control-Allow-Origin", "*");
                script.write(std::move(responder));
                return;
            }
            const QString folder = ruffleFolder();
            // Ruffle's files all lie in its one folder: nothing else is served.
            const QString path = QDir(folder).filePath(name);
            if (folder.isEmpty() || name.contains(u'/') || name.contains(u'\\') ||
                name.startsWith(u'.') || !QFileInfo(path).isFile()) {
                ErrorReply(Status::NotFound, QStringLiteral("服务器上没有这个Flash播放器文件"))
                    .write(std::move(responder));
                return;
            }
            FilePump::send(
                std::move(responder), request, path, MimeTypeFor(name),
                {{"Cache-Control", "public, max-age=86400"}, {"Access-Control-Allow-Origin", "*"}});
        });
}
