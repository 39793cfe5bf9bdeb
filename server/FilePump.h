#pragma once

// Sends a file, or the part of it a Range header asks for, without ever holding more of it
// than two chunks (256 KiB each): the next chunk is read when the socket has sent the last
// one (bytesWritten), so eight clients downloading a large video cost a few MiB, and the
// handler thread never waits for the disk or the network for long. The responder moves into
// the pump, which lives as long as the transfer: a client that goes away mid-way frees it,
// and the file, at once.
//
// The answers: 200 with the whole file, 206 with Content-Range for a part, 416 with
// Content-Range: bytes */SIZE for a range the file does not hold, 304 when If-None-Match
// names the file's ETag, the whole file when If-Range names another version (a stale ETag),
// headers only for HEAD. Every answer says Accept-Ranges: bytes and carries ETag and
// Last-Modified, the security headers, and, unless the caller gives one, a policy under which
// nothing in the file runs.

#include <QByteArray>
#include <QFile>
#include <QHttpServerResponder>
#include <QObject>
#include <QPointer>
#include <QString>

class QHttpServerRequest;
class QTcpSocket;

class FilePump : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 ChunkSize = 256 * 1024;

    // GET with only a Range header.
    static void send(QHttpServerResponder&& responder, const QString& path,
                     const QByteArray& rangeHeader, const QByteArray& mimeType,
                     QHttpServerResponder::HeaderList extra);
    // The request's method (GET or HEAD), Range, If-Range and If-None-Match all count.
    static void send(QHttpServerResponder&& responder, const QHttpServerRequest& request,
                     const QString& path, const QByteArray& mimeType,
                     QHttpServerResponder::HeaderList extra);

    // How many transfers are under way (for the tests and the server's own figures).
    static int running();

    ~FilePump() override;

private:
    struct Ask
    {
        bool head = false;
        QByteArray range;
        QByteArray ifRange;
        QByteArray ifNoneMatch;
    };
    static void start(QHttpServerResponder&& responder, const Ask& ask, const QString& path,
                      const QByteArray& mimeType,
                      const QList<QPair<QByteArray, QByteArray>>& extra);

    FilePump(QHttpServerResponder&& responder, QTcpSocket* socket, QFile* file, qint64 length);
    void pumpMore();
    void finish();

    QHttpServerResponder m_responder;
    QPointer<QTcpSocket> m_socket;
    QFile* m_file; // owned (a child)
    qint64 m_remaining;
    QByteArray m_buffer;
    bool m_done = false;
};
