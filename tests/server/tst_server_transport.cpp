// The transport of kelvastra-server, through real sockets against a server in this process:
// files and their byte ranges as a video player and a download manager ask for them, many
// large downloads at once, clients that leave mid-way, bodies too large to take, the security
// headers, TLS with the certificate the server makes itself, and the command line.

#include "HttpConnection.h"
#include "server/FilePump.h"
#include "server/JsonReply.h"
#include "server/KelvastraServer.h"
#include "server/MimeTable.h"
#include "server/RequestSizeGuard.h"
#include "server/RouteModule.h"
#include "server/ServerCertificate.h"
#include "server/ServerOptions.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Serves the files of one folder at /files/NAME through the pump, echoes a body's size at
// PUT /echo, and answers /hello on the content origin.
class FileRoutes final : public RouteModule
{
public:
    // The folder must end with a slash, because the handler joins folder and name with nothing
    // between them. initTestCase gives m_files its trailing slash for this.
    explicit FileRoutes(const QString& folder) : m_folder(folder) {}

    void addRoutes(QHttpServer& main, QHttpServer& content, ServerServices&) override
    {
        // The handler holds its own copy of the folder, so it does not reach back into this object
        // when a request comes. The responder is moved on to the pump, which gives the answer; the
        // handler itself returns nothing and does not wait for a result.
        main.route(QStringLiteral("/files/"),
                   [folder = m_folder](const QString& name, const QHttpServerRequest& request,
                                       QHttpServerResponder&& responder) {
                       FilePump::send(std::move(responder), request, folder + name,
                                      MimeTypeFor(name), {});
                   });
        // Only the size goes back, not the body, so a test can compare it with the number of bytes
        // it sent without receiving a large upload again.
        main.route(QStringLiteral("/echo"), QHttpServerRequest::Method::Put,
                   [](const QHttpServerRequest& request) {
                       return JsonReply({{QStringLiteral("size"), request.body().size()}});
                   });
        content.route(QStringLiteral("/hello"),
                      [] { return QHttpServerResponse("text/plain", "hi"); });
    }

private:
    QString m_folder;
};

// A file's bytes that differ from position to position, so that a shifted or repeated span
// shows.
QByteArray Pattern(qint64 from, qint64 size)
{
    // The bytes may start uninitialized because the loop below writes each one of them.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        const quint64 at = quint64(from + i);
        // The value depends on the position in the file, so Pattern(100, 100) equals the bytes 100
        // to 199 of Pattern(0, 1000). The product alone would repeat after 256 bytes; the shifted
        // terms break that. Position 0 gives 0, position 256 gives 7 and position 65536 gives 1.
        bytes[i] = char((at * 131 + (at >> 8) * 7 + (at >> 16)) & 0xff);
    }
    return bytes;
}

// That is 104857600 bytes, a whole number of MiB, so the loop in initTestCase writes 100 spans and
// the last of them still ends inside the file.
constexpr qint64 BigSize = 100LL * 1024 * 1024;

// Options for a server that is reachable from this machine alone. The folder needs its trailing
// slash, as the library path is joined to it directly. Two servers that are given the same state
// folder share what is kept there, which the TLS test makes use of.
ServerOptions LoopbackOptions(const QString& folder, const QString& state, bool tls)
{
    ServerOptions o;
    o.library = folder + QStringLiteral("none.sqlite");
    o.attachments = folder;
    o.listenAddress = QHostAddress(QHostAddress::LocalHost);
    o.contentAddress = o.listenAddress;
    // Port 0 lets the system pick a free port, so test runs do not collide. The real numbers are
    // known only once the server has started, which is why the tests ask mainPort() and
    // contentPort() for them.
    o.listenPort = 0;
    o.contentPort = 0;
    o.stateFolder = state;
    o.workers = 2;
    o.insecureHttp = !tls;
    o.hostName = QStringLiteral("127.0.0.1");
    return o;
}

} // namespace

// The tests share one plain HTTP server, started by initTestCase before the others run; the two
// certificate tests start servers of their own. Qt Test calls the slots in the order they are
// declared and runs a test once for each row of its _data slot. Server and clients live in one
// thread's event loop here, so a test has to wait with QTRY macros, qWaitFor or waitForAnswer; a
// blocking wait would stop the server too. Settings and counters reached through static functions,
// such as the time limits, outlast a test and must be put back.
class tst_ServerTransport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rangeAnswers_data();
    void rangeAnswers();
    void connectionCarriesOnAfterAFile();
    void eightLargeDownloadsAtOnce();
    void clientLeavingMidFileFreesThePump();
    void mimeTypes_data();
    void mimeTypes();
    void bodiesOverTheLimitAreRefused_data();
    void bodiesOverTheLimitAreRefused();
    void stalledAndIdleConnectionsAreClosed_data();
    void stalledAndIdleConnectionsAreClosed();
    void pausedDownloadIsNotIdle();
    void securityHeaders_data();
    void securityHeaders();
    void tlsWithTheServersOwnCertificate();
    void configuredCertificateProblemsAreTold_data();
    void configuredCertificateProblemsAreTold();
    void commandLine_data();
    void commandLine();

private:
    HttpConnection* connectMain();
    QByteArray etagOf(const QByteArray& path);

    // Declared before m_server, so it is destroyed after it: the server is gone before its files
    // and state folder are removed.
    QTemporaryDir m_dir;
    // Ends with a slash, since file names are appended to it directly.
    QString m_files;
    // The raw SHA-256 of big.bin, which lets a download of 100 MiB be checked without keeping its
    // body.
    QByteArray m_bigHash;
    std::unique_ptr<KelvastraServer> m_server;
};

void tst_ServerTransport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_files = m_dir.filePath(QStringLiteral("files")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(m_files));
    const auto write = [this](const QString& name, const QByteArray& bytes) {
        QFile f(m_files + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    };
    // The size is part of the expectations: the last position is 999, and rangeAnswers builds the
    // same bytes again with Pattern(0, 1000).
    write(QStringLiteral("small.bin"), Pattern(0, 1000));
    write(QStringLiteral("empty.txt"), {});
    // The length is given because the data begins with a zero byte; taken as a plain C string it
    // would end before its first character.
    write(QStringLiteral("player.wasm"), QByteArray("\0asm\1\0\0\0", 8));
    // 100 MB that take little disk: holes, with a span of pattern at every MiB.
    {
        QFile big(m_files + QStringLiteral("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // The full length is set first, so the stretches that are not written below read as zeros,
        // including the one after the last span.
        QVERIFY(big.resize(BigSize));
        for (qint64 at = 0; at < BigSize; at += 1024 * 1024) {
            // The spans start 1000 bytes past each MiB. The pattern is taken from the MiB position
            // itself, so neighbouring spans differ: the first begins with the byte 0, the one at 1
            // MiB with the byte 16. A download that swapped them would get another hash.
            QVERIFY(big.seek(at + 1000));
            big.write(Pattern(at, 4096));
        }
        // Closing writes out what is still buffered, so the hash below is taken from the complete
        // file. Reading it back also brings the holes into the hash as zeros, just as a client
        // receives them.
        big.close();
        QVERIFY(big.open(QIODevice::ReadOnly));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QVERIFY(hash.addData(&big));
        m_bigHash = hash.result();
    }
    m_server = std::make_unique<KelvastraServer>(
        LoopbackOptions(m_files, m_dir.filePath(QStringLiteral("state")), false));
    m_server->add(std::make_unique<FileRoutes>(m_files));
    const Result<> started = m_server->start();
    QVERIFY2(started.ok(), qPrintable(started.error()));
}

// Opens a connection to the main origin of the shared server. The caller owns the result and puts
// it into a unique_ptr. The parent does no harm to that: a QObject that is deleted takes itself
// off its parent's list, so it is not deleted twice.
HttpConnection* tst_ServerTransport::connectMain()
{
    auto* c = new HttpConnection(this);
    c->connectPlain(m_server->mainPort());
    return c;
}

// Asks for the file's current ETag with a HEAD request on a connection of its own, so the
// connection under test starts fresh. Without an answer the result is empty.
QByteArray tst_ServerTransport::etagOf(const QByteArray& path)
{
    std::unique_ptr<HttpConnection> c(connectMain());
    // The second argument marks a HEAD request, as isHead does in rangeAnswers. Such an answer may
    // state a Content-Length though no body follows, and a client that waited for the body would
    // not finish.
    c->send("HEAD " + path + " HTTP/1.1\r\nHost: x\r\n\r\n", true);
    if (!c->waitForAnswer()) {
        return {};
    }
    return c->answer().headers.value("etag");
}

void tst_ServerTransport::rangeAnswers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("headers"); // {etag} stands for the file's ETag
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first"); // the span of the file expected in the body
    QTest::addColumn<qint64>("last");  // first > last: an empty body
    QTest::addColumn<QByteArray>("contentRange");

    const QByteArray get = "GET", head = "HEAD", small = "small.bin";
    QTest::newRow("no range") << get << small << QByteArray() << 200 << 0LL << 999LL
                              << QByteArray();
    QTest::newRow("first bytes") << get << small << QByteArray("Range: bytes=0-99") << 206 << 0LL
                                 << 99LL << QByteArray("bytes 0-99/1000");
    QTest::newRow("open end") << get << small << QByteArray("Range: bytes=990-") << 206 << 990LL
                              << 999LL << QByteArray("bytes 990-999/1000");
    // A suffix counts from the end: 1000 - 10 = 990, so the last ten bytes are 990 to 999.
    QTest::newRow("suffix") << get << small << QByteArray("Range: bytes=-10") << 206 << 990LL
                            << 999LL << QByteArray("bytes 990-999/1000");
    // A suffix longer than the file means the whole file, yet the answer stays a 206, because the
    // client did ask for a range.
    QTest::newRow("suffix longer than the file")
        << get << small << QByteArray("Range: bytes=-5000") << 206 << 0LL << 999LL
        << QByteArray("bytes 0-999/1000");
    QTest::newRow("end past the file") << get << small << QByteArray("Range: bytes=500-5000") << 206
                                       << 500LL << 999LL << QByteArray("bytes 500-999/1000");
    QTest::newRow("spaces and case") << get << small << QByteArray("Range: Bytes = 5 - 6") << 206
                                     << 5LL << 6LL << QByteArray("bytes 5-6/1000");
    // The last byte is at 999, so a start of 1000 is the first one that cannot be served. This row
    // holds the boundary.
    QTest::newRow("start past the end") << get << small << QByteArray("Range: bytes=1000-") << 416
                                        << 1LL << 0LL << QByteArray("bytes */1000");
    QTest::newRow("zero suffix") << get << small << QByteArray("Range: bytes=-0") << 416 << 1LL
                                 << 0LL << QByteArray("bytes */1000");
    // The number does not fit into 64 bits but is still a valid start beyond the end. It has to
    // give 416 like the row for 1000, and neither wrap around to a small offset nor be ignored as
    // something that is not a number.
    QTest::newRow("beyond 64 bits")
        << get << small << QByteArray("Range: bytes=99999999999999999999999-") << 416 << 1LL << 0LL
        << QByteArray("bytes */1000");
    // Several ranges are answered with one plain 206 for a single range and not with a multipart
    // body.
    QTest::newRow("several: the first") << get << small << QByteArray("Range: bytes=0-1,5-9") << 206
                                        << 0LL << 1LL << QByteArray("bytes 0-1/1000");
    // 2000-3000 lies outside the 1000 bytes and is passed over, so 10-19 becomes the answer. The
    // space after the comma must not disturb the parsing.
    QTest::newRow("several: the first the file holds")
        << get << small << QByteArray("Range: bytes=2000-3000, 10-19") << 206 << 10LL << 19LL
        << QByteArray("bytes 10-19/1000");
    QTest::newRow("reversed: ignored")
        << get << small << QByteArray("Range: bytes=9-5") << 200 << 0LL << 999LL << QByteArray();
    QTest::newRow("another unit: ignored")
        << get << small << QByteArray("Range: items=0-5") << 200 << 0LL << 999LL << QByteArray();
    QTest::newRow("not numbers: ignored")
        << get << small << QByteArray("Range: bytes=a-b") << 200 << 0LL << 999LL << QByteArray();
    QTest::newRow("if-range this version")
        << get << small << QByteArray("Range: bytes=0-9\r\nIf-Range: {etag}") << 206 << 0LL << 9LL
        << QByteArray("bytes 0-9/1000");
    QTest::newRow("if-range stale: whole file")
        << get << small << QByteArray("Range: bytes=0-9\r\nIf-Range: \"3e8-1\"") << 200 << 0LL
        << 999LL << QByteArray();
    // The matching tag comes second, so the whole list has to be searched and not just its first
    // entry.
    QTest::newRow("if-none-match this version")
        << get << small << QByteArray("If-None-Match: \"x\", {etag}") << 304 << 1LL << 0LL
        << QByteArray();
    QTest::newRow("if-none-match another") << get << small << QByteArray("If-None-Match: \"x\"")
                                           << 200 << 0LL << 999LL << QByteArray();
    // The span still covers 1000 bytes, because rangeAnswers compares Content-Length with it. That
    // the body itself stays empty is checked there through isHead.
    QTest::newRow("head") << head << small << QByteArray() << 200 << 0LL << 999LL << QByteArray();
    QTest::newRow("head of a range") << head << small << QByteArray("Range: bytes=-4") << 206
                                     << 996LL << 999LL << QByteArray("bytes 996-999/1000");
    QTest::newRow("empty file") << get << QByteArray("empty.txt") << QByteArray() << 200 << 1LL
                                << 0LL << QByteArray();
    // An empty file has no byte at position 0, so even a range from 0 cannot be served, while the
    // same file without a range is a normal 200.
    QTest::newRow("empty file, a range")
        << get << QByteArray("empty.txt") << QByteArray("Range: bytes=0-") << 416 << 1LL << 0LL
        << QByteArray("bytes */0");
}

void tst_ServerTransport::rangeAnswers()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, headers);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(QByteArray, contentRange);

    const QByteArray path = "/files/" + file;
    // Rows without {etag} come out of this unchanged. The tag is fetched at run time because the
    // file is written anew in each run.
    headers.replace("{etag}", etagOf(path));
    // The line end is added only when there is a header. Otherwise the blank line that ends the
    // head would come too early and a stray line end would follow it.
    if (!headers.isEmpty()) {
        headers += "\r\n";
    }
    std::unique_ptr<HttpConnection> c(connectMain());
    const bool isHead = method == "HEAD";
    c->send(method + ' ' + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n", isHead);
    QVERIFY(c->waitForAnswer());
    const HttpConnection::Answer& a = c->answer();
    QCOMPARE(a.status, status);
    const QByteArray whole = file == "small.bin" ? Pattern(0, 1000) : QByteArray();
    // Both ends are inclusive, hence the + 1: 990 to 999 gives mid(990, 10). A row with first >
    // last, written as 1 and 0, expects no bytes.
    const QByteArray expected = first <= last ? whole.mid(first, last - first + 1) : QByteArray();
    QCOMPARE(a.body, isHead ? QByteArray() : expected);
    // A 304 has no body, and HTTP lets it leave out Content-Length or state that of the full file,
    // so there is no single value to compare.
    if (status != 304) {
        QCOMPARE(a.headers.value("content-length").toLongLong(), expected.size());
    }
    // A header that is missing reads as an empty value, so rows with an empty contentRange also
    // check that no Content-Range is sent.
    QCOMPARE(a.headers.value("content-range"), contentRange);
    QCOMPARE(a.headers.value("accept-ranges"), QByteArray("bytes"));
    QVERIFY(a.headers.contains("etag"));
}

void tst_ServerTransport::connectionCarriesOnAfterAFile()
{
    // A browser sends a page's next requests on the connection that brought a file.
    std::unique_ptr<HttpConnection> c(connectMain());
    c->get("/files/small.bin");
    QVERIFY(c->waitForAnswer());
    QCOMPARE(c->answer().body, Pattern(0, 1000));
    c->get("/files/small.bin", "Range: bytes=100-199\r\n");
    QVERIFY(c->waitForAnswer());
    QCOMPARE(c->answer().body, Pattern(100, 100));
    // The path / is not one of the file routes, so the connection has to go from the pump back to
    // ordinary request handling.
    c->get("/");
    QVERIFY(c->waitForAnswer());
    QCOMPARE(c->answer().status, 200);
    QVERIFY(!c->closed());
}

void tst_ServerTransport::eightLargeDownloadsAtOnce()
{
    std::vector<std::unique_ptr<HttpConnection>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back(connectMain());
        // With false as the last argument the tests go by bodyBytes and sha256 and leave the body
        // alone. Eight bodies kept in full would come to 800 MiB.
        clients.back()->get("/files/big.bin", {}, false);
    }
    // A closed connection counts as done too. A download that breaks off then fails at the checks
    // below at once, without using up the three minutes.
    const auto allDone = [&clients] {
        return std::all_of(clients.begin(), clients.end(),
                           [](const auto& c) { return c->answer().complete || c->closed(); });
    };
    QVERIFY(QTest::qWaitFor(allDone, 180000));
    for (const auto& c : clients) {
        QCOMPARE(c->answer().status, 200);
        QCOMPARE(c->answer().bodyBytes, BigSize);
        QCOMPARE(c->answer().sha256.toHex(), m_bigHash.toHex());
    }
    // The pump may finish shortly after the client has its last byte, so the count is polled.
    // Reaching 0 also matters to the next test, which expects exactly one running pump.
    QTRY_COMPARE(FilePump::running(), 0);
}

void tst_ServerTransport::clientLeavingMidFileFreesThePump()
{
    std::unique_ptr<HttpConnection> c(connectMain());
    c->get("/files/big.bin", {}, false);
    // More than two chunks have arrived, so the transfer is well under way, and with 100 MiB to
    // send it is far from its end when the client leaves.
    QTRY_VERIFY(c->answer().bodyBytes > 2 * FilePump::ChunkSize);
    QCOMPARE(FilePump::running(), 1);
    // abort() drops the connection at once and does not wait for pending data, as when a browser
    // tab is closed during a download.
    c->socket().abort();
    QTRY_COMPARE(FilePump::running(), 0);
    // And the server serves the next one as before.
    std::unique_ptr<HttpConnection> next(connectMain());
    next->get("/files/small.bin", "Range: bytes=-1\r\n");
    QVERIFY(next->waitForAnswer());
    QCOMPARE(next->answer().body, Pattern(999, 1));
}

void tst_ServerTransport::mimeTypes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("wasm") << QStringLiteral("player.wasm") << QByteArray("application/wasm");
    QTest::newRow("upper case") << QStringLiteral("MOVIE.SWF")
                                << QByteArray("application/x-shockwave-flash");
    QTest::newRow("two dots") << QStringLiteral("clip.old.flv") << QByteArray("video/x-flv");
    // The last dot belongs to the folder name. Taking what follows it would give "2/readme" as the
    // extension.
    QTest::newRow("dot only in the folder")
        << QStringLiteral("v1.2/readme") << QByteArray("application/octet-stream");
    QTest::newRow("unknown") << QStringLiteral("setup.exe")
                             << QByteArray("application/octet-stream");
    QTest::newRow("ends in a dot")
        << QStringLiteral("name.") << QByteArray("application/octet-stream");
}

void tst_ServerTransport::mimeTypes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, type);
    QCOMPARE(MimeTypeFor(name), type);
    // Of the names in the table only player.wasm was written by initTestCase, so that row is also
    // checked through the Content-Type of a real answer. The others test the lookup alone.
    if (QFile::exists(m_files + name)) {
        std::unique_ptr<HttpConnection> c(connectMain());
        c->get("/files/" + name.toUtf8());
        QVERIFY(c->waitForAnswer());
        QCOMPARE(c->answer().headers.value("content-type"), type);
    }
}

// The head is sent exactly as given and bodyBytes may be less than the length it announces. With 0
// the refusal has to come from the head alone, before a byte of the body has arrived.
void tst_ServerTransport::bodiesOverTheLimitAreRefused_data()
{
    QTest::addColumn<bool>("content"); // sent to the content origin
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("bodyBytes"); // how much of the body the client sends
    QTest::addColumn<int>("status");

    const qint64 limit = RequestSizeGuard::MainBodyLimit;
    const QByteArray put = "PUT /echo HTTP/1.1\r\nHost: x\r\n";
    QTest::newRow("a whole upload chunk passes")
        << false
        << put + "Content-Length: " + QByteArray::number(RequestSizeGuard::UploadChunkLimit) +
               "\r\n\r\n"
        << RequestSizeGuard::UploadChunkLimit << 200;
    QTest::newRow("one byte over, refused before the body")
        << false << put + "Content-Length: " + QByteArray::number(limit + 1) + "\r\n\r\n"
        << 0LL << 413;
    // A billion bytes are announced and 4 MiB follow. The client must be able to read the 413
    // although part of its body is already on the way.
    QTest::newRow("refused while the body comes")
        << false << put + "Content-Length: 1000000000\r\n\r\n"
        << 4LL * 1024 * 1024 << 413;
    QTest::newRow("chunked: no length") << false << put + "Transfer-Encoding: chunked\r\n\r\n"
                                        << 0LL << 411;
    // With two lengths that differ it is unclear where the body ends and the next request begins,
    // so the request is refused as malformed.
    QTest::newRow("two lengths") << false << put + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n"
                                 << 0LL << 400;
    // No line end follows the 70000 bytes, so the head does not become complete. The refusal has
    // to come from its size while it is still being read.
    QTest::newRow("a head without end")
        << false << put + "X-Long: " + QByteArray(70000, 'a') << 0LL << 431;
    QTest::newRow("the content origin takes little")
        << true << QByteArray("POST /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n")
        << 0LL << 413;
}

void tst_ServerTransport::bodiesOverTheLimitAreRefused()
{
    QFETCH(bool, content);
    QFETCH(QByteArray, head);
    QFETCH(qint64, bodyBytes);
    QFETCH(int, status);

    HttpConnection c;
    c.connectPlain(content ? m_server->contentPort() : m_server->mainPort());
    c.send(head);
    const QByteArray piece(256 * 1024, 'u');
    for (qint64 sent = 0; sent < bodyBytes; sent += piece.size()) {
        // The last piece is cut to what remains; 4 MiB go out as 16 full pieces. The socket
        // buffers these writes, and they reach the server once waitForAnswer lets the event loop
        // run.
        c.socket().write(piece.left(int(qMin<qint64>(piece.size(), bodyBytes - sent))));
    }
    QVERIFY(c.waitForAnswer(20000));
    QCOMPARE(c.answer().status, status);
    if (status == 200) {
        QCOMPARE(QJsonDocument::fromJson(c.answer().body)["size"].toInteger(), bodyBytes);
        // The guard follows the body to its end: the next request on the connection is read.
        c.get("/files/small.bin", "Range: bytes=0-0\r\n");
        QVERIFY(c.waitForAnswer());
        QCOMPARE(c.answer().status, 206);
    } else {
        // A refusal must carry a readable error in JSON, and the connection must then close, since
        // the rest of the refused body could otherwise be taken for the next request.
        QVERIFY(!QJsonDocument::fromJson(c.answer().body)["error"].toString().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(c.closed(), 5000);
    }
}

void tst_ServerTransport::stalledAndIdleConnectionsAreClosed_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("answered"); // an answer comes before the connection closes
    QTest::newRow("half a head") << QByteArray("GET / HTTP/1.1\r\nHo") << false;
    QTest::newRow("half a body") << QByteArray("PUT /echo HTTP/1.1\r\nHost: x\r\n"
                                               "Content-Length: 1000\r\n\r\n0123456789")
                                 << false;
    QTest::newRow("nothing at all") << QByteArray() << false;
    QTest::newRow("idle after an answer")
        << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") << true;
}

void tst_ServerTransport::stalledAndIdleConnectionsAreClosed()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, answered);
    // The limits are shortened so that each row's connection closes well within the five seconds
    // waited below.
    RequestSizeGuard::setTimeLimitsForTests(300, 300, 600);
    // A failing check returns from the test early. The guard still runs then, so the short limits
    // do not reach later tests on the same server.
    auto restore = qScopeGuard([] { RequestSizeGuard::setTimeLimitsForTests(0, 0, 0); });
    std::unique_ptr<HttpConnection> c(connectMain());
    c->send(sent);
    QTRY_VERIFY_WITH_TIMEOUT(c->closed(), 5000);
    // The three stalled rows must be closed without a complete answer. The idle row must have had
    // its answer first.
    QCOMPARE(c->answer().complete, answered);
}

void tst_ServerTransport::pausedDownloadIsNotIdle()
{
    RequestSizeGuard::setTimeLimitsForTests(300, 300, 600);
    auto restore = qScopeGuard([] { RequestSizeGuard::setTimeLimitsForTests(0, 0, 0); });
    std::unique_ptr<HttpConnection> c(connectMain());
    c->get("/files/big.bin", {}, false);
    // Waiting for the first MiB makes sure the pause falls into a running transfer and not before
    // its start.
    QTRY_VERIFY(c->answer().bodyBytes > 1024 * 1024);
    c->setPaused(true);
    QTest::qWait(1500); // longer than a connection may be idle
    QVERIFY(!c->closed());
    c->setPaused(false);
    QVERIFY(c->waitForAnswer(60000));
    // The hash covers the whole file, so it shows that no bytes were lost or repeated around the
    // pause.
    QCOMPARE(c->answer().sha256.toHex(), m_bigHash.toHex());
}

void tst_ServerTransport::securityHeaders_data()
{
    QTest::addColumn<bool>("content");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("host");      // the Host header sent
    QTest::addColumn<QByteArray>("policyHas"); // a part the Content-Security-Policy must hold
    QTest::addColumn<bool>("noFraming");       // X-Frame-Options: DENY

    const QByteArray contentOrigin = m_server->services().options.contentOrigin().toUtf8();
    const QByteArray mainOrigin = m_server->services().options.mainOrigin().toUtf8();
    const QByteArray local = "127.0.0.1";
    QTest::newRow("main page") << false << QByteArray("/") << local << "frame-src " + contentOrigin
                               << true;
    QTest::newRow("a file") << false << QByteArray("/files/small.bin") << local
                            << QByteArray("sandbox") << false;
    QTest::newRow("no such page") << false << QByteArray("/app/nothing.js") << local
                                  << QByteArray("default-src 'self'") << true;
    QTest::newRow("no such address")
        << false << QByteArray("/nowhere") << local << QByteArray() << false;
    QTest::newRow("content origin")
        << true << QByteArray("/hello") << local << "frame-ancestors " + mainOrigin << false;
    // Reached under another name than the configured one (a name instead of the address): the
    // pages under that name frame the content origin under it, and only they may frame it.
    QTest::newRow("main page by another name")
        << false << QByteArray("/") << QByteArray("LocalHost:1")
        << "frame-src " + contentOrigin +
               " http://localhost:" + QByteArray::number(m_server->contentPort())
        << true;
    QTest::newRow("content origin by another name")
        << true << QByteArray("/hello") << QByteArray("localhost")
        << "frame-ancestors " + mainOrigin +
               " http://localhost:" + QByteArray::number(m_server->mainPort())
        << false;
    // A semicolon separates directives in a Content-Security-Policy, so this host would split the
    // policy if it were copied in. The expected text has the semicolon directly after the
    // configured origin, which shows that nothing was added to the list.
    QTest::newRow("a name that is none") << false << QByteArray("/") << QByteArray("a b;c")
                                         << "frame-src " + contentOrigin + ";" << true;
}

void tst_ServerTransport::securityHeaders()
{
    QFETCH(bool, content);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, policyHas);
    QFETCH(bool, noFraming);

    HttpConnection c;
    c.connectPlain(content ? m_server->contentPort() : m_server->mainPort());
    c.send("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    QVERIFY(c.waitForAnswer());
    const auto& h = c.answer().headers;
    QCOMPARE(h.value("x-content-type-options"), QByteArray("nosniff"));
    QCOMPARE(h.value("referrer-policy"), QByteArray("no-referrer"));
    QVERIFY2(h.value("content-security-policy").contains(policyHas),
             h.value("content-security-policy").constData());
    QVERIFY(!h.value("content-security-policy").contains("unsafe-inline"));
    // Compared in both directions: DENY must be there when the row says so and must be absent
    // otherwise, as files and content pages are meant to be shown in frames.
    QCOMPARE(h.value("x-frame-options") == "DENY", noFraming);
    // Plain HTTP must not order the browser to TLS it cannot reach.
    QVERIFY(!h.contains("strict-transport-security"));
}

void tst_ServerTransport::tlsWithTheServersOwnCertificate()
{
    // A state folder apart from that of the shared server, so the first pass starts without a
    // certificate and has to make one.
    const QString state = m_dir.filePath(QStringLiteral("tls-state"));
    QByteArray firstFingerprint;
    // Each pass destroys its server at the end. The second one can therefore know the certificate
    // only from the files in the state folder.
    for (int start = 0; start < 2; ++start) {
        KelvastraServer server(LoopbackOptions(m_files, state, true));
        server.add(std::make_unique<FileRoutes>(m_files));
        const Result<> started = server.start();
        QVERIFY2(started.ok(), qPrintable(started.error()));

        const QString certificateFile = state + QStringLiteral("/certificate.pem");
        const QList<QSslCertificate> certificate = QSslCertificate::fromPath(certificateFile);
        QCOMPARE(certificate.size(), 1);
        QCOMPARE(ServerCertificate::fingerprint(certificate.first()),
                 server.certificateFingerprint());
        // 32 pairs of upper-case hex digits joined by colons, 95 characters in all, which is the
        // length of a SHA-256 digest.
        QVERIFY(QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){31}[0-9A-F]{2}$"))
                    .match(QString::fromLatin1(server.certificateFingerprint()))
                    .hasMatch());
        // The comparison is exact, so any right for the group or for others on the private key
        // fails the test. Qt reports the rights of the owner and of the current user separately,
        // hence the four flags.
        QCOMPARE(QFile::permissions(state + QStringLiteral("/certificate-key.pem")),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        // The next start keeps the certificate the administrator checked.
        if (start == 0) {
            firstFingerprint = server.certificateFingerprint();
        } else {
            QCOMPARE(server.certificateFingerprint(), firstFingerprint);
        }

        // Both origins over TLS, the name verified against the certificate.
        for (const quint16 port : {server.mainPort(), server.contentPort()}) {
            HttpConnection c;
            c.connectTls(port, certificate);
            // A failed handshake closes the connection, which ends the wait early and leaves the
            // reason to the next check.
            QTRY_VERIFY_WITH_TIMEOUT(c.socket().isEncrypted() || c.closed(), 10000);
            QVERIFY2(c.tlsErrors().isEmpty(), qPrintable(c.tlsErrors().value(0).errorString()));
            QCOMPARE(ServerCertificate::fingerprint(c.socket().peerCertificate()),
                     server.certificateFingerprint());
            // The file routes exist on the main origin and /hello on the content origin, so the
            // port decides which path can give a 200.
            c.get(port == server.mainPort() ? "/files/small.bin" : "/hello");
            QVERIFY(c.waitForAnswer());
            QCOMPARE(c.answer().status, 200);
            QVERIFY(c.answer().headers.value("strict-transport-security").startsWith("max-age="));
            // The size guard reads the decrypted stream as well.
            c.send("PUT /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                   QByteArray::number(RequestSizeGuard::MainBodyLimit + 1) + "\r\n\r\n");
            QVERIFY(c.waitForAnswer());
            // FileRoutes adds no /echo to the content origin, yet 413 is expected there as well:
            // the size is judged before the route matters.
            QCOMPARE(c.answer().status, 413);
        }
    }
}

void tst_ServerTransport::configuredCertificateProblemsAreTold_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("named"); // the file the message must name
    QTest::newRow("good pair") << QString() << QString();
    QTest::newRow("no key file") << QStringLiteral("no key") << QStringLiteral("key.pem");
    QTest::newRow("key not PEM") << QStringLiteral("key garbage") << QStringLiteral("key.pem");
    QTest::newRow("certificate not PEM")
        << QStringLiteral("certificate garbage") << QStringLiteral("cert.pem");
}

void tst_ServerTransport::configuredCertificateProblemsAreTold()
{
    QFETCH(QString, fault);
    QFETCH(QString, named);
    // A fresh folder for each row, so a file spoiled by one row does not reach the next.
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    // Each row begins with a valid pair and then breaks at most one file, so a failure can be
    // traced to that file.
    QVERIFY(ServerCertificate::generate(cert, key, QStringLiteral("kelvastra.school.example"),
                                        QStringLiteral("127.0.0.1"))
                .ok());
    const auto spoil = [](const QString& path) {
        // Opening with WriteOnly truncates the file, so nothing of the valid PEM text remains.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a PEM file\n");
    };
    if (fault == QLatin1String("no key")) {
        QVERIFY(QFile::remove(key));
    } else if (fault == QLatin1String("key garbage")) {
        spoil(key);
    } else if (fault == QLatin1String("certificate garbage")) {
        spoil(cert);
    }
    ServerOptions o = LoopbackOptions(m_files, dir.filePath(QStringLiteral("state")), true);
    o.certificateFile = cert;
    o.keyFile = key;
    KelvastraServer server(o);
    const Result<> started = server.start();
    if (named.isEmpty()) {
        QVERIFY2(started.ok(), qPrintable(started.error()));
        QCOMPARE(server.certificateFingerprint(),
                 ServerCertificate::fingerprint(QSslCertificate::fromPath(cert).value(0)));
        // Nothing made in the state folder when the configuration names the certificate.
        QVERIFY(!QFile::exists(o.stateFolder + QStringLiteral("/certificate.pem")));
    } else {
        // The start has to fail, and the message must name the file at fault, so that an
        // administrator knows which of the two to look at.
        QVERIFY(!started.ok());
        QVERIFY2(started.error().contains(named), qPrintable(started.error()));
    }
}

// Rows with an error leave the ports and the limit at 0. Those values are not compared, because
// commandLine returns once it has checked the message.
void tst_ServerTransport::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("config"); // INI text; none when empty
    QTest::addColumn<QString>("error");  // a part of the failure, or empty
    QTest::addColumn<int>("listenPort");
    QTest::addColumn<int>("contentPort");
    QTest::addColumn<qint64>("uploadLimit");

    // This is 2147483648, one more than a 32-bit int can hold, so the LL is needed to keep the
    // product from overflowing.
    const qint64 defaultLimit = 2048LL * 1024 * 1024;
    // Only the main port is given, and the content port becomes the next one, 9000 + 1.
    QTest::newRow("content port follows") << QStringList{"--listen", "127.0.0.1:9000"} << QString()
                                          << QString() << 9000 << 9001 << defaultLimit;
    // The command line replaces the main address alone. The content port stays at 7300 from the
    // file and does not become 7101, and the limit of 10 MB is read as 10485760 bytes.
    QTest::newRow("config read, command line over it")
        << QStringList{"--listen", "127.0.0.1:7100"}
        << QStringLiteral(
               "listen=0.0.0.0:7000\ncontent-listen=127.0.0.1:7300\nupload-limit-mb=10\n")
        << QString() << 7100 << 7300 << 10LL * 1024 * 1024;
    QTest::newRow("not an address") << QStringList{"--listen", "nonsense"} << QString()
                                    << QStringLiteral("listen") << 0 << 0 << 0LL;
    QTest::newRow("one port for both")
        << QStringList{"--listen", ":9000", "--content-listen", ":9000"} << QString()
        << QStringLiteral("9000") << 0 << 0 << 0LL;
    QTest::newRow("certificate without its key")
        << QStringList{"--certificate", "/etc/ssl/x.pem"} << QString() << QStringLiteral("key") << 0
        << 0 << 0LL;
    QTest::newRow("upload limit not a number")
        << QStringList() << QStringLiteral("upload-limit-mb=lots\n")
        << QStringLiteral("upload-limit-mb") << 0 << 0 << 0LL;
    QTest::newRow("no such config file")
        << QStringList{"--config", "/nonexistent/server.conf"} << QString()
        << QStringLiteral("/nonexistent/server.conf") << 0 << 0 << 0LL;
}

void tst_ServerTransport::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, config);
    QFETCH(QString, error);
    QFETCH(int, listenPort);
    QFETCH(int, contentPort);
    QFETCH(qint64, uploadLimit);

    QTemporaryDir dir;
    const QString library = dir.filePath(QStringLiteral("Data.mdb"));
    // An empty file is enough here. The temporary QFile creates it and closes it again at the end
    // of the statement.
    QFile(library).open(QIODevice::WriteOnly);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Attachment")));
    // The first entry is the program name, in the place where a real command line has it.
    QStringList all{QStringLiteral("kelvastra-server"), QStringLiteral("--library"), library};
    if (!config.isEmpty()) {
        // The file object ends with this block, which closes it and writes out the text before
        // fromCommandLine reads it.
        QFile ini(dir.filePath(QStringLiteral("server.conf")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(config.toUtf8());
        all << QStringLiteral("--config") << ini.fileName();
    }
    all += arguments;
    const Result<ServerOptions> o = ServerOptions::fromCommandLine(all);
    if (!error.isEmpty()) {
        QVERIFY(!o.ok());
        QVERIFY2(o.error().contains(error), qPrintable(o.error()));
        return;
    }
    QVERIFY2(o.ok(), qPrintable(o.error()));
    QCOMPARE(o->listenPort, listenPort);
    QCOMPARE(o->contentPort, contentPort);
    QCOMPARE(o->uploadLimitBytes, uploadLimit);
    // A file library's folder is the Attachment beside it, as for the desktop program.
    QCOMPARE(o->attachments, dir.filePath(QStringLiteral("Attachment")) + QLatin1Char('/'));
}

QTEST_GUILESS_MAIN(tst_ServerTransport)
#include "tst_server_transport.moc"
