/*
 * Answers the JSON API for finding, browsing, showing and deleting items and for the users'
 * courseware sets. A handler added through userRoute() runs on the server's thread: it checks the
 * session and the request there, copies what it needs and gives the database or file work to the
 * worker pool. LateAnswer sends the result when the pool's future is done. The route for an item's
 * file keeps the responder itself, because FilePump writes the file through it. addRoutes() must
 * set m_services, m_sets and m_answers before it registers routes, since the handlers use them.
 */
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
#include "server/ItemRefusal.h"
#include "server/JsonBodyRefusal.h"
#include "server/JsonReply.h"
#include "server/KindView.h"
#include "server/LateAnswer.h"
#include "server/LevelRefusal.h"
#include "server/LibraryAsUser.h"
#include "server/LibraryRefusal.h"
#include "server/ListRequest.h"
#include "server/MimeTable.h"
#include "server/ServerServices.h"
#include "server/SessionRefusal.h"
#include "server/WorkerPool.h"
#include "storage/ContentTable.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"

#include <QDir>
#include <QHttpServer>
#include <QJsonArray>
#include <QSqlQuery>
#include <QUrlQuery>

namespace {

using Status = QHttpServerResponse::StatusCode;
using Reply = LateAnswer::Reply;

// The server's folders are nobody's business but the administrator's: the log names them.
const QString kSetsUnreadable =
    QStringLiteral("服务器上的课件集文件读写失败,请告知管理员(详情见服务器日志)");
// Given by the level check before the pool and by MayDelete() in the worker, so that both refusals
// read the same.
const QString kStudentsOnlyLook = QStringLiteral("学生只能查看积件,不能删除");

// The file of an item a worker has found for GET /api/items/{id}/file, or why not.
struct FileToSend
{
    // When this is set, item is not to be used: either no usable item was found, or a later check
    // turned the request down.
    std::optional<QHttpServerResponse> refused;
    ItemRow item;
};

// The database's own words go to the server's log, never to the browser.
QHttpServerResponse databaseFailed(const LibraryContext& library, const QString& what)
{
    // library.db can be null here, and the log then says "no connection". what is the beginning of
    // the browser's sentence: "查找积件" becomes "查找积件失败:…".
    qWarning("%s: %s", qPrintable(what),
             qPrintable(library.db ? library.db->lastError() : QStringLiteral("no connection")));
    return ErrorReply(Status::InternalServerError,
                      what + QStringLiteral("失败:积件库的数据库没有应答,请稍后再试"));
}

// offset repeats what was asked for, so the page can match an answer to its request even when rows
// is empty. The counts go out as doubles, the number type of JSON, which is exact for whole
// numbers up to 2^53.
QJsonObject pageJson(const ItemPage& page, const PageRequest& asked, const QJsonArray& rows)
{
    return {{QStringLiteral("total"), double(page.total)},
            {QStringLiteral("offset"), double(asked.offset)},
            {QStringLiteral("rows"), rows}};
}

// A column that arrives as raw bytes is read as UTF-8. A null column gives an empty text, so such
// a folder still gets an entry in the list.
QString folderText(const QVariant& value)
{
    return value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray())
                                                   : value.toString();
}

// Describes a set without its items: one with three ids shows count 3 but not the ids. The route
// for a single set adds them as "items".
QJsonObject setSummary(const CoursewareSets::Set& set)
{
    return {{QStringLiteral("name"), set.name},
            {QStringLiteral("kind"), set.kind},
            {QStringLiteral("title"), set.title},
            {QStringLiteral("count"), int(set.items.size())},
            {QStringLiteral("changed"), set.changed}};
}

// Only for an outcome that is not Done, which would be reported here as a failure. A refusal
// carries words meant for the user and takes the caller's status, 400 when saving and 404 when
// removing. Anything else is logged in full and answered with 500 and the general sentence.
QHttpServerResponse setFailure(const CoursewareSets::Outcome& outcome, Status refusedStatus)
{
    if (outcome.result == CoursewareSets::Outcome::Refused) {
        return ErrorReply(refusedStatus, outcome.error);
    }
    qWarning("%s", qPrintable(outcome.error));
    return ErrorReply(Status::InternalServerError, kSetsUnreadable);
}

} // namespace

LibraryRoutes::LibraryRoutes() = default;
LibraryRoutes::~LibraryRoutes() = default;

// Called once by the server's start, with services that must outlive this object.
void LibraryRoutes::addRoutes(QHttpServer& main, QHttpServer& /*content*/, ServerServices& s)
{
    // The pointer is kept rather than a copy of its members, so a session keeping exchanged later
    // is the one the next request is checked against.
    m_services = &s;
    m_sets = std::make_unique<CoursewareSets>(
        QDir(s.options.stateFolder).filePath(QStringLiteral("sets")));
    // userRoute() goes through m_answers, so it has to exist before the three calls below.
    m_answers = std::make_unique<LateAnswer>(s.options);
    addListRoutes(main);
    addItemRoutes(main);
    addSetRoutes(main);
}

// Puts the session check in front of a handler. SessionRefusal() either gives the answer to send
// back or lets the request through with user filled in, so handler runs only for an accepted
// request. asks says whether the route merely looks or changes something.
void LibraryRoutes::userRoute(QHttpServer& main, const QString& path,
                              QHttpServerRequest::Method method, Asks asks,
                              UserHandler handler) const
{
    m_answers->route(main, path, method,
                     [this, asks, handler = std::move(handler)](const QHttpServerRequest& request) {
                         ServerUser user;
                         if (auto refused =
                                 SessionRefusal(*m_services->auth, request, asks, user)) {
                             return LateAnswer::ready(std::move(*refused));
                         }
                         return handler(user, request);
                     });
}

// The same check for a path with "<arg>". The handler gets the argument first, then the user, then
// the request.
void LibraryRoutes::userRoute(QHttpServer& main, const QString& path,
                              QHttpServerRequest::Method method, Asks asks,
                              UserArgHandler handler) const
{
    m_answers->route(main, path, method,
                     [this, asks, handler = std::move(handler)](const QString& arg,
                                                                const QHttpServerRequest& request) {
                         ServerUser user;
                         if (auto refused =
                                 SessionRefusal(*m_services->auth, request, asks, user)) {
                             return LateAnswer::ready(std::move(*refused));
                         }
                         return handler(arg, user, request);
                     });
}

void LibraryRoutes::addListRoutes(QHttpServer& main)
{
    userRoute(
        main, QStringLiteral("/api/search"), QHttpServerRequest::Method::Get, Asks::Look,
        [this](const ServerUser&, const QHttpServerRequest& request) -> Reply {
            // The query is read here, on the server's thread, because the request no longer exists
            // when a worker takes the job. A query that cannot be understood costs no worker: it
            // is answered with 400 at once.
            QString error;
            const std::optional<SearchRequest> asked = ParseSearchRequest(request.query(), &error);
            if (!asked) {
                return LateAnswer::ready(ErrorReply(Status::BadRequest, error));
            }
            // The job holds its own copy of the parsed request, as asked is gone once this handler
            // returns.
            return m_services->pool->run<QHttpServerResponse>(
                [s = *asked](const LibraryContext& library) {
                    if (auto refused = LibraryRefusal(library)) {
                        return std::move(*refused);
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
                        // Reading an item's text takes one more call for each row of the page, so
                        // it is done only for a search by content.
                        if (s.byContent) {
                            // The line around the first match, as the find window's
                            // tool tip shows it.
                            const QString text = ContentTable::textOf(db, item.id);
                            // An item without stored text gets no "hit" key at all, rather than an
                            // empty one.
                            if (!text.isEmpty()) {
                                row.insert(QStringLiteral("hit"), ContentHitLine(text, s.content));
                            }
                        }
                        rows.append(row);
                    }
                    return JsonReply(pageJson(*page, s.page, rows));
                });
        });

    // One address with two kinds of answer: without a folder in the query it lists the folders of
    // the choice, with one it gives a page of that folder's items.
    userRoute(main, QStringLiteral("/api/browse"), QHttpServerRequest::Method::Get, Asks::Look,
              [this](const ServerUser&, const QHttpServerRequest& request) -> Reply {
                  QString error;
                  const std::optional<BrowseRequest> asked =
                      ParseBrowseRequest(request.query(), &error);
                  if (!asked) {
                      return LateAnswer::ready(ErrorReply(Status::BadRequest, error));
                  }
                  return m_services->pool->run<QHttpServerResponse>(
                      [b = *asked](const LibraryContext& library) {
                          if (auto refused = LibraryRefusal(library)) {
                              return std::move(*refused);
                          }
                          DatabaseConnection& db = library.database();
                          // The flag decides, not whether the folder text is empty, so an empty
                          // folder name can be told from none given.
                          if (!b.folderGiven) {
                              const ItemQuery q = FolderListQuery(db, b.choice);
                              QJsonArray folders;
                              const bool read =
                                  db.ReadRows(q.sql, q.params, [&](const QSqlQuery& row) {
                                      folders.append(folderText(row.value(0)));
                                  });
                              // When reading fails, the names collected so far are thrown away and
                              // 500 is sent, so the page does not take part of a list for the
                              // whole.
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
    userRoute(
        main, QStringLiteral("/api/items/<arg>"), QHttpServerRequest::Method::Get, Asks::Look,
        [this](const QString& id, const ServerUser&, const QHttpServerRequest&) -> Reply {
            return m_services->pool->run<QHttpServerResponse>([id](const LibraryContext& library) {
                ItemRow item;
                // ItemRefusal() either gives the error answer or fills item; nothing below may
                // read item before this test.
                if (auto refused = ItemRefusal(library, id, item)) {
                    return std::move(*refused);
                }
                QJsonObject o = ItemJson(item);
                // A size below 0 marks an item whose stored file is not there, which the file
                // route answers with 404. Such an item is "other" whatever its path ends in, so a
                // lost PDF is not announced as one. An empty file, size 0, keeps its kind.
                o.insert(QStringLiteral("kindView"),
                         item.size >= 0 ? KindViewOf(item.path) : QStringLiteral("other"));
                return JsonReply(o);
            });
        });

    // Registered on the server directly instead of through userRoute(), because the answer is not
    // a ready QHttpServerResponse: the responder goes on to FilePump. The session check that
    // userRoute() would make is therefore made here.
    main.route(
        QStringLiteral("/api/items/<arg>/file"), QHttpServerRequest::Method::Get,
        [this](const QString& id, const QHttpServerRequest& request,
               QHttpServerResponder&& responder) {
            ServerUser user;
            if (auto refused = SessionRefusal(*m_services->auth, request, Asks::Look, user)) {
                m_answers->send(std::move(responder), std::move(*refused));
                return;
            }
            // Only the exact value 1 asks for a download; "download=true" or a missing value shows
            // the file instead.
            const bool download =
                request.query().queryItemValue(QStringLiteral("download")) == u"1";
            // Range and the user's level are taken now, as neither request nor user can be reached
            // once this handler has returned.
            const QByteArray range = request.value("Range");
            const bool student = user.level == Schema::LevelStudent;
            QFuture<FileToSend> found =
                m_services->pool->run<FileToSend>([id, student](const LibraryContext& library) {
                    FileToSend file;
                    file.refused = ItemRefusal(library, id, file.item);
                    if (file.refused) {
                        return file;
                    }
                    // Name and id are both tested, so a program whose title does not look like one
                    // is still refused when its id does. The test comes before the one for a
                    // missing file: a student who asks for a lost program gets 403, not 404.
                    if (student && (IsProgramName(file.item.name) || IsProgramName(file.item.id))) {
                        file.refused =
                            ErrorReply(Status::Forbidden,
                                       QStringLiteral("程序文件只供教师下载,学生不能打开或下载"));
                    } else if (file.item.size < 0) {
                        file.refused =
                            ErrorReply(Status::NotFound, QStringLiteral("附件库中不存在原文件"));
                    }
                    return file;
                });
            // The file goes out from this thread once the worker has found the item.
            m_answers->whenDone<FileToSend>(
                std::move(responder), std::move(found),
                [this, download, range](QHttpServerResponder&& out, FileToSend&& file) {
                    // Sent through m_answers, not written directly, so that the refusal gets the
                    // security headers too.
                    if (file.refused) {
                        m_answers->send(std::move(out), std::move(*file.refused));
                        return;
                    }
                    // Shown on the main origin, the file runs nothing: the pump gives every
                    // file without a policy of its own one that forbids it. Pages and movies
                    // are shown through the content origin.
                    const ItemRow& item = file.item;
                    // The two branches differ only in Content-Disposition, which makes the browser
                    // save the file under the item's name. "private, no-cache" lets the browser
                    // keep a copy but makes it ask again before using it, and keeps shared proxies
                    // from storing one.
                    if (download) {
                        FilePump::send(std::move(out), item.path, range, MimeTypeFor(item.name),
                                       {{"Content-Disposition", AttachmentDisposition(item.name)},
                                        {"Cache-Control", "private, no-cache"}});
                    } else {
                        FilePump::send(std::move(out), item.path, range, MimeTypeFor(item.name),
                                       {{"Cache-Control", "private, no-cache"}});
                    }
                });
        });

    // Rights are checked twice: the level here, before any worker is used, and the desktop's rule
    // in the job.
    userRoute(
        main, QStringLiteral("/api/items/<arg>"), QHttpServerRequest::Method::Delete, Asks::Change,
        [this](const QString& id, const ServerUser& user, const QHttpServerRequest&) -> Reply {
            // With teacher as 2, a student's 3 is over the limit and is refused, as is a level of
            // 0, which lies below the super administrator's 1.
            if (auto low = LevelRefusal(user, Schema::LevelTeacher, kStudentsOnlyLook)) {
                return LateAnswer::ready(std::move(*low));
            }
            return m_services->pool->run<QHttpServerResponse>(
                [id, user](const LibraryContext& shared) {
                    // The worker's context names no user, and MayDelete() reads the level from it.
                    // From here on library, not shared, has to be used.
                    const LibraryContext library = LibraryAsUser(shared, user);
                    // The desktop's own rule, as its delete asks it.
                    if (!MayDelete(library)) {
                        return ErrorReply(Status::Forbidden, kStudentsOnlyLook);
                    }
                    ItemRow item;
                    if (auto refused = ItemRefusal(library, id, item)) {
                        return std::move(*refused);
                    }
                    // The rows and the stored file are reported separately. If the rows could not
                    // be deleted, the whole request fails with 500; if only the file is left over,
                    // the answer is still a success, with "warning" added.
                    const ItemRemoval removal = RemoveItem(library, item.id);
                    if (!removal.rowsDeleted) {
                        return databaseFailed(library, QStringLiteral("删除积件"));
                    }
                    QJsonObject done{{QStringLiteral("deleted"), item.id}};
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

// The jobs of these routes hold a plain pointer to m_sets, so the pool must have stopped before
// this object goes. Whose sets are read or changed is decided by the name in the session, not by
// anything in the request.
void LibraryRoutes::addSetRoutes(QHttpServer& main)
{
    userRoute(main, QStringLiteral("/api/sets"), QHttpServerRequest::Method::Get, Asks::Look,
              [this](const ServerUser& user, const QHttpServerRequest&) -> Reply {
                  // The library is not used, and there is no LibraryRefusal(): the list of sets
                  // can be read even while the database is away.
                  return m_services->pool->run<QHttpServerResponse>(
                      [sets = m_sets.get(), name = user.name](const LibraryContext&) {
                          QString error;
                          const auto list = sets->list(name, &error);
                          if (!list) {
                              qWarning("%s", qPrintable(error));
                              return ErrorReply(Status::InternalServerError, kSetsUnreadable);
                          }
                          QJsonArray out;
                          for (const CoursewareSets::Set& set : *list) {
                              out.append(setSummary(set));
                          }
                          return JsonReply({{QStringLiteral("sets"), out}});
                      });
              });

    userRoute(
        main, QStringLiteral("/api/sets/<arg>"), QHttpServerRequest::Method::Get, Asks::Look,
        [this](const QString& name, const ServerUser& user, const QHttpServerRequest&) -> Reply {
            return m_services->pool->run<QHttpServerResponse>(
                [sets = m_sets.get(), name, userName = user.name](const LibraryContext& library) {
                    QString error;
                    const auto list = sets->list(userName, &error);
                    if (!list) {
                        qWarning("%s", qPrintable(error));
                        return ErrorReply(Status::InternalServerError, kSetsUnreadable);
                    }
                    // Names are compared exactly, so upper and lower case count as different.
                    const auto set = std::find_if(list->begin(), list->end(),
                                                  [&](const auto& s) { return s.name == name; });
                    if (set == list->end()) {
                        return ErrorReply(Status::NotFound,
                                          QStringLiteral("没有名为“%1”的课件集").arg(name));
                    }
                    // Tested only after the set is found, because the database is needed just for
                    // the items. An unknown name thus gives 404 even when the database is away.
                    if (auto refused = LibraryRefusal(library)) {
                        return std::move(*refused);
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
                    // count comes from the stored ids, so it includes the missing ones: three ids
                    // with one item gone give count 3 and three entries in "items".
                    QJsonObject o = setSummary(*set);
                    o.insert(QStringLiteral("items"), items);
                    return JsonReply(o);
                });
        });

    // Saves a set under the name in the path; a "name" in the body is not read. The body is
    // checked in full before the job starts, as the request does not last until then.
    userRoute(
        main, QStringLiteral("/api/sets/<arg>"), QHttpServerRequest::Method::Put, Asks::Change,
        [this](const QString& name, const ServerUser& user,
               const QHttpServerRequest& request) -> Reply {
            QJsonObject body;
            if (auto refused = JsonBodyRefusal(request, body)) {
                return LateAnswer::ready(std::move(*refused));
            }
            const QJsonValue items = body.value(QStringLiteral("items"));
            // A body without "items" gives an undefined value, which is no array either and gets
            // the same 400.
            if (!items.isArray()) {
                return LateAnswer::ready(ErrorReply(
                    Status::BadRequest, QStringLiteral("课件集的内容不是有效的 JSON,"
                                                       "应为 {kind, title, items:[积件标识]}")));
            }
            CoursewareSets::Set set;
            set.name = name;
            // A missing kind or title, or one that is not text, becomes an empty string; whether
            // that is acceptable is left to refusalOf().
            set.kind = body.value(QStringLiteral("kind")).toString();
            set.title = body.value(QStringLiteral("title")).toString();
            // One bad entry turns down the whole set: ["a", 3] is answered with 400 and nothing is
            // saved. The order of the ids is kept. They are not looked up in the library here; a
            // set read back marks those it lacks as missing.
            for (const QJsonValue& item : items.toArray()) {
                if (!item.isString()) {
                    return LateAnswer::ready(
                        ErrorReply(Status::BadRequest, QStringLiteral("课件集的积件标识应是文字")));
                }
                set.items << item.toString();
            }
            // An empty text means there is no objection; otherwise it is the sentence shown to the
            // user.
            if (const QString why = CoursewareSets::refusalOf(set); !why.isEmpty()) {
                return LateAnswer::ready(ErrorReply(Status::BadRequest, why));
            }
            return m_services->pool->run<QHttpServerResponse>(
                [sets = m_sets.get(), set, userName = user.name](const LibraryContext&) {
                    const CoursewareSets::Outcome saved = sets->put(userName, set);
                    // Saving can still be refused after the check above, and that too is answered
                    // with 400; other failures become 500.
                    if (saved.result != CoursewareSets::Outcome::Done) {
                        return setFailure(saved, Status::BadRequest);
                    }
                    return JsonReply({{QStringLiteral("saved"), set.name}});
                });
        });

    userRoute(
        main, QStringLiteral("/api/sets/<arg>"), QHttpServerRequest::Method::Delete, Asks::Change,
        [this](const QString& name, const ServerUser& user, const QHttpServerRequest&) -> Reply {
            return m_services->pool->run<QHttpServerResponse>(
                [sets = m_sets.get(), name, userName = user.name](const LibraryContext&) {
                    const CoursewareSets::Outcome removed = sets->remove(userName, name);
                    // A refused removal is answered with 404, as there was no such set to remove,
                    // and a failure of the files with 500.
                    if (removed.result != CoursewareSets::Outcome::Done) {
                        return setFailure(removed, Status::NotFound);
                    }
                    return JsonReply({{QStringLiteral("deleted"), name}});
                });
        });
}
