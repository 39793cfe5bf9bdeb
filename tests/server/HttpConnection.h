#pragma once

// One HTTP/1.1 connection of a test client to kelvastra-server (or any server): requests go
// out exactly as written and the answer is read byte for byte, its body kept or, for the large
// downloads, only counted and hashed as it arrives. Everything runs on the event loop, so the
// server may live in the same thread as the client.

#include <QByteArray>
#include <QCryptographicHash>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslSocket>
#include <memory>

class HttpConnection : public QObject
{
    Q_OBJECT
public:
    struct Answer
    {
        int status = 0;
        QMap<QByteArray, QByteArray> headers; // names in lower case; repeats joined by ", "
        QByteArray body;                      // only when kept
        qint64 bodyBytes = 0;
        QByteArray sha256; // of the body, once complete
        bool complete = false;
    };

    explicit HttpConnection(QObject* parent = nullptr);

    // Plain TCP, or TLS trusting only the given certificates (verifying the peer's name).
    void connectPlain(quint16 port);
    void connectTls(quint16 port, const QList<QSslCertificate>& trusted);

    // Sends a request; head: the answer has no body whatever its length says. keepBody false:
    // the body is only hashed.
    void send(const QByteArray& request, bool head = false, bool keepBody = true);
    // GET path with extra header lines ("Range: bytes=0-1\r\n").
    void get(const QByteArray& path, const QByteArray& headerLines = {}, bool keepBody = true);

    // A paused connection reads nothing more (the socket takes in 64 KiB at most), so that the
    // sender's buffers fill as with a client that stopped reading.
    void setPaused(bool paused);

    // Runs the event loop until the answer is complete or the connection closed.
    bool waitForAnswer(int timeoutMs = 10000);

    const Answer& answer() const { return m_answer; }
    QSslSocket& socket() { return m_socket; }
    bool closed() const { return m_closed; }
    QList<QSslError> tlsErrors() const { return m_tlsErrors; }

Q_SIGNALS:
    void answered();

private:
    void readMore();
    void feedBody(const char* data, qint64 size);

    QSslSocket m_socket;
    QByteArray m_pending; // bytes of the head not yet parsed
    Answer m_answer;
    bool m_inBody = false;
    bool m_head = false;
    bool m_keepBody = true;
    qint64 m_bodyLength = -1;
    bool m_closed = false;
    bool m_paused = false;
    QList<QSslError> m_tlsErrors;
    std::unique_ptr<QCryptographicHash> m_hash;
};
