// The memory of kelvastra-server while a large file is uploaded: Qt HTTP Server holds each
// request body whole, so the page sends chunks of 8 MiB and the server keeps none of them
// once written. The server runs in a process of its own (ServedProcess), so that its resident
// memory is measured alone, sampled while the chunks come in
// and while the finished upload is imported. Figures only; nothing is asserted.
//
//   bench_server_upload [--megabytes N]   (default 300)

#include "BenchTarget.h"
#include "storage/SharedState.h"
#include "support/HeaderAuth.h"
#include "support/ServedProcess.h"
#include "support/SmallDisk.h"
#include "support/TestWorld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStorageInfo>
#include <QTimer>
#include <cstdio>

namespace {

constexpr qint64 kChunk = 8ll << 20;

// VmRSS or VmHWM of a process, in MiB.
double memoryOf(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toDouble() / 1024;
        }
    }
    return -1;
}

struct Client
{
    QNetworkAccessManager nam;
    quint16 port = 0;

    QJsonObject send(const QByteArray& verb, const QString& path, const QByteArray& body,
                     int& status)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        request.setRawHeader("X-Test-User", HeaderAuth::teacher().toUtf8());
        request.setRawHeader("X-CSRF-Token", HeaderAuth::token(HeaderAuth::teacher()).toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        QNetworkReply* reply = nam.sendCustomRequest(request, verb, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) {
            loop.exec();
        }
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    if (ServedProcess::wanted(argc, argv)) {
        return ServedProcess::serve(argc, argv);
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    qint64 megabytes = 300;
    if (const qsizetype at = args.indexOf(QStringLiteral("--megabytes")); at > 0) {
        megabytes = args.value(at + 1).toLongLong();
    }
    const qint64 size = megabytes << 20;

    // The part and the library's copy, with the server's reserve beside them: on a file system
    // of their own where one can be mounted, so that a full shared disk does not stop the run
    // (the pages of a file there are not the server's resident memory).
    const qint64 needed = 2 * size + (256ll << 20);
    SmallDisk own(needed + (64ll << 20));
    if (own.available()) {
        qputenv("TMPDIR", QFile::encodeName(own.path()));
    }
    TestWorld world;
    const QString library = world.makeLibrary();
    const QString attachments = Shared().AttachmentFolder;
    QStorageInfo disk(world.root());
    if (disk.bytesAvailable() < needed) {
        std::printf("bench_server_upload: %lld MB free where %lld MB are needed; skipped\n",
                    disk.bytesAvailable() >> 20, needed >> 20);
        return 0;
    }
    std::printf("the library and the server's state on %s\n",
                own.available() ? "a tmpfs of their own" : "the disk");

    QProcess server;
    Client client;
    client.port =
        ServedProcess::start(server, library, attachments, world.path(QStringLiteral("state")));
    if (client.port == 0) {
        std::printf("bench_server_upload: the server did not start\n");
        return 1;
    }
    const qint64 pid = server.processId();

    int status = 0;
    auto upload = [&](const QString& name, qint64 bytes, double& peak) {
        const QJsonObject begun =
            client.send("POST", QStringLiteral("/api/uploads"),
                        QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                                  {QStringLiteral("size"), bytes},
                                                  {QStringLiteral("kind"), 4}})
                            .toJson(),
                        status);
        const QString id = begun.value(QStringLiteral("upload")).toString();
        if (status != 201) {
            std::printf("begin: %d %s\n", status,
                        qPrintable(begun.value(QStringLiteral("error")).toString()));
            return false;
        }
        QByteArray chunk(int(std::min(kChunk, bytes)), 'v');
        for (qint64 at = 0; at < bytes; at += kChunk) {
            const qint64 length = std::min(kChunk, bytes - at);
            chunk.fill(char('a' + (at / kChunk) % 26), length);
            client.send("PUT", QStringLiteral("/api/uploads/%1?offset=%2").arg(id).arg(at), chunk,
                        status);
            if (status != 200) {
                std::printf("chunk at %lld: %d\n", at, status);
                return false;
            }
            peak = std::max(peak, memoryOf(pid, "VmRSS:"));
        }
        // Sampled while the import copies the part into the library and syncs it.
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { peak = std::max(peak, memoryOf(pid, "VmRSS:")); });
        sampler.start(20);
        const QJsonObject done =
            client.send("POST", QStringLiteral("/api/uploads/%1/finish").arg(id), "{}", status);
        if (status != 200) {
            std::printf("finish: %d %s\n", status,
                        qPrintable(done.value(QStringLiteral("error")).toString()));
            return false;
        }
        return true;
    };

    const double started = memoryOf(pid, "VmRSS:");
    double ignored = 0;
    // One small upload first, so that what the first import loads is not counted as growth.
    if (!upload(QStringLiteral("热身.mp4"), 4096, ignored)) {
        return 1;
    }
    const double before = memoryOf(pid, "VmRSS:");
    double peak = before;
    QElapsedTimer timer;
    timer.start();
    const bool ok = upload(QStringLiteral("大视频.mp4"), size, peak);
    const double seconds = timer.elapsed() / 1000.0;
    const double after = memoryOf(pid, "VmRSS:");
    const double highWater = memoryOf(pid, "VmHWM:");
    server.terminate();
    server.waitForFinished(10000);
    if (!ok) {
        return 1;
    }
    std::printf("upload of %lld MB in %lld MiB chunks: %.1f s (%.0f MB/s, import included)\n",
                megabytes, kChunk >> 20, seconds, megabytes / seconds);
    std::printf("server RSS: %.1f MiB at start, %.1f MiB before, peak %.1f MiB, %.1f MiB after; "
                "high-water mark %.1f MiB\n",
                started, before, peak, after, highWater);
    const double growth = peak - before;
    ReportTarget(Measured("server RSS growth during a %lld MB upload", megabytes),
                 Measured("%.1f MiB", growth), "<= 50 MB", growth <= 50);
    return 0;
}
