#include "server/RequestSizeGuard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTimer>

namespace {

int g_headStallMs = RequestSizeGuard::HeadStallMs;
int g_bodyStallMs = RequestSizeGuard::BodyStallMs;
int g_idleMs = RequestSizeGuard::IdleMs;

} // namespace

void RequestSizeGuard::setTimeLimitsForTests(int headStallMs, int bodyStallMs, int idleMs)
{
    g_headStallMs = headStallMs > 0 ? headStallMs : HeadStallMs;
    g_bodyStallMs = bodyStallMs > 0 ? bodyStallMs : BodyStallMs;
    g_idleMs = idleMs > 0 ? idleMs : IdleMs;
}

RequestSizeGuard::RequestSizeGuard(QTcpSocket* socket, qint64 bodyLimit)
    : QObject(socket), m_socket(socket), m_bodyLimit(bodyLimit), m_clock(new QTimer(this))
{
    m_clock->setSingleShot(true);
    connect(m_clock, &QTimer::timeout, this, &RequestSizeGuard::timeUp);
    restartClock();
    connect(socket, &QTcpSocket::readyRead, this, &RequestSizeGuard::inspect);
    // Bytes that came with the connection, before anybody listened.
    if (socket->bytesAvailable() > 0) {
        inspect();
    }
}

void RequestSizeGuard::inspect()
{
    if (m_refused) {
        m_socket->readAll();
        return;
    }
    // The server reads everything there is after this look, so what is there now is new.
    if (follow(m_socket->peek(m_socket->bytesAvailable()))) {
        restartClock();
    }
}

void RequestSizeGuard::restartClock()
{
    m_clock->start(!m_head.isEmpty() ? g_headStallMs : m_bodyLeft > 0 ? g_bodyStallMs : g_idleMs);
}

void RequestSizeGuard::timeUp()
{
    auto* tls = qobject_cast<QSslSocket*>(m_socket);
    const bool sending = m_socket->bytesToWrite() > 0 || (tls && tls->encryptedBytesToWrite() > 0);
    // An answer still going out (the file pump keeps the socket's buffer filled until the
    // file's end) is waited for as long as it takes.
    if (sending) {
        restartClock();
        return;
    }
    m_socket->abort();
}

bool RequestSizeGuard::follow(const QByteArray& fresh)
{
    qsizetype at = 0;
    while (at < fresh.size()) {
        if (m_bodyLeft > 0) {
            const qint64 take = qMin<qint64>(m_bodyLeft, fresh.size() - at);
            m_bodyLeft -= take;
            at += take;
            continue;
        }
        // The head: up to the empty line. Empty lines before a request line are allowed.
        if (m_head.isEmpty()) {
            while (at + 1 < fresh.size() && fresh[at] == '\r' && fresh[at + 1] == '\n') {
                at += 2;
            }
            if (at >= fresh.size()) {
                break;
            }
        }
        const qsizetype before = m_head.size();
        m_head += fresh.mid(at);
        const qsizetype end = m_head.indexOf("\r\n\r\n", qMax<qsizetype>(0, before - 3));
        if (end < 0) {
            if (m_head.size() > HeadLimit) {
                refuse(431, "Request Header Fields Too Large",
                       QStringLiteral("请求的头部太长,服务器不接受。"));
                return false;
            }
            return true;
        }
        // What of the fresh bytes belonged to the head; the rest starts the body.
        const qsizetype headBytes = end + 4;
        const qsizetype usedOfFresh = headBytes - before;
        m_head.truncate(headBytes);
        if (!headEnded()) {
            return false;
        }
        m_head.clear();
        at += usedOfFresh;
    }
    return true;
}

bool RequestSizeGuard::headEnded()
{
    qint64 length = 0;
    bool haveLength = false;
    const QList<QByteArray> lines = m_head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding" && value.toLower() != "identity") {
            refuse(411, "Length Required",
                   QStringLiteral("请求要写明正文的长度(Content-Length)。"));
            return false;
        }
        if (name == "content-length") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            if (!ok || n < 0 || (haveLength && n != length)) {
                refuse(400, "Bad Request", QStringLiteral("请求的正文长度(Content-Length)不对。"));
                return false;
            }
            length = n;
            haveLength = true;
        }
    }
    if (length > m_bodyLimit) {
        refuse(413, "Payload Too Large",
               QStringLiteral("请求太大:一次最多 %1 MiB,大文件要分块上传。")
                   .arg(double(m_bodyLimit) / (1024 * 1024), 0, 'f', 0));
        return false;
    }
    m_bodyLeft = length;
    return true;
}

void RequestSizeGuard::refuse(int status, const QByteArray& reason, const QString& message)
{
    m_refused = true;
    // The server must not see this request, nor anything after it on this connection.
    disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
    connect(m_socket, &QTcpSocket::readyRead, this, &RequestSizeGuard::inspect);
    m_socket->readAll();
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("error"), message}})
                                .toJson(QJsonDocument::Compact);
    m_socket->write(
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
        "\r\nConnection: close\r\n\r\n" +
        body);
    // Closing at once, with the client still sending, would reset the connection before the
    // client read the answer: what still comes is read and dropped for a moment, then the
    // connection closes.
    QTimer::singleShot(2000, m_socket, [socket = QPointer<QTcpSocket>(m_socket)] {
        if (socket) {
            socket->abort();
        }
    });
}
