// The program's start against an empty Qt Widgets program started the same way, side by side
// in one run: when the first window (the splash) has been painted, how soon the login window
// follows the splash's second, and the memory at the login window. The program reports its
// steps itself when KELVASTRA_STARTUP_REPORT is set (app/StartupReport) and ends at the
// login window.

#include "BenchTarget.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

struct Run
{
    double shownMs = -1;            // from the start of the process to the first window painted
    QMap<QString, double> reported; // the lines the program printed: step -> figure
};

// Starts a program and reads its lines until it ends; the time of the line `shown`.
Run runOnce(const QString& program, const QString& shownLine, const QProcessEnvironment& env)
{
    Run run;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    QByteArray pending;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        if (p.bytesAvailable() == 0 && !p.waitForReadyRead(20000)) {
            if (p.state() == QProcess::NotRunning) {
                break;
            }
            std::printf("  %s does not answer\n", qPrintable(program));
            p.kill();
            break;
        }
        while (p.canReadLine()) {
            const QString line = QString::fromUtf8(p.readLine()).trimmed();
            const QStringList parts = line.split(u' ');
            if (parts.value(0) == shownLine) {
                run.shownMs = t.nsecsElapsed() / 1e6;
            }
            if (parts.size() >= 2) {
                run.reported.insert(parts.at(0), parts.at(1).toDouble());
            }
        }
    }
    p.waitForFinished(20000);
    return run;
}

double median(QVector<double> v)
{
    if (v.isEmpty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The program beside a library of its own, as an installed program finds it.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("kelvastra"));
    if (!QFile::copy(QStringLiteral(KELVASTRA_PROGRAM), program)) {
        std::printf("cannot copy the program\n");
        return 1;
    }
    QProcess create;
    create.start(QStringLiteral(KELVASTRA_TOOL),
                 {QStringLiteral("create"), dir.filePath(QStringLiteral("Data.mdb")),
                  QStringLiteral("--admin"), QStringLiteral("admin"),
                  QStringLiteral("--password-stdin")});
    create.write("bench-password\n");
    create.closeWriteChannel();
    if (!create.waitForFinished(60000) || create.exitCode() != 0) {
        std::printf("cannot make the library: %s\n", create.readAllStandardError().constData());
        return 1;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A cache folder of its own: the first start finds no splash picture, as on a new machine.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    if (!env.contains(QStringLiteral("DISPLAY")) &&
        !env.contains(QStringLiteral("WAYLAND_DISPLAY"))) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    QProcessEnvironment probe = env;
    probe.insert(QStringLiteral("KELVASTRA_STARTUP_REPORT"), QStringLiteral("1"));

    const Run firstEver = runOnce(program, QStringLiteral("splash-shown"), probe);
    constexpr int kRounds = 7;
    QVector<double> emptyShown, emptyRss, shown, afterSplash, rss;
    QMap<QString, QVector<double>> steps;
    for (int round = 0; round < kRounds; ++round) {
        const Run e =
            runOnce(QStringLiteral(KELVASTRA_EMPTY_PROGRAM), QStringLiteral("shown"), env);
        emptyShown << e.shownMs;
        emptyRss << e.reported.value(QStringLiteral("rss")) / 1024.0;
        const Run k = runOnce(program, QStringLiteral("splash-shown"), probe);
        shown << k.shownMs;
        afterSplash << k.reported.value(QStringLiteral("login-after-splash"), -1);
        rss << k.reported.value(QStringLiteral("rss-at-login"), -1) / 1024.0;
        for (auto it = k.reported.cbegin(); it != k.reported.cend(); ++it) {
            steps[it.key()] << it.value();
        }
    }
    std::printf("start-up, median of %d runs each (the empty Qt program and Kelvastra "
                "alternating)\n",
                kRounds);
    std::printf("  first window painted: empty Qt program %.0f ms, Kelvastra's splash %.0f ms: "
                "%.2fx (target <= 2x)\n",
                median(emptyShown), median(shown), median(shown) / median(emptyShown));
    std::printf("  the very first start (no splash picture cached yet): splash %.0f ms\n",
                firstEver.shownMs);
    std::printf("  login window painted %.0f ms after the splash's second (target <= 200 ms)\n",
                median(afterSplash));
    std::printf("  memory: empty Qt program %.0f MiB, Kelvastra at the login window %.0f MiB "
                "(target <= 60 MB)\n",
                median(emptyRss), median(rss));
    std::printf("  Kelvastra's own steps (ms since it began to prepare itself):");
    for (const char* step : {"application-made", "splash-made", "splash-shown", "look-prepared",
                             "splash-second-over", "login-shown"}) {
        std::printf(" %s %.0f;", step, median(steps.value(QLatin1String(step))));
    }
    std::printf("\n");
    ReportTarget("start-up: the splash shown, against an empty Qt program",
                 Measured("%.2fx (%.0f ms against %.0f ms; the first start ever %.0f ms)",
                          median(shown) / median(emptyShown), median(shown), median(emptyShown),
                          firstEver.shownMs),
                 "<= 2x", median(shown) <= 2 * median(emptyShown));
    ReportTarget("start-up: the login window after the splash's second",
                 Measured("%.0f ms", median(afterSplash)), "<= 200 ms",
                 median(afterSplash) >= 0 && median(afterSplash) <= 200);
    ReportTarget("start-up: memory at the login window", Measured("%.0f MiB", median(rss)),
                 "<= 60 MB", median(rss) >= 0 && median(rss) * 1.048576 <= 60);
    return 0;
}
