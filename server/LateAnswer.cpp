/*
 * Registers routes whose answers come from a future, and sends each answer through the responder
 * kept for it. route() calls the handler at once on the request and passes its future to
 * sendLater(), which uses whenDone() to wait for the result and send() to write it. The lambdas
 * given to the server hold this, so the object must live as long as requests can reach its routes.
 */
#include "server/LateAnswer.h"

#include "server/JsonReply.h"
#include "server/ServerOptions.h"

#include <QHttpServer>
#include <QObject>

// The headers are worked out once, here. The options must therefore already hold the final ports,
// which is so in LibraryRoutes::addRoutes(), called by KelvastraServer::start() after binding.
LateAnswer::LateAnswer(const ServerOptions& options)
    : m_context(std::make_unique<QObject>()),
      m_headers(SecurityHeaders::mainOrigin(!options.insecureHttp, options.contentOrigin()))
{
}

// Destroying m_context deletes the watchers that are its children, which is how answers still
// waited for are dropped.
LateAnswer::~LateAnswer() = default;

void LateAnswer::route(QHttpServer& server, const QString& path, QHttpServerRequest::Method method,
                       Handler handler) const
{
    server.route(path, method,
                 [this, handler = std::move(handler)](const QHttpServerRequest& request,
                                                      QHttpServerResponder&& responder) {
                     sendLater(std::move(responder), handler(request));
                 });
}

void LateAnswer::route(QHttpServer& server, const QString& path, QHttpServerRequest::Method method,
                       ArgHandler handler) const
{
    server.route(path, method,
                 [this, handler = std::move(handler)](const QString& arg,
                                                      const QHttpServerRequest& request,
                                                      QHttpServerResponder&& responder) {
                     sendLater(std::move(responder), handler(arg, request));
                 });
}

// The future is already finished, so whenDone() delivers it within the same call and makes no
// watcher.
LateAnswer::Reply LateAnswer::ready(QHttpServerResponse&& response)
{
    return QtFuture::makeReadyFuture(std::move(response));
}

// Does not look whether the client is still there; whenDone() does that for work that had to be
// waited for.
void LateAnswer::send(QHttpServerResponder&& responder, QHttpServerResponse&& response) const
{
    for (const auto& [name, value] : m_headers) {
        if (!response.hasHeader(name)) {
            response.addHeader(name, value);
        }
    }
    response.write(std::move(responder));
}

void LateAnswer::sendLater(QHttpServerResponder&& responder, Reply&& answer) const
{
    whenDone<QHttpServerResponse>(std::move(responder), std::move(answer),
                                  [this](QHttpServerResponder&& r, QHttpServerResponse&& response) {
                                      send(std::move(r), std::move(response));
                                  });
}

// The QPointer turns null when the socket is deleted, so it is tested first; a socket that still
// exists but is closing is turned away by its state.
bool LateAnswer::stillConnected(const QPointer<QTcpSocket>& socket)
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

QHttpServerResponse LateAnswer::givenUp()
{
    return ErrorReply(QHttpServerResponse::StatusCode::ServiceUnavailable,
                      QStringLiteral("服务器正在停止,请稍后再试。"));
}
