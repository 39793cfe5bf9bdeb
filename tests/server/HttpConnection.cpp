/*
 * Turns the bytes of one socket into one answer at a time. send() clears the state of the previous
 * answer and writes the request; readMore(), driven by readyRead, collects the head up to its
 * blank line and then passes the body to feedBody(), which counts, hashes and finally marks the
 * answer complete. A new request should therefore wait until the last answer is complete.
 */
#include "HttpConnection.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QTest>

HttpConnection::HttpConnection(QObject* parent) : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readMore);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] { m_closed = true; });
    connect(&m_socket, &QSslSocket::sslErrors, this,
            [this](const QList<QSslError>& errors) { m_tlsErrors += errors; });
}

void HttpConnection::connectPlain(quint16 port)
{
    m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}

// The address doubles as the peer name, so the certificate must cover 127.0.0.1. TLS errors are
// recorded but not ignored, and a failed check ends the connection.
void HttpConnection::connectTls(quint16 port, const QList<QSslCertificate>& trusted)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(trusted);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket.setSslConfiguration(tls);
    m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
}

void HttpConnection::send(const QByteArray& request, bool head, bool keepBody)
{
    m_answer = Answer{};
    m_pending.clear();
    m_inBody = false;
    m_head = head;
    m_keepBody = keepBody;
    m_bodyLength = -1;
    m_hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    m_socket.write(request);
}

void HttpConnection::get(const QByteArray& path, const QByteArray& headerLines, bool keepBody)
{
    send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headerLines + "\r\n", false,
         keepBody);
}

bool HttpConnection::waitForAnswer(int timeoutMs)
{
    // A close also ends the wait, but an answer cut short by it returns false.
    return QTest::qWaitFor([this] { return m_answer.complete || m_closed; }, timeoutMs) &&
           m_answer.complete;
}

void HttpConnection::setPaused(bool paused)
{
    m_paused = paused;
    // A size of 0 means no limit. Resuming calls readMore() itself, because readyRead is not
    // repeated for bytes that already wait.
    m_socket.setReadBufferSize(paused ? 64 * 1024 : 0);
    if (!paused) {
        readMore();
    }
}

void HttpConnection::readMore()
{
    if (m_paused) {
        return;
    }
    while (m_socket.bytesAvailable() > 0) {
        if (m_inBody) {
            char buffer[64 * 1024];
            // Never reads past the body: with 10 bytes announced and 4 received, it asks for 6 at
            // most.
            const qint64 want = qMin<qint64>(sizeof buffer, m_bodyLength - m_answer.bodyBytes);
            const qint64 got = m_socket.read(buffer, want);
            if (got <= 0) {
                return;
            }
            feedBody(buffer, got);
            continue;
        }
        m_pending += m_socket.read(qMin<qint64>(m_socket.bytesAvailable(), 64 * 1024));
        const qsizetype end = m_pending.indexOf("\r\n\r\n");
        if (end < 0) {
            continue;
        }
        // Splitting at \n leaves a \r on each header line, which trimmed() removes below.
        const QList<QByteArray> lines = m_pending.left(end).split('\n');
        const QByteArray rest = m_pending.mid(end + 4);
        m_pending.clear();
        m_answer.status = lines.value(0).split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            QByteArray& kept = m_answer.headers[name];
            kept = kept.isEmpty() ? value : kept + ", " + value;
        }
        m_bodyLength = m_head || m_answer.status == 304
                           ? 0
                           : m_answer.headers.value("content-length", "0").toLongLong();
        m_inBody = true;
        // Called even when nothing follows the head, since an answer without a body is completed
        // here.
        feedBody(rest.constData(), rest.size());
    }
}

void HttpConnection::feedBody(const char* data, qint64 size)
{
    if (size > 0) {
        m_hash->addData(QByteArrayView(data, size));
        if (m_keepBody) {
            m_answer.body.append(data, size);
        }
        m_answer.bodyBytes += size;
    }
    if (m_answer.bodyBytes >= m_bodyLength && !m_answer.complete) {
        // The hash is stored before answered() is emitted, so a slot can read it.
        m_answer.sha256 = m_hash->result();
        m_answer.complete = true;
        m_inBody = false;
        emit answered();
    }
}
