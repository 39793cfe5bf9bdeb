// kelvastra-server's transport beside nginx, the two serving the same 100 MB file from the same
// folder on the loopback, plain HTTP and TLS: 8 clients (wrk, one connection each) download it
// over and over for a few seconds. Figures: the time of each download (mean and the slowest),
// the data rate, and the server's memory growth while the 8 download (its VmRSS before, the
// highest VmRSS seen during, from /proc/PID/status). nginx runs with Debian's usual settings
// (a worker per core, sendfile) from a configuration of its own on a free port, and once more
// with one worker, as one thread runs the whole of kelvastra-server's transport; without nginx
// or wrk the figures it would give are left out, with a word why.

#include "BenchTarget.h"
#include "ProcessStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// Fetches one generated file from kelvastra-server and then from nginx, and turns wrk's printed
// report into figures and verdicts. main() writes the file into a temporary folder and goes
// through plain HTTP and then TLS: it starts a server as a child process, waits until it is ready,
// lets Measure() run wrk against it and stops it before the next one starts. Both passes share the
// state folder, and in the TLS pass nginx reads its certificate from there, so kelvastra-server
// has to run first. Missing nginx figures only drop the comparisons; missing kelvastra-server
// figures end the bench with 1.
constexpr qint64 FileSize = 100LL * 1024 * 1024;
constexpr int Clients = 8;
constexpr int Seconds = 5;

// Listening without a port number makes the system choose an unused one. The probe closes when the
// function returns, which leaves the number for the server the caller starts next.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

double Milliseconds(const QString& number, const QString& unit)
{
    const double n = number.toDouble();
    if (unit == QLatin1String("us")) {
        return n / 1000;
    }
    if (unit == QLatin1String("s")) {
        return n * 1000;
    }
    if (unit == QLatin1String("m")) {
        return n * 60000;
    }
    return n;
}

struct Figures
{
    double meanMs = 0;
    double slowestMs = 0;
    int downloads = 0;
    int errors = 0;
    double mbPerSecond = 0;
    double growthMiB = 0;
};

// wrk's downloads of url, and the memory of the process pid (0: not watched) meanwhile.
std::optional<Figures> Measure(const QString& url, qint64 pid)
{
    const long before = pid ? StatusKiB(pid, "VmRSS:") : 0;
    QProcess wrk;
    wrk.setProcessChannelMode(QProcess::MergedChannels);
    wrk.start(QStringLiteral("wrk"),
              {QStringLiteral("-t%1").arg(Clients), QStringLiteral("-c%1").arg(Clients),
               QStringLiteral("-d%1s").arg(Seconds), QStringLiteral("--timeout"),
               QStringLiteral("30s"), url});
    long highest = before;
    // Waiting in steps of 20 ms doubles as the sampling clock: a timeout returns false, and the
    // body takes another VmRSS reading.
    while (!wrk.waitForFinished(20)) {
        if (pid) {
            highest = std::max(highest, StatusKiB(pid, "VmRSS:"));
        }
        // waitForFinished() also returns false when the process is not running, for example
        // because wrk could not be started; without this check the loop would then go on for ever.
        if (wrk.state() == QProcess::NotRunning) {
            break;
        }
    }
    const QString out = QString::fromUtf8(wrk.readAll());
    // wrk's Latency line holds the mean, the deviation and the maximum in that order: groups 1 and
    // 2 take the mean, the deviation is skipped, groups 3 and 4 take the maximum. In the last
    // group ms has to stand before m, or 12.92ms would be read as 12.92 minutes.
    const QRegularExpressionMatch latency =
        QRegularExpression(
            QStringLiteral(
                "Latency\\s+([\\d.]+)(us|ms|s|m)\\s+[\\d.]+\\w+\\s+([\\d.]+)(us|ms|s|m)"))
            .match(out);
    const QRegularExpressionMatch count =
        QRegularExpression(QStringLiteral("(\\d+) requests in ([\\d.]+)s")).match(out);
    if (!latency.hasMatch() || !count.hasMatch()) {
        std::printf("  wrk gave no figures for %s:\n%s\n", qPrintable(url), qPrintable(out));
        return std::nullopt;
    }
    Figures f;
    f.meanMs = Milliseconds(latency.captured(1), latency.captured(2));
    f.slowestMs = Milliseconds(latency.captured(3), latency.captured(4));
    f.downloads = count.captured(1).toInt();
    const double seconds = count.captured(2).toDouble();
    // For example, 400 downloads in 5.00 s are 400 * 100 MiB / 5 = 8000 MiB/s. Zero seconds give 0
    // instead of a division by zero.
    f.mbPerSecond = seconds > 0 ? f.downloads * double(FileSize) / (1024 * 1024) / seconds : 0;
    const QRegularExpressionMatch errors =
        QRegularExpression(QStringLiteral("Non-2xx or 3xx responses: (\\d+)|Socket errors: connect "
                                          "(\\d+), read (\\d+), write (\\d+), timeout (\\d+)"))
            .match(out);
    if (errors.hasMatch()) {
        for (int i = 1; i <= 5; ++i) {
            f.errors += errors.captured(i).toInt();
        }
    }
    // highest starts at before, so the difference cannot be negative; 51200 KiB more give 50 MiB.
    f.growthMiB = pid ? (highest - before) / 1024.0 : 0;
    return f;
}

// Tries a new connection until one is accepted or about 10 s have passed. A refused connection
// fails at once, so the pause keeps the loop from spinning while the server is still starting.
bool WaitForPort(quint16 port)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(200)) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

void Print(const char* who, const char* scheme, const Figures& f)
{
    std::printf("  %-18s %-5s %4d downloads, each %6.0f ms on average, slowest %6.0f ms, "
                "%6.0f MiB/s in all, %d errors",
                who, scheme, f.downloads, f.meanMs, f.slowestMs, f.mbPerSecond, f.errors);
    if (f.growthMiB > 0) {
        std::printf(", memory growth %.1f MiB", f.growthMiB);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
        std::printf("bench_server: wrk is not installed (scripts/install-deps.sh installs it): "
                    "skipped\n");
        return 0;
    }
    QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (nginx.isEmpty()) {
        nginx =
            QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    }

    QTemporaryDir dir;
    const QString files = dir.filePath(QStringLiteral("files"));
    QDir().mkpath(files);
    {
        // The file lives in a block of its own so that it is closed, and its buffered data
        // written, before a server opens it.
        QFile big(files + QStringLiteral("/big.bin"));
        if (!big.open(QIODevice::WriteOnly)) {
            std::printf("cannot write %s\n", qPrintable(big.fileName()));
            return 1;
        }
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 at = 0; at < FileSize; at += block.size()) {
            for (int i = 0; i < block.size(); ++i) {
                block[i] = char((at + i) * 131 >> 3);
            }
            big.write(block);
        }
    }
    // nginx's workers read as the user they become; the folder must let them.
    QFile::setPermissions(dir.path(),
                          QFile::permissions(dir.path()) | QFile::ExeOther | QFile::ReadOther);
    QFile::setPermissions(files, QFile::permissions(files) | QFile::ExeOther | QFile::ReadOther);

    std::printf(
        "100 MB to %d clients at once for %d s (wrk, one connection each), on the loopback\n",
        Clients, Seconds);
    const QString state = dir.filePath(QStringLiteral("state"));
    std::optional<Figures> nginxFigures[2];
    for (const bool tls : {false, true}) {
        const char* scheme = tls ? "https" : "http";
        const quint16 ours = FreePort();
        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{QStringLiteral("--folder"), files,
                         QStringLiteral("--state"),  state,
                         QStringLiteral("--port"),   QString::number(ours)};
        if (!tls) {
            args << QStringLiteral("--insecure-http");
        }
        host.start(QStringLiteral(KELVASTRA_SERVER_HOST), args);
        // The first line on stdout, awaited for up to 20 s, has to begin with ready, so that wrk
        // is not let loose on a server that is still starting.
        if (!host.waitForReadyRead(20000) || !host.readLine().startsWith("ready")) {
            std::printf("the server did not start\n");
            return 1;
        }
        const auto our =
            Measure(QStringLiteral("%1://127.0.0.1:%2/files/big.bin").arg(scheme).arg(ours),
                    host.processId());
        host.terminate();
        host.waitForFinished(10000);
        if (!our) {
            return 1;
        }
        Print("kelvastra-server", scheme, *our);

        // Debian's usual nginx (a worker per core), and one worker, like the one thread that
        // runs kelvastra-server's transport.
        std::optional<Figures> oneWorker;
        for (const bool perCore : {true, false}) {
            if (nginx.isEmpty()) {
                break;
            }
            const quint16 port = FreePort();
            const QString conf = dir.filePath(QStringLiteral("nginx-%1.conf").arg(scheme));
            QFile c(conf);
            c.open(QIODevice::WriteOnly);
            const QString listen =
                tls ? QStringLiteral("listen 127.0.0.1:%1 ssl; ssl_certificate %2/certificate.pem; "
                                     "ssl_certificate_key %2/certificate-key.pem;")
                          .arg(port)
                          .arg(state)
                    : QStringLiteral("listen 127.0.0.1:%1;").arg(port);
            // This arg() with several strings fills them in a single pass, so percent signs inside
            // the inserted paths are left alone. daemon off keeps nginx the very process QProcess
            // started, so that terminate() reaches it. The temporary paths lie in the bench's
            // folder because an ordinary user may not write to the system's. As root, the user
            // line keeps the workers from changing to another account.
            c.write(QStringLiteral("%1daemon off; worker_processes %5; pid %2/nginx.pid; "
                                   "error_log %2/nginx-error.log;\n"
                                   "events { worker_connections 256; }\n"
                                   "http { access_log off; sendfile on; tcp_nopush on;\n"
                                   "  client_body_temp_path %2/t1; proxy_temp_path %2/t2; "
                                   "fastcgi_temp_path %2/t3;\n"
                                   "  uwsgi_temp_path %2/t4; scgi_temp_path %2/t5;\n"
                                   "  server { %3 location /files/ { alias %4/; } } }\n")
                        .arg(geteuid() == 0 ? QStringLiteral("user root;\n") : QString(),
                             dir.path(), listen, files,
                             perCore ? QStringLiteral("auto") : QStringLiteral("1"))
                        .toUtf8());
            c.close();
            QProcess server;
            server.setProcessChannelMode(QProcess::ForwardedChannels);
            server.start(nginx, {QStringLiteral("-c"), conf, QStringLiteral("-p"), dir.path()});
            if (!server.waitForStarted() || !WaitForPort(port)) {
                std::printf("  nginx did not start: left out\n");
            } else {
                const auto f = Measure(
                    QStringLiteral("%1://127.0.0.1:%2/files/big.bin").arg(scheme).arg(port), 0);
                if (f) {
                    Print(perCore ? "nginx" : "nginx, one worker", scheme, *f);
                    (perCore ? nginxFigures[tls] : oneWorker) = f;
                }
            }
            // The next round writes the same configuration name and pid file, so this nginx has to
            // be gone first.
            server.terminate();
            server.waitForFinished(10000);
        }
        // With 900 ms against 600 ms this prints 1.50x. The lower bound of 1 ms keeps the divisor
        // from being zero.
        if (oneWorker) {
            std::printf("  kelvastra-server against nginx with one worker: %.2fx the time of a "
                        "download\n",
                        our->meanMs / std::max(1.0, oneWorker->meanMs));
        }

        const std::string label = std::string("server: 100 MB to 8 clients at once, ") + scheme;
        // A download that failed could make the others look quick, so an error misses the target
        // whatever the times are.
        const bool each = our->slowestMs <= 1000 && our->errors == 0;
        ReportTarget(label + ", slowest download", Measured("%.0f ms", our->slowestMs),
                     "<= 1000 ms", each);
        if (nginxFigures[tls]) {
            const double ratio = our->meanMs / std::max(1.0, nginxFigures[tls]->meanMs);
            ReportTarget(label + ", vs nginx", Measured("%.2fx", ratio), "<= 2.5x", ratio <= 2.5);
        } else if (nginx.isEmpty()) {
            std::printf(
                "  nginx is not installed (scripts/install-deps.sh installs it): no comparison\n");
        }
        const bool memory = our->growthMiB <= 50;
        ReportTarget(label + ", server memory growth", Measured("%.1f MiB", our->growthMiB),
                     "<= 50 MiB", memory);
    }
    return 0;
}
