#pragma once

// The routes of the user pages, for super administrators only (checked here, on the server):
// the users (list, add, change a password, delete; the user window's rules), and the
// usage-time log (list, clear). Everyone may change his or her own password, as in the user
// window. A user who is deleted is logged out everywhere, and one whose password is changed
// everywhere but in the session that changed it.

#include "server/SessionRefusal.h"

#include <QFuture>
#include <functional>
#include <optional>

class LateAnswer;
class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponse;
class SessionStore;
struct LibraryContext;
struct ServerServices;
struct ServerUser;

class UserRoutes
{
public:
    // answers: how the routes answer; it outlives them.
    UserRoutes(SessionStore& sessions, const LateAnswer& answers);
    void addRoutes(QHttpServer& main, ServerServices& services);

private:
    // The answer refusing the request (SessionRefusal, then below weakest level
    // LevelRefusal), or none when who (filled then) may go on.
    std::optional<QHttpServerResponse> refusal(const QHttpServerRequest& request, Asks asks,
                                               int weakest, ServerUser& who) const;
    QFuture<QHttpServerResponse> listUsers(const QHttpServerRequest& request);
    QFuture<QHttpServerResponse> addUser(const QHttpServerRequest& request);
    QFuture<QHttpServerResponse> setPassword(const QString& name,
                                             const QHttpServerRequest& request);
    QFuture<QHttpServerResponse> removeUser(const QString& name, const QHttpServerRequest& request);
    QFuture<QHttpServerResponse> listUsage(const QHttpServerRequest& request);
    QFuture<QHttpServerResponse> clearUsage(const QHttpServerRequest& request);

    // Runs the work on a worker.
    QFuture<QHttpServerResponse>
    onWorker(std::function<QHttpServerResponse(const LibraryContext&)> work);

    SessionStore& m_sessions;
    const LateAnswer& m_answers;
    ServerServices* m_services = nullptr;
};
