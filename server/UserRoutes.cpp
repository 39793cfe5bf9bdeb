/*
 * Answers HTTP requests about users and the usage-time log by running UserAccounts calls on worker
 * threads. Each handler first has refusal() check session and level, then reads what it needs from
 * the request and gives onWorker() a job with its own copies. A refusal found before that comes
 * back as a ready future and takes no worker. Deleting a user or changing a password also closes
 * sessions, but only once the database call has succeeded. addRoutes() must run before any
 * handler, since it sets the services they share.
 */
#include "server/UserRoutes.h"

#include "server/AuthTexts.h"
#include "server/JsonBodyRefusal.h"
#include "server/JsonReply.h"
#include "server/LateAnswer.h"
#include "server/LevelRefusal.h"
#include "server/ServerServices.h"
#include "server/SessionStore.h"
#include "server/UsageRecorder.h"
#include "server/UserAccounts.h"
#include "server/WorkerPool.h"
#include "storage/LibraryContext.h"
#include "storage/Schema.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>

namespace {

using Status = QHttpServerResponse::StatusCode;

const QString kCannotReadUsers = QStringLiteral("无法读取用户表,请稍后再试。");
const QString kCannotReadUsage = QStringLiteral("无法读取使用时间记录,请稍后再试。");

// done is the body of a success only; a refusal sends the outcome's message instead, under the
// status that fits its problem: a name already taken is a Conflict and gives 409.
QHttpServerResponse answer(const UserAccounts::Outcome& outcome, QJsonObject done = {})
{
    switch (outcome.problem) {
    case UserAccounts::Problem::None:
        return JsonReply(done);
    case UserAccounts::Problem::BadInput:
        return ErrorReply(Status::BadRequest, outcome.message);
    case UserAccounts::Problem::NotFound:
        return ErrorReply(Status::NotFound, outcome.message);
    case UserAccounts::Problem::Conflict:
        return ErrorReply(Status::Conflict, outcome.message);
    case UserAccounts::Problem::Failed:
        // Failed leaves the switch for the 500 below, which also catches a value outside the
        // enumerators. Without a default case the compiler can warn about a new Problem not
        // handled here.
        break;
    }
    return ErrorReply(Status::InternalServerError, outcome.message);
}

// The level of a request's body: a number 1 to 3, or the level's name; 0 when it is neither.
int levelOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double n = value.toDouble();
        // A number must be whole and have a level text in Schema: 2 stays 2, while 2.5 differs
        // from int(2.5) = 2 and becomes 0.
        return n == int(n) && !Schema::levelText(int(n)).isEmpty() ? int(n) : 0;
    }
    return Schema::levelFromText(value.toString());
}

// An invalid time gives an empty string, so the row keeps its field in the reply. The text names
// no time zone.
QString dateText(const QDateTime& when)
{
    return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

} // namespace

UserRoutes::UserRoutes(SessionStore& sessions, const LateAnswer& answers)
    : m_sessions(sessions), m_answers(answers)
{
}

QFuture<QHttpServerResponse>
UserRoutes::onWorker(std::function<QHttpServerResponse(const LibraryContext&)> work)
{
    // The job may start after the handler has returned, so it must not hold references to the
    // request or to the handler's locals.
    return m_services->pool->run<QHttpServerResponse>(std::move(work));
}

void UserRoutes::addRoutes(QHttpServer& main, ServerServices& services)
{
    // refusal() and onWorker() dereference m_services, which is null until here, so it is set
    // before the first route exists. Only the address is kept: services must outlive the routes,
    // and so must this object, which the handlers capture.
    m_services = &services;
    using Method = QHttpServerRequest::Method;
    m_answers.route(main, QStringLiteral("/api/users"), Method::Get,
                    [this](const QHttpServerRequest& request) { return listUsers(request); });
    m_answers.route(main, QStringLiteral("/api/users"), Method::Post,
                    [this](const QHttpServerRequest& request) { return addUser(request); });
    m_answers.route(main, QStringLiteral("/api/users/<arg>/password"), Method::Put,
                    [this](const QString& name, const QHttpServerRequest& request) {
                        return setPassword(name, request);
                    });
    m_answers.route(main, QStringLiteral("/api/users/<arg>"), Method::Delete,
                    [this](const QString& name, const QHttpServerRequest& request) {
                        return removeUser(name, request);
                    });
    m_answers.route(main, QStringLiteral("/api/usage-log"), Method::Get,
                    [this](const QHttpServerRequest& request) { return listUsage(request); });
    m_answers.route(main, QStringLiteral("/api/usage-log"), Method::Delete,
                    [this](const QHttpServerRequest& request) { return clearUsage(request); });
}

std::optional<QHttpServerResponse> UserRoutes::refusal(const QHttpServerRequest& request, Asks asks,
                                                       int weakest, ServerUser& who) const
{
    if (auto refused = SessionRefusal(*m_services->auth, request, asks, who)) {
        return refused;
    }
    // LevelRefusal judges the level in who, which SessionRefusal has to fill first.
    return LevelRefusal(who, weakest, kSuperAdminOnly);
}

QFuture<QHttpServerResponse> UserRoutes::listUsers(const QHttpServerRequest& request)
{
    ServerUser who;
    if (auto refused = refusal(request, Asks::Look, Schema::LevelSuperAdmin, who)) {
        return LateAnswer::ready(std::move(*refused));
    }
    return onWorker([](const LibraryContext& library) {
        const auto accounts = UserAccounts(library.database()).list();
        // nullopt means the table could not be read; an empty list is a valid result and gives an
        // empty users array.
        if (!accounts) {
            return ErrorReply(Status::InternalServerError, kCannotReadUsers);
        }
        QJsonArray users;
        for (const UserAccounts::Account& a : *accounts) {
            users.append(
                QJsonObject{{QStringLiteral("name"), a.name}, {QStringLiteral("level"), a.level}});
        }
        return JsonReply(QJsonObject{{QStringLiteral("users"), users}});
    });
}

QFuture<QHttpServerResponse> UserRoutes::addUser(const QHttpServerRequest& request)
{
    ServerUser who;
    if (auto refused = refusal(request, Asks::Change, Schema::LevelSuperAdmin, who)) {
        return LateAnswer::ready(std::move(*refused));
    }
    QJsonObject body;
    if (auto refused = JsonBodyRefusal(request, body)) {
        return LateAnswer::ready(std::move(*refused));
    }
    // A missing or non-text name or password becomes an empty string here, and an unknown level
    // becomes 0. This route does not refuse them itself: they go on to add(), whose outcome
    // decides the reply.
    const QString name = body.value(QStringLiteral("name")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    const int level = levelOf(body.value(QStringLiteral("level")));
    return onWorker([name, password, level](const LibraryContext& library) {
        return answer(
            UserAccounts(library.database()).add(name, password, level),
            QJsonObject{{QStringLiteral("user"), QJsonObject{{QStringLiteral("name"), name},
                                                             {QStringLiteral("level"), level}}}});
    });
}

QFuture<QHttpServerResponse> UserRoutes::setPassword(const QString& name,
                                                     const QHttpServerRequest& request)
{
    ServerUser who;
    // Only LevelStudent is asked, because users may change their own password; the name check
    // below holds back the rest.
    if (auto refused = refusal(request, Asks::Change, Schema::LevelStudent, who)) {
        return LateAnswer::ready(std::move(*refused));
    }
    // As in the user window: a super administrator sets anybody's password, everyone else
    // only the own.
    if (who.level != Schema::LevelSuperAdmin && name.compare(who.name, Qt::CaseInsensitive) != 0) {
        return LateAnswer::ready(ErrorReply(Status::Forbidden, kSuperAdminOnly));
    }
    QJsonObject body;
    if (auto refused = JsonBodyRefusal(request, body)) {
        return LateAnswer::ready(std::move(*refused));
    }
    // toString() would turn a missing or non-text password into an empty one, and the change could
    // then set a blank password nobody asked for. An empty string that was really sent passes here
    // and is left to the account rules.
    if (!body.value(QStringLiteral("password")).isString()) {
        return LateAnswer::ready(ErrorReply(Status::BadRequest, kUnreadableRequest));
    }
    const QString password = body.value(QStringLiteral("password")).toString();
    // who ends with the handler, so its session id is copied into keep. this is captured for
    // m_sessions, which the job uses on the worker thread.
    return onWorker([this, name, password, keep = who.sessionId](const LibraryContext& library) {
        const UserAccounts::Outcome outcome =
            UserAccounts(library.database()).setPassword(name, password);
        if (outcome) {
            // Whoever knew the old password is logged out; the one who changed it stays.
            UsageRecorder::write(library, m_sessions.closeUser(name, keep));
        }
        return answer(outcome);
    });
}

QFuture<QHttpServerResponse> UserRoutes::removeUser(const QString& name,
                                                    const QHttpServerRequest& request)
{
    ServerUser who;
    if (auto refused = refusal(request, Asks::Change, Schema::LevelSuperAdmin, who)) {
        return LateAnswer::ready(std::move(*refused));
    }
    return onWorker([this, name](const LibraryContext& library) {
        const UserAccounts::Outcome outcome = UserAccounts(library.database()).remove(name);
        // Sessions are closed only after the deletion succeeded: a refused one, such as that of
        // the last super administrator, leaves the user logged in.
        if (outcome) {
            UsageRecorder::write(library, m_sessions.closeUser(name));
        }
        return answer(outcome);
    });
}

QFuture<QHttpServerResponse> UserRoutes::listUsage(const QHttpServerRequest& request)
{
    ServerUser who;
    if (auto refused = refusal(request, Asks::Look, Schema::LevelSuperAdmin, who)) {
        return LateAnswer::ready(std::move(*refused));
    }
    const QUrlQuery query = request.query();
    bool ok = false;
    // Missing or unreadable numbers fall back to 0 and 500 instead of an error, and others are
    // pulled into range: offset -5 becomes 0, limit 0 becomes 1 and limit 9000 becomes 5000. ok is
    // reused for limit, so offset has to be settled first.
    int offset = query.queryItemValue(QStringLiteral("offset")).toInt(&ok);
    offset = ok ? qMax(0, offset) : 0;
    int limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    limit = ok ? qBound(1, limit, 5000) : 500;
    return onWorker([offset, limit](const LibraryContext& library) {
        const auto page = UserAccounts(library.database()).usage(offset, limit);
        if (!page) {
            return ErrorReply(Status::InternalServerError, kCannotReadUsage);
        }
        QJsonArray rows;
        for (const UserAccounts::UsageRow& r : page->rows) {
            rows.append(QJsonObject{{QStringLiteral("login"), dateText(r.login)},
                                    {QStringLiteral("leave"), dateText(r.leave)},
                                    {QStringLiteral("minutes"), r.minutes},
                                    {QStringLiteral("user"), r.userName}});
        }
        // total comes from the page, not from the number of rows sent, since limit may cut those
        // short.
        return JsonReply(
            QJsonObject{{QStringLiteral("total"), page->total}, {QStringLiteral("rows"), rows}});
    });
}

QFuture<QHttpServerResponse> UserRoutes::clearUsage(const QHttpServerRequest& request)
{
    ServerUser who;
    if (auto refused = refusal(request, Asks::Change, Schema::LevelSuperAdmin, who)) {
        return LateAnswer::ready(std::move(*refused));
    }
    return onWorker([](const LibraryContext& library) {
        // With no second argument to answer(), a success replies with an empty JSON object.
        return answer(UserAccounts(library.database()).clearUsage());
    });
}
