/*
 * Answers a request for a file in two stages. Both send() overloads gather what was asked into an
 * Ask, and start() settles the status and writes the headers. Only when body bytes remain to be
 * sent does it create a FilePump, which takes over the responder and the file. The socket's
 * signals then drive pumpMore() until finish() closes the file and has the pump delete itself.
 */
#include "server/FilePump.h"

#include "server/ByteRange.h"
#include "server/SecurityHeaders.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSslSocket>
#include <QTcpSocket>
#include <atomic>

namespace {

// Counts living pumps, raised in the constructor and lowered in the destructor; answers that need
// no pump, such as 304 or HEAD, do not show up.
std::atomic<int> g_running{0};

QByteArray HttpDate(const QDateTime& time)
{
    // The C locale keeps day and month names English whatever the server's language, and the time
    // becomes UTC before the literal GMT is put behind it: the epoch gives Thu, 01 Jan 1970
    // 00:00:00 GMT.
    return QLocale::c()
        .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// A strong validator of this version of the file: its size and modification time.
QByteArray ETagOf(const QFileInfo& info)
{
    // Both numbers are hexadecimal and the quotation marks belong to the value: 1000 bytes
    // modified at millisecond 4096 give "3e8-1000".
    return '"' + QByteArray::number(info.size(), 16) + '-' +
           QByteArray::number(info.lastModified().toMSecsSinceEpoch(), 16) + '"';
}

bool ListNames(const QByteArray& list, const QByteArray& etag)
{
    for (QByteArray tag : list.split(',')) {
        tag = tag.trimmed();
        if (tag == "*") {
            return true;
        }
        // If-None-Match compares weakly, so W/"3e8-1000" names the same file; start() compares
        // If-Range without this step, and a weak tag there does not match.
        if (tag.startsWith("W/")) {
            tag = tag.mid(2);
        }
        if (tag == etag) {
            return true;
        }
    }
    return false;
}

void WriteHeaders(QHttpServerResponder& responder, QHttpServerResponder::StatusCode status,
                  const HeaderPairs& headers)
{
    responder.writeStatusLine(status);
    for (const auto& [name, value] : headers) {
        responder.writeHeader(name, value);
    }
}

bool IsTls(QTcpSocket* socket)
{
    return qobject_cast<QSslSocket*>(socket) != nullptr;
}

} // namespace

void FilePump::send(QHttpServerResponder&& responder, const QString& path,
                    const QByteArray& rangeHeader, const QByteArray& mimeType,
                    QHttpServerResponder::HeaderList extra)
{
    Ask ask;
    ask.range = rangeHeader;
    start(std::move(responder), ask, path, mimeType, HeaderPairs(extra.begin(), extra.end()));
}

void FilePump::send(QHttpServerResponder&& responder, const QHttpServerRequest& request,
                    const QString& path, const QByteArray& mimeType,
                    QHttpServerResponder::HeaderList extra)
{
    Ask ask;
    ask.head = request.method() == QHttpServerRequest::Method::Head;
    ask.range = request.value("Range");
    ask.ifRange = request.value("If-Range").trimmed();
    ask.ifNoneMatch = request.value("If-None-Match");
    start(std::move(responder), ask, path, mimeType, HeaderPairs(extra.begin(), extra.end()));
}

void FilePump::start(QHttpServerResponder&& responder, const Ask& ask, const QString& path,
                     const QByteArray& mimeType, const HeaderPairs& extra)
{
    QTcpSocket* socket = responder.socket();
    HeaderPairs headers = SecurityHeaders::common(IsTls(socket));
    bool ownPolicy = false;
    for (const auto& header : extra) {
        ownPolicy =
            ownPolicy || header.first.compare("Content-Security-Policy", Qt::CaseInsensitive) == 0;
    }
    // Browsers enforce every policy they receive, so the default beside the caller's own would
    // still restrict the file.
    if (!ownPolicy) {
        headers.emplaceBack("Content-Security-Policy", SecurityHeaders::filePolicy());
    }
    headers += extra;

    auto file = std::make_unique<QFile>(path);
    const QFileInfo info(path);
    if (!info.isFile() || !file->open(QIODevice::ReadOnly)) {
        headers.emplaceBack("Content-Type", "application/json");
        headers.emplaceBack("Cache-Control", "no-store");
        const QByteArray body =
            QJsonDocument(
                QJsonObject{{QStringLiteral("error"),
                             QStringLiteral("积件的文件不在积件文件夹里,或者读不出来。")}})
                .toJson(QJsonDocument::Compact);
        headers.emplaceBack("Content-Length", QByteArray::number(body.size()));
        WriteHeaders(responder, QHttpServerResponder::StatusCode::NotFound, headers);
        responder.writeBody(body);
        return;
    }
    const qint64 size = file->size();
    const QByteArray etag = ETagOf(info);
    const QByteArray lastModified = HttpDate(info.lastModified());
    headers.emplaceBack("Accept-Ranges", "bytes");
    headers.emplaceBack("ETag", etag);
    headers.emplaceBack("Last-Modified", lastModified);

    // Tested before the range, so a client whose copy is current gets 304 even when it also asks
    // for a part.
    if (!ask.ifNoneMatch.isEmpty() && ListNames(ask.ifNoneMatch, etag)) {
        WriteHeaders(responder, QHttpServerResponder::StatusCode::NotModified, headers);
        responder.writeBody(QByteArray());
        return;
    }

    // A range of another version of the file would splice two versions together: the whole
    // file instead.
    const bool rangeStillValid =
        ask.ifRange.isEmpty() || ask.ifRange == etag || ask.ifRange == lastModified;
    const ByteRange range = rangeStillValid ? ByteRange::parse(ask.range, size) : ByteRange{};
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        headers.emplaceBack("Content-Range", "bytes */" + QByteArray::number(size));
        headers.emplaceBack("Content-Length", "0");
        WriteHeaders(responder, QHttpServerResponder::StatusCode::RequestRangeNotSatisfiable,
                     headers);
        responder.writeBody(QByteArray());
        return;
    }
    qint64 first = 0;
    qint64 length = size;
    auto status = QHttpServerResponder::StatusCode::Ok;
    headers.emplaceBack("Content-Type",
                        mimeType.isEmpty() ? QByteArray("application/octet-stream") : mimeType);
    if (range.kind == ByteRange::Kind::Part) {
        first = range.first;
        length = range.length();
        status = QHttpServerResponder::StatusCode::PartialContent;
        // With first 0, last 99 and size 1000 this says bytes 0-99/1000: last is inclusive, and
        // the total is that of the whole file.
        headers.emplaceBack("Content-Range", "bytes " + QByteArray::number(range.first) + '-' +
                                                 QByteArray::number(range.last) + '/' +
                                                 QByteArray::number(size));
    }
    headers.emplaceBack("Content-Length", QByteArray::number(length));
    WriteHeaders(responder, status, headers);
    responder.writeBody(QByteArray());
    if (ask.head || length == 0 || !socket || !file->seek(first)) {
        return;
    }
    new FilePump(std::move(responder), socket, file.release(), length);
}

FilePump::FilePump(QHttpServerResponder&& responder, QTcpSocket* socket, QFile* file, qint64 length)
    : m_responder(std::move(responder)), m_socket(socket), m_file(file), m_remaining(length)
{
    ++g_running;
    m_file->setParent(this);
    connect(socket, &QTcpSocket::bytesWritten, this, &FilePump::pumpMore);
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        // Under TLS the plain buffer can be empty while encrypted bytes still wait. pumpMore()
        // counts those too, so it must also be woken when they leave, or a transfer paused on them
        // could stall.
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &FilePump::pumpMore);
    }
    connect(socket, &QTcpSocket::disconnected, this, &FilePump::finish);
    connect(socket, &QObject::destroyed, this, &FilePump::finish);
    connect(socket, &QTcpSocket::errorOccurred, this, &FilePump::finish);
    // Comes last because a short file can be finished within this call, and finish() drops the
    // connections made above.
    pumpMore();
}

FilePump::~FilePump()
{
    --g_running;
}

int FilePump::running()
{
    return g_running;
}

void FilePump::pumpMore()
{
    if (m_done) {
        return;
    }
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        finish();
        return;
    }
    auto* tls = qobject_cast<QSslSocket*>(m_socket.data());
    // At most two chunks wait in the socket: one going out, one ready behind it.
    while (m_remaining > 0 &&
           m_socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0) < ChunkSize) {
        // A body of 600 KiB goes out as 256, 256 and 88 KiB. After the first chunk 256 KiB are
        // pending, so the loop stops with 344 KiB remaining, and a later signal resumes it once
        // less than one chunk waits.
        const qint64 want = qMin(ChunkSize, m_remaining);
        m_buffer.resize(want);
        const qint64 got = m_file->read(m_buffer.data(), want);
        if (got <= 0) {
            // The file became shorter while it was sent: the answer cannot be completed, and a
            // client that counts on Content-Length must see it broken off.
            m_socket->abort();
            // abort() may already have led here through the disconnected signal; m_done then makes
            // this second call do nothing.
            finish();
            return;
        }
        m_responder.writeBody(m_buffer.constData(), got);
        m_remaining -= got;
    }
    if (m_remaining == 0) {
        finish();
    }
}

void FilePump::finish()
{
    if (m_done) {
        return;
    }
    m_done = true;
    m_file->close();
    m_buffer = QByteArray();
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
    }
    // Deletion waits for the event loop, since this may run inside the constructor, pumpMore() or
    // a signal of the socket; until then running() still counts the pump.
    deleteLater();
}
