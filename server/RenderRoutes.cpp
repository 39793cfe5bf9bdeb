/*
 * Answers the browser's requests for an item's page count, page pictures, thumbnail, text and
 * frame address. addRoutes() first makes the page cache, the drawing threads and the sender of
 * answers, then registers the routes on main. Their work goes through onItem, which checks the
 * login, looks the item up on the worker pool and turns a failed lookup into an error reply. Work
 * that draws then moves on to the drawing threads. The handlers hold a plain pointer to this
 * object, so it must live as long as the servers may call them.
 */
#include "server/RenderRoutes.h"

#include "courseware/viewers/TextFileContent.h"
#include "server/ContentLinks.h"
#include "server/ContentOrigin.h"
#include "server/ItemLookup.h"
#include "server/JsonReply.h"
#include "server/KindView.h"
#include "server/LateAnswer.h"
#include "server/PageImages.h"
#include "server/RequestAuth.h"
#include "server/ServerServices.h"
#include "server/WorkerPool.h"
#include "storage/DatabaseConnection.h"

#include <QFileInfo>
#include <QHttpServer>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThreadPool>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using Status = QHttpServerResponse::StatusCode;

// Threads that draw pages and wait for LibreOffice: most of a conversion's time is waiting.
constexpr int kDrawingThreads = 16;

// What the cache of the page pictures may hold before its oldest pictures go.
constexpr qint64 kPageCacheBytes = 1024LL * 1024 * 1024;

const QString kNotLoggedIn = QStringLiteral("请先登录");
const QString kNoSuchItem = QStringLiteral("积件库中没有这个积件");

// The item a request names, as the worker pool found it.
struct Found
{
    std::optional<ItemRow> item;
    bool connected = true; // false: the database did not answer
};

// Keeps a database that does not answer apart from an unknown id: both leave the item empty, but
// the first becomes a 503 and the second a 404.
Found findItem(const LibraryContext& library, const QString& id)
{
    if (!library.db || !library.db->isOpen()) {
        return Found{std::nullopt, false};
    }
    return Found{FindItem(library, id), true};
}

// Why there is nothing to do for what was found, if so.
std::optional<QHttpServerResponse> refusalOf(const Found& found)
{
    // Has to be asked first, since the item is empty in this case as well and would be reported as
    // unknown.
    if (!found.connected) {
        return ErrorReply(Status::ServiceUnavailable,
                          QStringLiteral("无法连接积件库的数据库,请稍后再试或告知管理员"));
    }
    if (!found.item) {
        return ErrorReply(Status::NotFound, kNoSuchItem);
    }
    // The library records the item, but a size below 0 says that its stored file is not there.
    if (found.item->size < 0) {
        return ErrorReply(Status::NotFound, QStringLiteral("附件库中不存在原文件"));
    }
    return std::nullopt;
}

// A picture that may change with its item: the browser keeps it but asks again each time,
// and an unchanged one costs a 304.
QHttpServerResponse jpegReply(const QByteArray& jpeg, const QByteArray& etag)
{
    QHttpServerResponse response(QByteArrayLiteral("image/jpeg"), jpeg);
    response.setHeader("Cache-Control", "private, no-cache");
    response.setHeader("ETag", etag);
    return response;
}

// Repeats the caching headers of the full answer, so the browser goes on keeping its copy under
// the same tag and the same rule.
QHttpServerResponse notModified(const QByteArray& etag)
{
    QHttpServerResponse response(Status::NotModified);
    response.setHeader("Cache-Control", "private, no-cache");
    response.setHeader("ETag", etag);
    return response;
}

// The version of the item's file a picture of it is of, with what tells the pictures apart.
QByteArray etagOf(const QString& path, const QByteArray& what)
{
    const QFileInfo file(path);
    // Base 36 keeps the numbers short: a time of 36 ms, a size of 1295 and what "3w1120" give
    // "10-zz-3w1120". The quotes belong to the tag, as the browser sends them back in
    // If-None-Match and the routes compare the whole value.
    return '"' + QByteArray::number(file.lastModified().toMSecsSinceEpoch(), 36) + '-' +
           QByteArray::number(file.size(), 36) + '-' + what + '"';
}

// "3.jpg": 3; 0 for anything else.
int pageNumberOf(const QString& name)
{
    // "0.jpg", "03.jpg" and "3.png" do not match. At most six digits are taken, so the largest
    // number, 999999, fits an int and toInt() cannot overflow.
    static const QRegularExpression page(QStringLiteral("^([1-9][0-9]{0,5})\\.jpg$"));
    const QRegularExpressionMatch match = page.match(name);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace

RenderRoutes::RenderRoutes() = default;
RenderRoutes::~RenderRoutes() = default;

void RenderRoutes::addRoutes(QHttpServer& main, QHttpServer& content, ServerServices& s)
{
    // Only the address is kept, so s has to outlive the routes. The members made below must exist
    // before a handler runs, as the handlers use them unchecked.
    m_services = &s;
    m_pages = std::make_unique<PageImages>(s.options.stateFolder, kPageCacheBytes);
    m_content = std::make_unique<ContentOrigin>(s);
    m_content->addRoutes(content);

    m_drawing = std::make_unique<QThreadPool>();
    m_drawing->setMaxThreadCount(kDrawingThreads);

    m_answers = std::make_unique<LateAnswer>(s.options);
    // The continuation of a lookup runs in the thread this object belongs to, the one that calls
    // addRoutes(), and not on a pool thread.
    m_answerContext = std::make_unique<QObject>();

    // Every route here: the user, the item found in the worker pool, then the work on it. A
    // picture is drawn on the drawing threads, so that a conversion LibreOffice takes its time
    // over never holds up the searches and lists of everybody else.
    const auto onItem = [this](const QString& id, const QHttpServerRequest& request,
                               QHttpServerResponder&& responder, bool drawing,
                               std::function<QHttpServerResponse(const ItemRow&)> work) {
        // Checked before anything is queued, so a request without a login costs no lookup.
        if (!m_services->auth->user(request)) {
            m_answers->send(std::move(responder), ErrorReply(Status::Unauthorized, kNotLoggedIn));
            return;
        }
        // Each answer is a future of QtConcurrent itself: a context continuation attached to a
        // continuation's future crashes Qt 6.4 (QFutureInterfaceBase::reportStarted) under load.
        if (!drawing) {
            // Lookup and work are one job here, and sendLater() gets the future of that job. The
            // work occupies a thread of the worker pool until it is done, so only short work
            // should pass drawing as false.
            m_answers->sendLater(std::move(responder),
                                 m_services->pool->run<QHttpServerResponse>(
                                     [id, work = std::move(work)](const LibraryContext& library) {
                                         const Found found = findItem(library, id);
                                         if (auto refused = refusalOf(found)) {
                                             return std::move(*refused);
                                         }
                                         return work(*found.item);
                                     }));
            return;
        }
        // Has to be taken before the next line moves the responder away. The QPointer turns null
        // when the socket is deleted, so it can be tested later.
        const QPointer<QTcpSocket> socket = responder.socket();
        // A responder can be moved but not copied, and what a lambda captures is const inside it.
        // Through the shared pointer the continuation can still move the responder out.
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        m_services->pool
            ->run<Found>([id](const LibraryContext& library) { return findItem(library, id); })
            .then(m_answerContext.get(), [this, held, socket,
                                          work = std::move(work)](const Found& found) {
                // The client may have closed the connection while the lookup waited its turn. Once
                // the drawing has started it runs to its end.
                if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
                    return; // the client has gone: nothing to draw for it
                }
                if (auto refused = refusalOf(found)) {
                    m_answers->send(std::move(*held), std::move(*refused));
                    return;
                }
                // The drawing is started inside the continuation rather than chained to it, so
                // sendLater() gets a future that QtConcurrent made. The item is copied into the
                // job, because found belongs to the continuation and may be gone when a drawing
                // thread takes the job up.
                m_answers->sendLater(std::move(*held),
                                     QtConcurrent::run(m_drawing.get(), [work, item = *found.item] {
                                         return work(item);
                                     }));
            });
    };

    main.route(QStringLiteral("/api/items/<arg>/pages"), QHttpServerRequest::Method::Get,
               [this, onItem](const QString& id, const QHttpServerRequest& request,
                              QHttpServerResponder&& responder) {
                   // Counts as drawing although no picture is made: an office document has no page
                   // count before it is converted. The requests for its pages then find the PDF in
                   // the version folder.
                   onItem(id, request, std::move(responder), true, [this](const ItemRow& item) {
                       const auto pages = m_pages->pages(item.id, item.path);
                       if (!pages) {
                           // A file of a kind that has pages but cannot be read or converted is a
                           // 422; a kind without pages is a 404.
                           return ErrorReply(PageImages::hasPages(item.path)
                                                 ? Status::UnprocessableEntity
                                                 : Status::NotFound,
                                             pages.error());
                       }
                       return JsonReply({{QStringLiteral("count"), pages->count},
                                         {QStringLiteral("width"), pages->width},
                                         {QStringLiteral("height"), pages->height}});
                   });
               });

    main.route(
        QStringLiteral("/api/items/<arg>/pages/<arg>"), QHttpServerRequest::Method::Get,
        [this, onItem](const QString& id, const QString& name, const QHttpServerRequest& request,
                       QHttpServerResponder&& responder) {
            const int n = pageNumberOf(name);
            // Answered without a lookup, since no item can have a page of this name.
            if (n < 1) {
                m_answers->send(std::move(responder),
                                ErrorReply(Status::NotFound, QStringLiteral("没有这一页")));
                return;
            }
            // Rounded before the tag is made, so that w=1000 and w=1100 both become 1120 and share
            // one tag and one kept picture. A missing or unreadable w counts as 0 and gives the
            // smallest width, 320.
            const int width =
                PageImages::drawnWidth(request.query().queryItemValue(QStringLiteral("w")).toInt());
            // Read now, because the request is only there during this call and the work runs later
            // on another thread.
            const QByteArray asked = request.value("If-None-Match");
            onItem(
                id, request, std::move(responder), true,
                [this, n, width, asked](const ItemRow& item) {
                    const QByteArray etag =
                        etagOf(item.path, QByteArray::number(n) + 'w' + QByteArray::number(width));
                    // Compared before the cache is touched: an unchanged page costs a look at the
                    // file's time and size, with no conversion and no drawing. A header that lists
                    // several tags does not match and gets the full picture.
                    if (asked == etag) {
                        return notModified(etag);
                    }
                    bool noSuchPage = false;
                    const auto page = m_pages->page(item.id, item.path, n, width, &noSuchPage);
                    if (!page) {
                        // A page past the end is a 404, like an item without pages; the 422 is
                        // left for a document that should have drawn but did not.
                        const bool drawable = PageImages::hasPages(item.path) && !noSuchPage;
                        return ErrorReply(drawable ? Status::UnprocessableEntity : Status::NotFound,
                                          page.error());
                    }
                    return jpegReply(page->jpeg, etag);
                });
        });

    main.route(QStringLiteral("/api/items/<arg>/thumbnail.jpg"), QHttpServerRequest::Method::Get,
               [this, onItem](const QString& id, const QHttpServerRequest& request,
                              QHttpServerResponder&& responder) {
                   const QByteArray asked = request.value("If-None-Match");
                   onItem(id, request, std::move(responder), true,
                          [this, asked](const ItemRow& item) {
                              // The tag ends in "t" where a page's ends in its number and width,
                              // so the two never match for the same file.
                              const QByteArray etag = etagOf(item.path, "t");
                              if (asked == etag) {
                                  return notModified(etag);
                              }
                              const auto picture = m_pages->thumbnail(item.id, item.path);
                              if (!picture) {
                                  // A kind without a thumbnail and a file that cannot be read are
                                  // both a 404 here, unlike in the page routes; the message tells
                                  // them apart.
                                  return ErrorReply(Status::NotFound, picture.error());
                              }
                              return jpegReply(picture->jpeg, etag);
                          });
               });

    main.route(QStringLiteral("/api/items/<arg>/text"), QHttpServerRequest::Method::Get,
               [onItem](const QString& id, const QHttpServerRequest& request,
                        QHttpServerResponder&& responder) {
                   onItem(id, request, std::move(responder), false, [](const ItemRow& item) {
                       if (KindViewOf(item.path) != QLatin1String("text")) {
                           return ErrorReply(Status::NotFound,
                                             QStringLiteral("这个积件不是文本文件"));
                       }
                       // UTF-8 when the file is, else GB18030, as the desktop's text viewer.
                       const TextFileContent text = ReadTextFile(item.path);
                       if (!text.problem.isEmpty()) {
                           return ErrorReply(Status::UnprocessableEntity, text.problem);
                       }
                       // The text is already decoded, so the reply is UTF-8 whatever encoding the
                       // file is in.
                       QHttpServerResponse response(QByteArrayLiteral("text/plain; charset=utf-8"),
                                                    text.text.toUtf8());
                       response.setHeader("Cache-Control", "private, no-cache");
                       if (text.cut) {
                           // Only the beginning: the page says so and offers the download.
                           response.setHeader("X-Kelvastra-Text-Cut", "1");
                       }
                       return response;
                   });
               });

    main.route(
        QStringLiteral("/api/items/<arg>/frame"), QHttpServerRequest::Method::Get,
        [this, onItem](const QString& id, const QHttpServerRequest& request,
                       QHttpServerResponder&& responder) {
            // Taken from the request while it is still there. The link is made for the host name
            // the browser itself used.
            const QString host = ContentOrigin::hostOf(request.value("Host"));
            onItem(id, request, std::move(responder), false, [this, host](const ItemRow& item) {
                const QString kind = KindViewOf(item.path);
                QString file;
                if (kind == QLatin1String("html")) {
                    // A web page is opened in the frame directly; a Flash item is opened through
                    // the name kPlayName under the same item id.
                    file = item.id;
                } else if (kind == QLatin1String("flash")) {
                    file = ContentOrigin::kPlayName;
                } else {
                    return ErrorReply(Status::NotFound,
                                      QStringLiteral("只有网页和Flash动画在框架中显示"));
                }
                // The reply holds only the address for the frame and nothing of the item's
                // content.
                return JsonReply(
                    {{QStringLiteral("url"), m_services->links->link(item.id, file, host)}});
            });
        });
}
