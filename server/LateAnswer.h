#pragma once

// Answers written through a request's responder, for the routes whose answer is worked out in
// the worker pool. Qt HTTP Server 6.4 writes an answer that a handler returns as a future to
// the socket the request came on even when the client has gone and the socket was deleted
// since (a page closed while its upload was being imported): here an answer goes out only to
// a socket still connected. Written through the responder, an answer misses the server's own
// additions to every answer of the main origin, so they are added here.

#include "server/SecurityHeaders.h"

#include <QFuture>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <memory>

struct ServerOptions;
class QObject;

class LateAnswer
{
public:
    explicit LateAnswer(const ServerOptions& options);
    ~LateAnswer();
    LateAnswer(const LateAnswer&) = delete;
    LateAnswer& operator=(const LateAnswer&) = delete;

    void send(QHttpServerResponder&& responder, QHttpServerResponse&& response) const;
    // Sends the answer once it is there, on the handlers' thread; nothing when the client has
    // gone meanwhile, or when this object has.
    void sendLater(QHttpServerResponder&& responder, QFuture<QHttpServerResponse>&& answer) const;

private:
    std::unique_ptr<QObject> m_context; // of the handlers' thread
    HeaderPairs m_headers;
};
