/*
 * Answers login, logout and session requests and hands sessions that end to the usage recorder.
 * addRoutes() has to run before any handler, since it builds the session store, the request check
 * and the answer helper they use. A login passes its cheap refusals on the calling thread, and
 * only then do the password check and the opening of the session run on a login worker. Logout
 * closes the session at once and leaves the usage row to the general pool, while the session query
 * is answered directly.
 */
#include "server/AuthRoutes.h"

#include "server/AuthTexts.h"
#include "server/JsonBodyRefusal.h"
#include "server/JsonReply.h"
#include "server/LateAnswer.h"
#include "server/ServerServices.h"
#include "server/SessionAuth.h"
#include "server/SessionRefusal.h"
#include "server/WorkerPool.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryContext.h"
#include "users/LoginCheck.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QJsonObject>
#include <QScopeGuard>

namespace {

using Status = QHttpServerResponse::StatusCode;

QJsonObject userObject(const QString& name, int level)
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("level"), level}};
}

} // namespace

AuthRoutes::AuthRoutes() : m_loginsWaiting(std::make_shared<std::atomic<int>>(0)) {}

AuthRoutes::~AuthRoutes()
{
    // The server stopping ends every session, as the desktop's exit ends its run: each writes
    // its row, ended at its last request.
    if (m_sessions) {
        m_usage.record(m_sessions->takeAll()).waitForFinished();
    }
}

void AuthRoutes::addRoutes(QHttpServer& main, QHttpServer&, ServerServices& services)
{
    m_services = &services;
    m_answers = std::make_unique<LateAnswer>(services.options);
    // Set before SessionAuth is built, whose origin check takes it. Over plain HTTP the cookie
    // must go without Secure, or browsers would not send it back.
    m_secureCookie = !services.options.insecureHttp;
    m_sessions = std::make_unique<SessionStore>(services.options.sessionHours);
    m_auth = std::make_unique<SessionAuth>(
        *m_sessions, OriginCheck(m_secureCookie, services.options.mainOrigin()));
    // A plain pointer to an object owned here: it is valid only as long as this AuthRoutes lives.
    services.auth = m_auth.get();
    m_usage.setPool(services.pool);
    m_users = std::make_unique<UserRoutes>(*m_sessions, *m_answers);

    using Method = QHttpServerRequest::Method;
    m_answers->route(main, QStringLiteral("/api/login"), Method::Post,
                     [this](const QHttpServerRequest& request) { return login(request); });
    m_answers->route(main, QStringLiteral("/api/logout"), Method::Post,
                     [this](const QHttpServerRequest& request) { return logout(request); });
    main.route(QStringLiteral("/api/session"), Method::Get,
               [this](const QHttpServerRequest& request) { return session(request); });
    m_users->addRoutes(main, services);

    m_sweep.setInterval(kSweepMilliseconds);
    QObject::connect(&m_sweep, &QTimer::timeout, [this] { endExpiredSessions(); });
    m_sweep.start();
}

QFuture<bool> AuthRoutes::endExpiredSessions()
{
    // The timer drops the returned future; other callers can wait on it for the recording.
    return m_usage.record(m_sessions->takeExpired());
}

QByteArray AuthRoutes::cookie(const QString& id, qint64 maxAge) const
{
    // For id "abc" and maxAge 3600 the part after the name reads "=abc; Path=/; Max-Age=3600;
    // HttpOnly; SameSite=Strict". An empty id with maxAge 0 makes the browser drop the cookie.
    // HttpOnly keeps the id from page scripts.
    QByteArray value = QByteArray(SessionAuth::kCookieName) + '=' + id.toLatin1() +
                       "; Path=/; Max-Age=" + QByteArray::number(maxAge) +
                       "; HttpOnly; SameSite=Strict";
    if (m_secureCookie) {
        value += "; Secure";
    }
    return value;
}

QFuture<QHttpServerResponse> AuthRoutes::login(const QHttpServerRequest& request)
{
    // A foreign page must not log the browser into an account of its choosing either.
    if (!m_auth->fromOwnPage(request)) {
        return LateAnswer::ready(ErrorReply(Status::Forbidden, kForeignRequest));
    }
    QJsonObject body;
    if (auto refused = JsonBodyRefusal(request, body)) {
        return LateAnswer::ready(std::move(*refused));
    }
    // A missing or non-text field becomes an empty string and goes through the check like any
    // other value.
    const QString name = body.value(QStringLiteral("name")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    const QHostAddress from = request.remoteAddress();

    // fetch_add gives the count before this login: 32 places are taken by those that see 0 to 31,
    // and the next sees 32, gives its place back and is refused.
    if (m_loginsWaiting->fetch_add(1) >= kMaxLoginsWaiting) {
        m_loginsWaiting->fetch_sub(1);
        return LateAnswer::ready(ErrorReply(Status::ServiceUnavailable, kLoginBusy));
    }
    // Each begin() that lets a try through is settled below by one of abandon(), fail() or
    // succeed(); a refused one only gives back its waiting place.
    if (!m_throttle.begin(from)) {
        m_loginsWaiting->fetch_sub(1);
        return LateAnswer::ready(ErrorReply(Status::TooManyRequests, kLoginThrottled));
    }
    // Everything after the check happens on the login worker too: the throttle and the
    // sessions take care of their own locking.
    return m_services->pool->runLogin<QHttpServerResponse>(
        [this, from, name, password](const LibraryContext& library) {
            // Frees the waiting place on whichever return the worker takes.
            const auto done = qScopeGuard([this] { m_loginsWaiting->fetch_sub(1); });
            if (!library.db || !library.db->isOpen()) {
                // An unreachable library says nothing about the password, so the try is not
                // counted as wrong.
                m_throttle.abandon(from);
                return ErrorReply(Status::ServiceUnavailable, kLibraryUnreachable);
            }
            const LoginResult result = CheckLogin(*library.db, name, password);
            if (result.notALibrary) {
                m_throttle.abandon(from);
                return ErrorReply(Status::ServiceUnavailable, kNotALibrary);
            }
            if (!result.accepted) {
                const int left = m_throttle.fail(from);
                // The wrong try that uses up the last one is already answered as throttled; with
                // one left the answer is still Unauthorized and tells the number.
                if (left <= 0) {
                    return ErrorReply(Status::TooManyRequests, kLoginThrottled);
                }
                return ErrorReply(Status::Unauthorized, WrongLoginMessage(left));
            }
            m_throttle.succeed(from);
            const SessionStore::Session s = m_sessions->open(name, result.level);
            // The token for changes goes in the body, where the page can read it; the session id
            // goes only in the cookie.
            QHttpServerResponse reply =
                JsonReply(QJsonObject{{QStringLiteral("user"), userObject(s.userName, s.level)},
                                      {QStringLiteral("csrf"), s.csrfToken}});
            reply.addHeader("Set-Cookie", cookie(s.id, m_sessions->maxAgeSeconds()));
            return reply;
        });
}

QFuture<QHttpServerResponse> AuthRoutes::logout(const QHttpServerRequest& request)
{
    ServerUser who;
    if (auto refused = SessionRefusal(*m_auth, request, Asks::Change, who)) {
        return LateAnswer::ready(std::move(*refused));
    }
    QList<SessionStore::Session> ended;
    // The session may have ended since the check above; then the list stays empty and the browser
    // is still told to drop its cookie.
    if (auto s = m_sessions->close(SessionAuth::sessionIdOf(request))) {
        ended.append(*s);
    }
    // The answer waits for the usage row, so that a page that logs in again at once finds it.
    return m_services->pool->run<QHttpServerResponse>(
        [ended, gone = cookie(QString(), 0)](const LibraryContext& library) {
            // Written directly, as this already runs on a worker with the library at hand.
            UsageRecorder::write(library, ended);
            QHttpServerResponse reply = JsonReply(QJsonObject{});
            reply.addHeader("Set-Cookie", gone);
            return reply;
        });
}

QHttpServerResponse AuthRoutes::session(const QHttpServerRequest& request)
{
    const auto who = m_auth->user(request);
    if (!who) {
        return ErrorReply(Status::Unauthorized, kNotLoggedIn);
    }
    // Same shape as the login's answer, token included, so a reloaded page can go on making
    // changes without a new login.
    return JsonReply(QJsonObject{{QStringLiteral("user"), userObject(who->name, who->level)},
                                 {QStringLiteral("csrf"), who->csrfToken}});
}
