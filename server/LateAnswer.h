#pragma once

// The one way a route of the server answers with work done in the worker pool. Qt HTTP
// Server 6.4 mishandles a future that a handler returns in two ways: it writes the answer to
// the socket the request came on even when the client has gone and the socket was deleted
// since (a page closed while its login was checked: a crash), and it takes the answer out of
// the future, which makes the QPromise behind a QFuture::then() future run its continuation
// a second time (another crash). So no route returns a future to QHttpServer: each takes the
// request's responder, and the answer goes out through it here, on the handlers' thread, only
// to a socket still connected. A watcher (told through events, not a continuation) waits for
// the work; nothing is attached to the work's own future. Written through the responder, an
// answer misses the server's own additions to every answer of the main origin, so they are
// added here.

#include "server/SecurityHeaders.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QPointer>
#include <QTcpSocket>
#include <functional>
#include <memory>

class QHttpServer;
struct ServerOptions;

class LateAnswer
{
public:
    using Reply = QFuture<QHttpServerResponse>;
    using Handler = std::function<Reply(const QHttpServerRequest&)>;
    using ArgHandler = std::function<Reply(const QString&, const QHttpServerRequest&)>;
    // What is done with a work's result once it is there and the client still waits for it.
    template <class T> using Then = std::function<void(QHttpServerResponder&&, T&&)>;

    explicit LateAnswer(const ServerOptions& options);
    ~LateAnswer();
    LateAnswer(const LateAnswer&) = delete;
    LateAnswer& operator=(const LateAnswer&) = delete;

    // A route whose handler answers at once (ready()) or with the worker pool's future. The
    // handler copies from the request what the work needs: the request is gone after it.
    void route(QHttpServer& server, const QString& path, QHttpServerRequest::Method method,
               Handler handler) const;
    // The same for a path with one argument ("<arg>").
    void route(QHttpServer& server, const QString& path, QHttpServerRequest::Method method,
               ArgHandler handler) const;

    // An answer that is there at once.
    static Reply ready(QHttpServerResponse&& response);

    void send(QHttpServerResponder&& responder, QHttpServerResponse&& response) const;
    // Sends the answer once it is there; nothing when the client has gone meanwhile, or when
    // this object has.
    void sendLater(QHttpServerResponder&& responder, Reply&& answer) const;
    // Hands the work's result with the responder to then once it is there, on the handlers'
    // thread, when the client still waits; work given up (the server stopping) is answered
    // with 503.
    template <class T>
    void whenDone(QHttpServerResponder&& responder, QFuture<T> work, Then<T> then) const;

private:
    template <class T>
    void deliver(QHttpServerResponder&& responder, QFuture<T> done, const Then<T>& then) const;
    static bool stillConnected(const QPointer<QTcpSocket>& socket);
    static QHttpServerResponse givenUp();

    std::unique_ptr<QObject> m_context; // of the handlers' thread; holds the watchers
    HeaderPairs m_headers;
};

template <class T>
void LateAnswer::whenDone(QHttpServerResponder&& responder, QFuture<T> work, Then<T> then) const
{
    if (work.isFinished()) {
        deliver(std::move(responder), work, then);
        return;
    }
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    const QPointer<QTcpSocket> socket = held->socket();
    auto* watcher = new QFutureWatcher<T>(m_context.get());
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [this, watcher, held, socket, then = std::move(then)] {
                         watcher->deleteLater();
                         if (stillConnected(socket)) {
                             deliver(std::move(*held), watcher->future(), then);
                         }
                     });
    watcher->setFuture(work);
}

template <class T>
void LateAnswer::deliver(QHttpServerResponder&& responder, QFuture<T> done,
                         const Then<T>& then) const
{
    if (done.isValid() && done.resultCount() > 0) {
        then(std::move(responder), done.takeResult());
    } else {
        send(std::move(responder), givenUp());
    }
}
