#pragma once

// Refuses a request whose body is larger than the server takes, before the body is read.
// Qt HTTP Server holds a request's whole body in memory (about three times over) before any
// handler sees it, with no limit of its own: one client sending gigabytes would take the
// server's memory. The guard reads along with the server on every connection: it is connected
// to the socket's readyRead before the server is, looks at (peeks) what arrived, follows the
// requests' heads and Content-Length, and answers a head that announces too much with 413 and
// closes the connection (431 for a head over 64 KiB, 411 for a body of unannounced length,
// chunked, which could grow without end).
//
// Qt HTTP Server has no time limits either: a client could hold connections open for ever,
// or send a head a byte a minute, until the server runs out of them. The guard closes a
// connection that stalls in the middle of a head for 30 s or of a body for 60 s, and one that
// has been idle (nothing received, nothing to send) for 5 minutes; a connection with an answer
// still going out (a download to a slow or paused client) is not idle. An answer that takes a
// worker longer than that loses its connection.
//
// GuardedServer<QTcpServer> and GuardedServer<QSslServer> attach a guard to each connection as
// the HTTP server takes it (nextPendingConnection), so before it connects its own reading.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class RequestSizeGuard : public QObject
{
    Q_OBJECT
public:
    // The largest chunk of an upload, and what the main origin takes in one request: a chunk
    // and a little for its JSON neighbours.
    static constexpr qint64 UploadChunkLimit = 8 * 1024 * 1024;
    static constexpr qint64 MainBodyLimit = UploadChunkLimit + 64 * 1024;
    // The content origin only serves files: its requests carry no body to speak of.
    static constexpr qint64 ContentBodyLimit = 64 * 1024;
    static constexpr qint64 HeadLimit = 64 * 1024;
    static constexpr int HeadStallMs = 30 * 1000;
    static constexpr int BodyStallMs = 60 * 1000;
    static constexpr int IdleMs = 5 * 60 * 1000;

    // Shorter limits for the tests (0 restores the ones above), for connections made after.
    static void setTimeLimitsForTests(int headStallMs, int bodyStallMs, int idleMs);

    RequestSizeGuard(QTcpSocket* socket, qint64 bodyLimit);

private:
    void inspect();
    // Follows the bytes that arrived since the last look; false when the request was refused.
    bool follow(const QByteArray& fresh);
    bool headEnded();
    void refuse(int status, const QByteArray& reason, const QString& message);
    void restartClock();
    void timeUp();

    QTcpSocket* m_socket;
    qint64 m_bodyLimit;
    QByteArray m_head;     // the head of the current request, as far as it has come
    qint64 m_bodyLeft = 0; // bytes of the current request's body still to come
    bool m_refused = false;
    QTimer* m_clock;
};

template <class Base> class GuardedServer : public Base
{
public:
    GuardedServer(qint64 bodyLimit, QObject* parent) : Base(parent), m_bodyLimit(bodyLimit) {}

    QTcpSocket* nextPendingConnection() override
    {
        QTcpSocket* socket = Base::nextPendingConnection();
        if (socket) {
            new RequestSizeGuard(socket, m_bodyLimit);
        }
        return socket;
    }

private:
    qint64 m_bodyLimit;
};
