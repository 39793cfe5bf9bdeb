/*
 * Takes a file from a page in chunks and imports it into the library. A POST begins an upload,
 * PUTs append at an offset, DELETE cancels, and the finish POST imports the collected part. Each
 * handler first passes uploaderRefusal() and checks what it can of the input; all but DELETE then
 * leave the work to the worker pool. The UploadStore, shared by the handlers and the hourly sweep,
 * carries the state from one request to the next. If a name is taken, finish may answer with a
 * question, and the page calls finish again with its choice.
 */
#include "server/UploadRoutes.h"

#include "courseware/content/BackgroundContentReader.h"
#include "library/ImportFile.h"
#include "server/JsonBodyRefusal.h"
#include "server/JsonReply.h"
#include "server/LateAnswer.h"
#include "server/LevelRefusal.h"
#include "server/LibraryAsUser.h"
#include "server/ServerServices.h"
#include "server/SessionRefusal.h"
#include "server/UploadStore.h"
#include "server/WorkerPool.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryContext.h"
#include "storage/Schema.h"

#include <QDir>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using Status = QHttpServerResponder::StatusCode;
using Reply = LateAnswer::Reply;

// The folder recorded for an upload whose page names none.
const QString kWebFolder = QStringLiteral("网页上传");

// TooLarge becomes 413, Busy 429 and NoSpace 507. The switch has no default, so that a compiler
// can point out a refusal added later without a case; Failed leaves the switch and ends as 500.
Status statusOf(UploadStore::Refusal why)
{
    switch (why) {
    case UploadStore::Refusal::None:
        return Status::Ok;
    case UploadStore::Refusal::Invalid:
        return Status::BadRequest;
    case UploadStore::Refusal::NotFound:
        return Status::NotFound;
    case UploadStore::Refusal::TooLarge:
        return Status::PayloadTooLarge;
    case UploadStore::Refusal::Conflict:
        return Status::Conflict;
    case UploadStore::Refusal::Busy:
        return Status::TooManyRequests;
    case UploadStore::Refusal::NoSpace:
        return Status::InsufficientStorage;
    case UploadStore::Refusal::Failed:
        break;
    }
    return Status::InternalServerError;
}

// A refusal with where the upload stands, so that the page can go on from there.
QHttpServerResponse refusal(const UploadStore::Answer& a)
{
    QJsonObject body{{QStringLiteral("error"), a.message}};
    // Without an id the answer speaks of no upload, and the page gets the message alone, not a
    // misleading 0 of 0.
    if (!a.info.id.isEmpty()) {
        body.insert(QStringLiteral("received"), a.info.received);
        body.insert(QStringLiteral("size"), a.info.size);
    }
    return JsonReply(body, statusOf(a.refusal));
}

// Who may upload: a logged-in teacher or super administrator, with a request that may change
// anything (its session's token, from the main origin); with body, a request whose body is a
// JSON object. The answer refusing anybody else, or none with who (and body) filled.
std::optional<QHttpServerResponse> uploaderRefusal(const RequestAuth& auth,
                                                   const QHttpServerRequest& request,
                                                   ServerUser& who, QJsonObject* body = nullptr)
{
    // The order matters: LevelRefusal() reads the level that SessionRefusal() has just put into
    // who, and the body is parsed last, only for somebody who may upload. A refusal by level or
    // body therefore leaves who filled.
    if (auto refused = SessionRefusal(auth, request, Asks::Change, who)) {
        return refused;
    }
    if (auto refused = LevelRefusal(who, Schema::LevelTeacher,
                                    QStringLiteral("只有教师和超级管理员才能上传积件"))) {
        return refused;
    }
    return body ? JsonBodyRefusal(request, *body) : std::nullopt;
}

// A size as JSON gives it (a double): one beyond any disk stays too large, never wraps.
qint64 sizeOf(const QJsonValue& value)
{
    // A missing size, or one that is not a number, becomes -1, as does any negative one.
    const double size = value.toDouble(-1);
    if (size < 0) {
        return -1;
    }
    // The cap comes before the cast because converting a double outside the range of qint64 is
    // undefined. 1536.0 gives 1536, 1e20 gives 1e15.
    return size > 1e15 ? qint64(1e15) : qint64(size);
}

// The folder the page names, as the desktop records the folder a file came from.
std::optional<QString> recordedFolder(const QString& given)
{
    const QString folder = given.trimmed();
    if (folder.isEmpty()) {
        return kWebFolder;
    }
    // Trimming has already removed tabs and line breaks at the ends, so this finds control
    // characters left inside the name. The limit of 1024 counts UTF-16 units, not bytes.
    const bool control = std::any_of(folder.begin(), folder.end(),
                                     [](QChar c) { return c.unicode() < 0x20 || c == u'\x7f'; });
    if (control || folder.size() > 1024) {
        return std::nullopt;
    }
    return folder;
}

// How a finish decides a duplicate, from what the page sent; the question when it is to be
// asked of the teacher.
struct DuplicateChoice
{
    QString mode; // "ask", "overwrite" or "rename"
    QString newName;
    // Shared because the resolver is a copy handed to the import: the question it stores must
    // reach the DuplicateChoice that the finish route still holds. Copies of a DuplicateChoice
    // share this one slot too.
    std::shared_ptr<std::optional<DuplicateQuestion>> asked =
        std::make_shared<std::optional<DuplicateQuestion>>();

    DuplicateResolver resolver() const
    {
        // Only round 1 uses the page's choice. With "rename" to a name that is taken as well,
        // round 1 answers Rename, and round 2 stores the question and answers Skip, so the page is
        // asked with round 2. In mode "ask" round 1 already does that.
        return [mode = mode, newName = newName, asked = asked](const DuplicateQuestion& q) {
            // A new name that is taken too is asked about again, as the desktop does.
            if (mode == QLatin1String("overwrite") && q.round == 1) {
                return DuplicateAnswer{DuplicateAnswer::Overwrite, {}};
            }
            if (mode == QLatin1String("rename") && q.round == 1) {
                return DuplicateAnswer{DuplicateAnswer::Rename, newName};
            }
            *asked = q;
            return DuplicateAnswer{DuplicateAnswer::Skip, {}};
        };
    }
};

// Shares its 409 with a Conflict from refusal(); the "duplicate" object is what lets the page tell
// the question from a plain refusal.
QHttpServerResponse duplicateQuestion(const DuplicateQuestion& q)
{
    const QJsonObject duplicate{{QStringLiteral("fileName"), q.fileName},
                                {QStringLiteral("sourceName"), q.sourceName},
                                {QStringLiteral("extension"), q.extension},
                                {QStringLiteral("round"), q.round}};
    return JsonReply({{QStringLiteral("error"), QStringLiteral("库里已经有同名文件 ") + q.fileName +
                                                    QStringLiteral(" 是否覆盖原文件 ?")},
                      {QStringLiteral("duplicate"), duplicate}},
                     Status::Conflict);
}

} // namespace

UploadRoutes::UploadRoutes() = default;

// Defined here because the unique_ptr members need their complete types to delete what they hold,
// and this file includes them.
UploadRoutes::~UploadRoutes() = default;

// Must run once options and pool are set, as both are read right away. The handlers keep a pointer
// to s, which therefore has to outlive the routes.
void UploadRoutes::addRoutes(QHttpServer& main, QHttpServer& content, ServerServices& s)
{
    Q_UNUSED(content);
    m_answers = std::make_unique<LateAnswer>(s.options);
    UploadLimits limits;
    limits.uploadBytes = s.options.uploadLimitBytes;
    // Room for two unfinished files of the largest size: the default limit of 2 GiB allows 4 GiB
    // per user.
    limits.unfinishedBytesPerUser = 2 * s.options.uploadLimitBytes;
    // absolutePath() ends an ordinary folder without a slash, so one is added; the store and the
    // reader get the same string.
    QString attachments = QDir(s.options.attachments).absolutePath() + u'/';
    m_store = std::make_shared<UploadStore>(
        QDir(s.options.stateFolder).filePath(QStringLiteral("uploads")), attachments, limits);
    // Parts of a server that ended while pages sent them: nobody can finish them now.
    m_store->removeLeftovers();
    m_sweep = std::make_unique<QTimer>();
    m_sweep->setInterval(60 * 60 * 1000);
    // The slot holds its own shared_ptr, so the store lives at least as long as the timer's
    // connection. The interval of 3600000 ms is one hour.
    QObject::connect(m_sweep.get(), &QTimer::timeout,
                     [store = m_store] { store->removeAbandoned(); });
    m_sweep->start();

    // The texts of the new items, read as the desktop's reader reads those of its imports.
    m_textsDb = std::make_unique<DatabaseConnection>(s.options.library);
    // A library that does not open only means no reader here; the routes are added all the same.
    if (m_textsDb->isOpen()) {
        m_texts = std::make_unique<BackgroundContentReader>(*m_textsDb, attachments);
    }

    // The session keeping may be installed after these routes: it is asked for at each request.
    ServerServices* services = &s;
    // The pool pointer is copied now, unlike auth, which the handlers read through services at
    // each request. Setting another pool later would not reach these routes.
    WorkerPool* pool = s.pool;
    const std::shared_ptr<UploadStore> store = m_store;

    m_answers->route(
        main, QStringLiteral("/api/uploads"), QHttpServerRequest::Method::Post,
        [services, pool, store](const QHttpServerRequest& request) -> Reply {
            ServerUser user;
            QJsonObject body;
            if (auto refused = uploaderRefusal(*services->auth, request, user, &body)) {
                return LateAnswer::ready(std::move(*refused));
            }
            const QString name = body.value(QStringLiteral("name")).toString();
            const qint64 size = sizeOf(body.value(QStringLiteral("size")));
            // A missing or non-integer kind goes on as -1, and begin() has the say on it.
            const int kind = body.value(QStringLiteral("kind")).toInt(-1);
            const QString title = body.value(QStringLiteral("title")).toString();
            // The job captures copies of the values, never the request, because it may still be
            // running after this handler has returned.
            return pool->run<QHttpServerResponse>(
                [store, user, name, size, kind, title](const LibraryContext&) {
                    const UploadStore::Answer a = store->begin(user.name, name, size, kind, title);
                    if (!a.ok()) {
                        return refusal(a);
                    }
                    // The page learns here how large its chunks may be and the id that the later
                    // requests carry in their path.
                    return JsonReply({{QStringLiteral("upload"), a.info.id},
                                      {QStringLiteral("chunk"), store->limits().chunkBytes},
                                      {QStringLiteral("received"), 0},
                                      {QStringLiteral("title"), a.info.title}},
                                     Status::Created);
                });
        });

    m_answers->route(
        main, QStringLiteral("/api/uploads/<arg>"), QHttpServerRequest::Method::Put,
        [services, pool, store](const QString& id, const QHttpServerRequest& request) -> Reply {
            ServerUser user;
            if (auto refused = uploaderRefusal(*services->auth, request, user)) {
                return LateAnswer::ready(std::move(*refused));
            }
            bool ok = false;
            // ok turns false for a missing offset, for text such as "abc" and for a number too
            // large for qint64. Without the test below those would all pass as offset 0. How the
            // offset fits the upload is left to append().
            const qint64 offset =
                QUrlQuery(request.url()).queryItemValue(QStringLiteral("offset")).toLongLong(&ok);
            if (!ok) {
                return LateAnswer::ready(ErrorReply(
                    Status::BadRequest, QStringLiteral("上传的一块没有给出它的位置(offset)")));
            }
            // Shared, not copied: the body stays the request's until the chunk is written.
            return pool->run<QHttpServerResponse>([store, id, name = user.name, offset,
                                                   data = request.body()](const LibraryContext&) {
                const UploadStore::Answer a = store->append(id, name, offset, data);
                if (!a.ok()) {
                    return refusal(a);
                }
                return JsonReply({{QStringLiteral("received"), a.info.received},
                                  {QStringLiteral("size"), a.info.size}});
            });
        });

    m_answers->route(
        main, QStringLiteral("/api/uploads/<arg>"), QHttpServerRequest::Method::Delete,
        [services, store](const QString& id, const QHttpServerRequest& request) -> Reply {
            ServerUser user;
            if (auto refused = uploaderRefusal(*services->auth, request, user)) {
                return LateAnswer::ready(std::move(*refused));
            }
            // Answered at once on the handler's own thread, with no pool job, unlike the other
            // routes.
            const UploadStore::Answer a = store->cancel(id, user.name);
            return LateAnswer::ready(a.ok() ? JsonReply({}) : refusal(a));
        });

    m_answers->route(
        main, QStringLiteral("/api/uploads/<arg>/finish"), QHttpServerRequest::Method::Post,
        [services, pool, store](const QString& id, const QHttpServerRequest& request) -> Reply {
            ServerUser user;
            QJsonObject body;
            if (auto refused = uploaderRefusal(*services->auth, request, user, &body)) {
                return LateAnswer::ready(std::move(*refused));
            }
            // Folder, mode and new name are checked before the pool is involved, so a bad value is
            // answered with 400 while the upload is still unclaimed and can be finished by a
            // corrected request.
            const std::optional<QString> folder =
                recordedFolder(body.value(QStringLiteral("folder")).toString());
            if (!folder) {
                return LateAnswer::ready(
                    ErrorReply(Status::BadRequest, QStringLiteral("上传给出的文件夹名不能用")));
            }
            DuplicateChoice choice;
            // Only an absent or non-string value falls back to "ask"; an empty string is a value
            // of its own and is refused below.
            choice.mode = body.value(QStringLiteral("duplicate")).toString(QStringLiteral("ask"));
            choice.newName = body.value(QStringLiteral("newName")).toString().trimmed();
            if (choice.mode != QLatin1String("ask") && choice.mode != QLatin1String("overwrite") &&
                choice.mode != QLatin1String("rename")) {
                return LateAnswer::ready(
                    ErrorReply(Status::BadRequest,
                               QStringLiteral("duplicate 只能是 ask、overwrite 或 rename")));
            }
            // newName counts only in mode "rename"; the other modes ignore whatever the page sent.
            // It has been trimmed, so a name of blanks is caught as empty.
            if (choice.mode == QLatin1String("rename") &&
                (choice.newName.isEmpty() || !IsUsableNewName(choice.newName) ||
                 !UploadStore::nameProblem(choice.newName).isEmpty())) {
                return LateAnswer::ready(ErrorReply(
                    Status::BadRequest,
                    QStringLiteral("文件名中不能含有“/”或“\\”,也不能是“..”,请重新输入!")));
            }
            return pool->run<QHttpServerResponse>([store, id, user, folder = *folder,
                                                   choice](const LibraryContext& pooled) {
                // The claim comes before partPath() is read for the import. A refused claim
                // returns without finished(); after a granted one, finished() must be reached, so
                // put no return between the two.
                const UploadStore::Answer a = store->claimForImport(id, user.name);
                if (!a.ok()) {
                    return refusal(a);
                }
                const LibraryContext library = LibraryAsUser(pooled, user);
                // The part's path says where the bytes are, while ImportedAs carries the name and
                // folder the page gave. The resolver may fill choice.asked during this call.
                const ImportOutcome out =
                    ImportFileAsEx(library, store->partPath(id), ImportedAs{a.info.name, folder},
                                   a.info.kind, a.info.title, choice.resolver());
                // Only Recorded counts as success. A duplicate put back to the teacher is reported
                // as false, just like a failure.
                store->finished(id, out.result == ImportOutcome::Recorded);
                if (out.result == ImportOutcome::Recorded) {
                    return JsonReply({{QStringLiteral("id"), out.storedName}});
                }
                // Both conditions are needed: asked is dereferenced below, and it may hold a
                // question even when the import ended in some other way.
                if (out.result == ImportOutcome::Declined && choice.asked->has_value()) {
                    return duplicateQuestion(**choice.asked);
                }
                // The teacher knows the file by its name, not by the server's part.
                QString why = out.error;
                // The error text may hold the path with the platform's separators, so it is
                // searched for in that form. A message like "cannot read /srv/uploads/p1" becomes
                // "cannot read a.pdf".
                why.replace(QDir::toNativeSeparators(store->partPath(id)), a.info.name);
                // Both arguments go into one arg() call, which fills them in a single pass, so a
                // "%2" within the file name is left as it is.
                return ErrorReply(Status::InternalServerError,
                                  QStringLiteral("无法导入“%1”:%2").arg(a.info.name, why));
            });
        });
}
