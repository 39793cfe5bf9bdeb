#pragma once

// Logins and sessions of the server: POST /api/login checks the name and password against
// the library's users as the desktop's login does (on the two login workers, since a check
// takes tens of milliseconds and 64 MiB), and answers the session cookie and the session's
// token for changes; POST /api/logout ends the session, GET /api/session tells the page who
// is logged in. Wrong tries are counted per address (LoginThrottle), and only a bounded
// number of logins wait for the workers, so that a flood of them leaves the other routes
// and the memory alone. Every session that ends writes its usage-time row; a timer ends the
// sessions that have run out, and the server's end ends all. Also adds the user pages' routes
// (UserRoutes).

#include "server/LoginThrottle.h"
#include "server/RouteModule.h"
#include "server/SessionStore.h"
#include "server/UsageRecorder.h"
#include "server/UserRoutes.h"

#include <QFuture>
#include <QTimer>
#include <atomic>
#include <memory>

class LateAnswer;
class QHttpServerRequest;
class QHttpServerResponse;
class SessionAuth;

class AuthRoutes : public RouteModule
{
public:
    // Logins waiting for or running on the login workers at most; more are refused at once.
    static constexpr int kMaxLoginsWaiting = 32;
    // How often sessions that have run out are looked for.
    static constexpr int kSweepMilliseconds = 60 * 1000;

    AuthRoutes();
    ~AuthRoutes() override;

    void addRoutes(QHttpServer& main, QHttpServer& content, ServerServices& services) override;

    // Ends the sessions that have run out and writes their usage rows (the timer's work).
    QFuture<bool> endExpiredSessions();

private:
    QFuture<QHttpServerResponse> login(const QHttpServerRequest& request);
    QFuture<QHttpServerResponse> logout(const QHttpServerRequest& request);
    QHttpServerResponse session(const QHttpServerRequest& request);
    // The Set-Cookie value giving the browser the session, or (empty id) taking it away.
    QByteArray cookie(const QString& id, qint64 maxAge) const;

    ServerServices* m_services = nullptr;
    std::unique_ptr<LateAnswer>
        m_answers; // every answer worked out by a worker goes out through it
    std::unique_ptr<SessionStore> m_sessions;
    std::unique_ptr<SessionAuth> m_auth;
    LoginThrottle m_throttle;
    UsageRecorder m_usage;
    std::unique_ptr<UserRoutes> m_users;
    std::shared_ptr<std::atomic<int>> m_loginsWaiting;
    QTimer m_sweep;
    bool m_secureCookie = true;
};
