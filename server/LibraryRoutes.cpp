#include "server/LibraryRoutes.h"

#include "library/ContentHitLine.h"
#include "library/ItemOperations.h"
#include "library/LibraryQueries.h"
#include "server/CoursewareSets.h"
#include "server/DownloadRules.h"
#include "server/FilePump.h"
#include "server/ItemJson.h"
#include "server/ItemLookup.h"
#include "server/ItemPage.h"
#include "server/JsonReply.h"
#include "server/KindView.h"
#include "server/LateAnswer.h"
#include "server/ListRequest.h"
#include "server/MimeTable.h"
#include "server/RequestAuth.h"
#include "server/SecurityHeaders.h"
#include "server/ServerServices.h"
#include "server/WorkerPool.h"
#include "storage/ContentTable.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"

#include <QDir>
#include <QHttpServer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

using Status = QHttpServerResponse::StatusCode;
using Reply = QFuture<QHttpServerResponse>;

const QString kNotLoggedIn = QStringLiteral("请先登录");
const QString kNoSuchItem = QStringLiteral("积件库中没有这个积件");
const QString kNotAllowedNow =
    QStringLiteral("请求未通过安全校验(登录已过期或页面来源不符),请刷新页面后重试");

Reply ready(QHttpServerResponse&& response)
{
    return QtFuture::makeReadyFuture(std::move(response));
}

// The database's own words go to the server's log, never to the browser.
QHttpServerResponse databaseFailed(const LibraryContext& library, const QString& what)
{
    qWarning("%s: %s", qPrintable(what),
             qPrintable(library.db ? library.db->lastError() : QStringLiteral("no connection")));
    return ErrorReply(Status::InternalServerError,
                      what + QStringLiteral("失败:积件库的数据库没有应答,请稍后再试"));
}

bool connected(const LibraryContext& library)
{
    return library.db && library.db->isOpen() && !library.attachmentFolder.isEmpty();
}

QHttpServerResponse notConnected()
{
    return ErrorReply(Status::ServiceUnavailable,
                      QStringLiteral("无法连接积件库的数据库,请稍后再试或告知管理员"));
}

// The library as the request's user works on it.
LibraryContext asUser(const LibraryContext& library, const ServerUser& user)
{
    LibraryContext mine = library;
    mine.userName = user.name;
    mine.userLevel = QString::number(user.level);
    return mine;
}

bool mayDeleteItems(const ServerUser& user)
{
    return user.level == Schema::LevelSuperAdmin || user.level == Schema::LevelTeacher;
}

QJsonObject pageJson(const ItemPage& page, const PageRequest& asked, const QJsonArray& rows)
{
    return {{QStringLiteral("total"), double(page.total)},
            {QStringLiteral("offset"), double(asked.offset)},
            {QStringLiteral("rows"), rows}};
}

QString folderText(const QVariant& value)
{
    return value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray())
                                                   : value.toString();
}

QJsonObject setSummary(const CoursewareSets::Set& set)
{
    return {{QStringLiteral("name"), set.name},
            {QStringLiteral("kind"), set.kind},
            {QStringLiteral("title"), set.title},
            {QStringLiteral("count"), int(set.items.size())},
            {QStringLiteral("changed"), set.changed}};
}

QHttpServerResponse setFailure(const CoursewareSets::Outcome& outcome, Status refusedStatus)
{
    if (outcome.result == CoursewareSets::Outcome::Refused) {
        return ErrorReply(refusedStatus, outcome.error);
    }
    qWarning("%s", qPrintable(outcome.error));
    return ErrorReply(Status::InternalServerError, outcome.error);
}

} // namespace

LibraryRoutes::LibraryRoutes() = default;
LibraryRoutes::~LibraryRoutes() = default;

void LibraryRoutes::addRoutes(QHttpServer& main, QHttpServer& /*content*/, ServerServices& s)
{
    m_services = &s;
    m_sets = std::make_unique<CoursewareSets>(
        QDir(s.options.stateFolder).filePath(QStringLiteral("sets")));
    m_context = std::make_unique<QObject>();
    m_answers = std::make_unique<LateAnswer>(s.options);
    addListRoutes(main);
    addItemRoutes(main);
    addSetRoutes(main);
}

void LibraryRoutes::send(QHttpServerResponder&& responder, QHttpServerResponse&& response) const
{
    m_answers->send(std::move(responder), std::move(response));
}

void LibraryRoutes::sendLater(QHttpServerResponder&& responder,
                              QFuture<QHttpServerResponse>&& answer) const
{
    m_answers->sendLater(std::move(responder), std::move(answer));
}

void LibraryRoutes::route(QHttpServer& server, const QString& path,
                          QHttpServerRequest::Method method, const Handler& handler)
{
    server.route(
        path, method,
        [this, handler](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            sendLater(std::move(responder), handler(request));
        });
}

void LibraryRoutes::route(QHttpServer& server, const QString& path,
                          QHttpServerRequest::Method method, const ItemHandler& handler)
{
    server.route(path, method,
                 [this, handler](const QString& arg, const QHttpServerRequest& request,
                                 QHttpServerResponder&& responder) {
                     sendLater(std::move(responder), handler(arg, request));
                 });
}

void LibraryRoutes::addListRoutes(QHttpServer& main)
{
    route(main, QStringLiteral("/api/search"), QHttpServerRequest::Method::Get,
          [this](const QHttpServerRequest& request) -> Reply {
              const std::optional<ServerUser> user = m_services->auth->user(request);
              if (!user) {
                  return ready(ErrorReply(Status::Unauthorized, kNotLoggedIn));
              }
              QString error;
              const std::optional<SearchRequest> asked =
                  ParseSearchRequest(request.query(), &error);
              if (!asked) {
                  return ready(ErrorReply(Status::BadRequest, error));
              }
              return m_services->pool->run<QHttpServerResponse>([s = *asked](
                                                                    const LibraryContext& library) {
                  if (!connected(library)) {
                      return notConnected();
                  }
                  DatabaseConnection& db = library.database();
                  const ItemQuery q =
                      FindQuery(db, s.condition, s.content, s.kindText, s.exercisesOnly);
                  const std::optional<ItemPage> page =
                      ReadItemPage(library, q, s.page.offset, s.page.limit);
                  if (!page) {
                      return databaseFailed(library, QStringLiteral("查找积件"));
                  }
                  QJsonArray rows;
                  for (const ItemRow& item : page->rows) {
                      QJsonObject row = ItemJson(item);
                      if (s.byContent) {
                          // The line around the first match, as the find window's
                          // tool tip shows it.
                          const QString text = ContentTable::textOf(db, item.id);
                          if (!text.isEmpty()) {
                              row.insert(QStringLiteral("hit"), ContentHitLine(text, s.content));
                          }
                      }
                      rows.append(row);
                  }
                  return JsonReply(pageJson(*page, s.page, rows));
              });
          });

    route(main, QStringLiteral("/api/browse"), QHttpServerRequest::Method::Get,
          [this](const QHttpServerRequest& request) -> Reply {
              const std::optional<ServerUser> user = m_services->auth->user(request);
              if (!user) {
                  return ready(ErrorReply(Status::Unauthorized, kNotLoggedIn));
              }
              QString error;
              const std::optional<BrowseRequest> asked =
                  ParseBrowseRequest(request.query(), &error);
              if (!asked) {
                  return ready(ErrorReply(Status::BadRequest, error));
              }
              return m_services->pool->run<QHttpServerResponse>(
                  [b = *asked](const LibraryContext& library) {
                      if (!connected(library)) {
                          return notConnected();
                      }
                      DatabaseConnection& db = library.database();
                      if (!b.folderGiven) {
                          const ItemQuery q = FolderListQuery(db, b.choice);
                          QJsonArray folders;
                          const bool read = db.ReadRows(q.sql, q.params, [&](const QSqlQuery& row) {
                              folders.append(folderText(row.value(0)));
                          });
                          if (!read) {
                              return databaseFailed(library, QStringLiteral("读取文件夹列表"));
                          }
                          return JsonReply({{QStringLiteral("folders"), folders}});
                      }
                      const ItemQuery q =
                          FolderItemsQuery(db.dialect(), b.choice, b.folder, b.allFolders);
                      const std::optional<ItemPage> page =
                          ReadItemPage(library, q, b.page.offset, b.page.limit);
                      if (!page) {
                          return databaseFailed(library, QStringLiteral("读取文件夹的积件"));
                      }
                      QJsonArray rows;
                      for (const ItemRow& item : page->rows) {
                          rows.append(ItemJson(item));
                      }
                      return JsonReply(pageJson(*page, b.page, rows));
                  });
          });
}

void LibraryRoutes::addItemRoutes(QHttpServer& main)
{
    route(main, QStringLiteral("/api/items/<arg>"), QHttpServerRequest::Method::Get,
          [this](const QString& id, const QHttpServerRequest& request) -> Reply {
              if (!m_services->auth->user(request)) {
                  return ready(ErrorReply(Status::Unauthorized, kNotLoggedIn));
              }
              return m_services->pool->run<QHttpServerResponse>(
                  [id](const LibraryContext& library) {
                      if (!connected(library)) {
                          return notConnected();
                      }
                      const std::optional<ItemRow> item = FindItem(library, id);
                      if (!item) {
                          return ErrorReply(Status::NotFound, kNoSuchItem);
                      }
                      QJsonObject o = ItemJson(*item);
                      o.insert(QStringLiteral("kindView"),
                               item->size >= 0 ? KindViewOf(item->path) : QStringLiteral("other"));
                      return JsonReply(o);
                  });
          });

    main.route(
        QStringLiteral("/api/items/<arg>/file"), QHttpServerRequest::Method::Get,
        [this](const QString& id, const QHttpServerRequest& request,
               QHttpServerResponder&& responder) {
            const std::optional<ServerUser> user = m_services->auth->user(request);
            if (!user) {
                send(std::move(responder), ErrorReply(Status::Unauthorized, kNotLoggedIn));
                return;
            }
            const bool download =
                request.query().queryItemValue(QStringLiteral("download")) == u"1";
            const QByteArray range = request.value("Range");
            const bool student = user->level == Schema::LevelStudent;
            // The answer goes out on this thread once the worker has found the item.
            auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
            const QPointer<QTcpSocket> socket = held->socket();
            m_services->pool
                ->run<std::optional<ItemRow>>(
                    [id](const LibraryContext& library) -> std::optional<ItemRow> {
                        return connected(library) ? FindItem(library, id) : std::nullopt;
                    })
                .then(m_context.get(), [this, held, socket, download, range,
                                        student](const std::optional<ItemRow>& item) {
                    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
                        return;
                    }
                    if (!item) {
                        send(std::move(*held), ErrorReply(Status::NotFound, kNoSuchItem));
                        return;
                    }
                    if (student && (IsProgramName(item->name) || IsProgramName(item->id))) {
                        send(std::move(*held),
                             ErrorReply(Status::Forbidden,
                                        QStringLiteral("程序文件只供教师下载,学生不能打开或下载")));
                        return;
                    }
                    if (item->size < 0) {
                        send(std::move(*held),
                             ErrorReply(Status::NotFound, QStringLiteral("附件库中不存在原文件")));
                        return;
                    }
                    // Shown on the main origin, the file runs nothing: the pump gives every
                    // file without a policy of its own one that forbids it. Pages and movies
                    // are shown through the content origin.
                    const QByteArray type = MimeTypeFor(item->name);
                    if (download) {
                        FilePump::send(std::move(*held), item->path, range, type,
                                       {{"Content-Disposition", AttachmentDisposition(item->name)},
                                        {"Cache-Control", "private, no-cache"}});
                    } else {
                        FilePump::send(std::move(*held), item->path, range, type,
                                       {{"Cache-Control", "private, no-cache"}});
                    }
                });
        });

    route(main, QStringLiteral("/api/items/<arg>"), QHttpServerRequest::Method::Delete,
          [this](const QString& id, const QHttpServerRequest& request) -> Reply {
              const std::optional<ServerUser> user = m_services->auth->user(request);
              if (!user) {
                  return ready(ErrorReply(Status::Unauthorized, kNotLoggedIn));
              }
              if (!m_services->auth->mayChange(request)) {
                  return ready(ErrorReply(Status::Forbidden, kNotAllowedNow));
              }
              if (!mayDeleteItems(*user)) {
                  return ready(
                      ErrorReply(Status::Forbidden, QStringLiteral("学生只能查看积件,不能删除")));
              }
              return m_services->pool->run<QHttpServerResponse>(
                  [id, user = *user](const LibraryContext& shared) {
                      if (!connected(shared)) {
                          return notConnected();
                      }
                      const LibraryContext library = asUser(shared, user);
                      if (!MayDelete(library)) {
                          return ErrorReply(Status::Forbidden,
                                            QStringLiteral("学生只能查看积件,不能删除"));
                      }
                      const std::optional<ItemRow> item = FindItem(library, id);
                      if (!item) {
                          return ErrorReply(Status::NotFound, kNoSuchItem);
                      }
                      const ItemRemoval removal = RemoveItem(library, item->id);
                      if (!removal.rowsDeleted) {
                          return databaseFailed(library, QStringLiteral("删除积件"));
                      }
                      QJsonObject done{{QStringLiteral("deleted"), item->id}};
                      if (removal.file.result == StoredFileRelease::Failed) {
                          // The item is gone from the library; its file is left for
                          // the administrator to remove, and the teacher is told.
                          qWarning("%s: %s", qPrintable(removal.file.path),
                                   qPrintable(removal.file.error));
                          done.insert(QStringLiteral("warning"),
                                      QStringLiteral("积件已从库中删除,但无法删除存储文件"));
                      }
                      return JsonReply(done);
                  });
          });
}

void LibraryRoutes::addSetRoutes(QHttpServer& main)
{
    route(main, QStringLiteral("/api/sets"), QHttpServerRequest::Method::Get,
          [this](const QHttpServerRequest& request) -> Reply {
              const std::optional<ServerUser> user = m_services->auth->user(request);
              if (!user) {
                  return ready(ErrorReply(Status::Unauthorized, kNotLoggedIn));
              }
              return m_services->pool->run<QHttpServerResponse>(
                  [sets = m_sets.get(), name = user->name](const LibraryContext&) {
                      QString error;
                      const auto list = sets->list(name, &error);
                      if (!list) {
                          qWarning("%s", qPrintable(error));
                          return ErrorReply(Status::InternalServerError, error);
                      }
                      QJsonArray out;
                      for (const CoursewareSets::Set& set : *list) {
                          out.append(setSummary(set));
                      }
                      return JsonReply({{QStringLiteral("sets"), out}});
                  });
          });

    route(
        main, QStringLiteral("/api/sets/<arg>"), QHttpServerRequest::Method::Get,
        [this](const QString& name, const QHttpServerRequest& request) -> Reply {
            const std::optional<ServerUser> user = m_services->auth->user(request);
            if (!user) {
                return ready(ErrorReply(Status::Unauthorized, kNotLoggedIn));
            }
            return m_services->pool->run<QHttpServerResponse>(
                [sets = m_sets.get(), name, userName = user->name](const LibraryContext& library) {
                    QString error;
                    const auto list = sets->list(userName, &error);
                    if (!list) {
                        qWarning("%s", qPrintable(error));
                        return ErrorReply(Status::InternalServerError, error);
                    }
                    const auto set = std::find_if(list->begin(), list->end(),
                                                  [&](const auto& s) { return s.name == name; });
                    if (set == list->end()) {
                        return ErrorReply(Status::NotFound,
                                          QStringLiteral("没有名为“%1”的课件集").arg(name));
                    }
                    if (!connected(library)) {
                        return notConnected();
                    }
                    // Each item as the library has it now; one that has gone is listed as
                    // missing, so that the teacher sees what the set has lost.
                    QJsonArray items;
                    for (const QString& id : set->items) {
                        const std::optional<ItemRow> item = FindItem(library, id);
                        items.append(item ? ItemJson(*item)
                                          : QJsonObject{{QStringLiteral("id"), id},
                                                        {QStringLiteral("missing"), true}});
                    }
                    QJsonObject o = setSummary(*set);
                    o.insert(QStringLiteral("items"), items);
                    return JsonReply(o);
                });
        });

    route(main, QStringLiteral("/api/sets/<arg>"), QHttpServerRequest::Method::Put,
          [this](const QString& name, const QHttpServerRequest& request) -> Reply {
              const std::optional<ServerUser> user = m_services->auth->user(request);
              if (!user) {
                  return ready(ErrorReply(Status::Unauthorized, kNotLoggedIn));
              }
              if (!m_services->auth->mayChange(request)) {
                  return ready(ErrorReply(Status::Forbidden, kNotAllowedNow));
              }
              QJsonParseError parse;
              const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &parse);
              const QJsonObject body = doc.object();
              const QJsonValue items = body.value(QStringLiteral("items"));
              if (parse.error != QJsonParseError::NoError || !doc.isObject() || !items.isArray()) {
                  return ready(ErrorReply(Status::BadRequest,
                                          QStringLiteral("课件集的内容不是有效的 JSON,"
                                                         "应为 {kind, title, items:[积件标识]}")));
              }
              CoursewareSets::Set set;
              set.name = name;
              set.kind = body.value(QStringLiteral("kind")).toString();
              set.title = body.value(QStringLiteral("title")).toString();
              for (const QJsonValue& item : items.toArray()) {
                  if (!item.isString()) {
                      return ready(ErrorReply(Status::BadRequest,
                                              QStringLiteral("课件集的积件标识应是文字")));
                  }
                  set.items << item.toString();
              }
              if (const QString why = CoursewareSets::refusalOf(set); !why.isEmpty()) {
                  return ready(ErrorReply(Status::BadRequest, why));
              }
              return m_services->pool->run<QHttpServerResponse>(
                  [sets = m_sets.get(), set, userName = user->name](const LibraryContext&) {
                      const CoursewareSets::Outcome saved = sets->put(userName, set);
                      if (saved.result != CoursewareSets::Outcome::Done) {
                          return setFailure(saved, Status::BadRequest);
                      }
                      return JsonReply({{QStringLiteral("saved"), set.name}});
                  });
          });

    route(main, QStringLiteral("/api/sets/<arg>"), QHttpServerRequest::Method::Delete,
          [this](const QString& name, const QHttpServerRequest& request) -> Reply {
              const std::optional<ServerUser> user = m_services->auth->user(request);
              if (!user) {
                  return ready(ErrorReply(Status::Unauthorized, kNotLoggedIn));
              }
              if (!m_services->auth->mayChange(request)) {
                  return ready(ErrorReply(Status::Forbidden, kNotAllowedNow));
              }
              return m_services->pool->run<QHttpServerResponse>(
                  [sets = m_sets.get(), name, userName = user->name](const LibraryContext&) {
                      const CoursewareSets::Outcome removed = sets->remove(userName, name);
                      if (removed.result != CoursewareSets::Outcome::Done) {
                          return setFailure(removed, Status::NotFound);
                      }
                      return JsonReply({{QStringLiteral("deleted"), name}});
                  });
          });
}
