// Page images of kelvastra-server: how long the server takes to answer one PDF page (drawn now,
// and again from its cache), and a class of browsers paging through a document together: 200
// sessions, each asking for a page every 2 seconds, on connections of their own. Prints figures;
// asserts nothing about time.

#include "BenchTarget.h"
#include "server/AuthRoutes.h"
#include "server/KelvastraServer.h"
#include "server/RenderRoutes.h"
#include "storage/LibraryContext.h"
#include "storage/SharedState.h"
#include "support/ServerTestLibrary.h"
#include "support/TestWorld.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSessions = 200;
constexpr int kEveryMs = 2000;
constexpr int kRunMs = 30000;
const int kWidths[] = {640, 960, 1280, 1920};

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[at];
}

// One request and its time on the wire, ms; negative when it failed.
double timedGet(QNetworkAccessManager& network, const QString& url)
{
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError &&
                    !reply->readAll().isEmpty();
    reply->deleteLater();
    return ok ? double(clock.nsecsElapsed()) / 1e6 : -1;
}

// The sessions of a class, on a thread of their own so that they never wait for the server's
// thread: each with its own connection, asking a random page at one of the usual widths every
// kEveryMs, starting spread over the first period.
class Classroom : public QObject
{
public:
    Classroom(const QString& mainOrigin, const QString& pageBase, int pages)
        : m_main(mainOrigin), m_base(pageBase), m_pages(pages)
    {
    }

    void run()
    {
        QEventLoop loop;
        std::vector<std::unique_ptr<QNetworkAccessManager>> sessions;
        for (int n = 0; n < kSessions; ++n) {
            sessions.push_back(std::make_unique<QNetworkAccessManager>());
            QNetworkAccessManager* network = sessions.back().get();
            // Each logged in on its own, as a pupil is; the cookie stays in its jar.
            if (LogIn(*network, m_main, QStringLiteral("admin"), QStringLiteral("secret"))
                    .isEmpty()) {
                ++loginFailures;
            }
            auto* timer = new QTimer(network);
            timer->setInterval(kEveryMs);
            QObject::connect(timer, &QTimer::timeout, network, [this, network] { ask(*network); });
            QTimer::singleShot(int(QRandomGenerator::global()->bounded(kEveryMs)), timer,
                               [this, timer, network] {
                                   ask(*network);
                                   timer->start();
                               });
        }
        QTimer::singleShot(kRunMs, &loop, &QEventLoop::quit);
        loop.exec();
        // The answers still under way are waited for: they count as they come.
        m_stopping = true;
        QEventLoop draining;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &draining, [&] {
            if (m_pending == 0) {
                draining.quit();
            }
        });
        poll.start(20);
        QTimer::singleShot(30000, &draining, &QEventLoop::quit);
        draining.exec();
        sessions.clear();
    }

    std::vector<double> times;
    int errors = 0;
    int asked = 0;
    int loginFailures = 0;

private:
    void ask(QNetworkAccessManager& network)
    {
        if (m_stopping) {
            return;
        }
        ++m_pending;
        const int page = 1 + int(QRandomGenerator::global()->bounded(m_pages));
        const int width = kWidths[QRandomGenerator::global()->bounded(int(std::size(kWidths)))];
        ++asked;
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = network.get(
            QNetworkRequest(QUrl(m_base + QStringLiteral("%1.jpg?w=%2").arg(page).arg(width))));
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, clock] {
            if (reply->error() == QNetworkReply::NoError && !reply->readAll().isEmpty()) {
                times.push_back(double(clock.nsecsElapsed()) / 1e6);
            } else {
                ++errors;
            }
            --m_pending;
            reply->deleteLater();
        });
    }

    QString m_main;
    QString m_base;
    int m_pages;
    int m_pending = 0;
    bool m_stopping = false;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    TestWorld world;
    const QString library = world.makeLibrary();
    const QString attachments = Shared().AttachmentFolder;
    // The test data of this source tree, wherever the bench is started from (scripts/bench.sh
    // runs it with no environment of ctest's); TESTDATA chooses another.
    const QString data = qEnvironmentVariableIsEmpty("TESTDATA")
                             ? QStringLiteral(KELVASTRA_BENCH_DATA)
                             : qEnvironmentVariable("TESTDATA");
    const QString source =
        QDir(data).filePath(QStringLiteral("realfiles/pdf-xdvipdfmx-chinese-exam.pdf"));
    const QString id = QStringLiteral("20270102100000001.pdf");
    if (!AddStoredItem(CurrentLibrary().database(), attachments, source, id)) {
        std::fprintf(stderr, "cannot put %s into the library\n", qPrintable(source));
        return 1;
    }
    QTemporaryDir state;
    auto options = ServerOptions::fromCommandLine(
        {QStringLiteral("kelvastra-server"), QStringLiteral("--library"), library,
         QStringLiteral("--attachments"), attachments, QStringLiteral("--listen"),
         QStringLiteral("127.0.0.1:0"), QStringLiteral("--insecure-http")});
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(options.error()));
        return 1;
    }
    ServerOptions o = *options;
    o.stateFolder = state.path();
    o.contentPort = 0;
    KelvastraServer server(o);
    server.add(std::make_unique<AuthRoutes>());
    server.add(std::make_unique<RenderRoutes>());
    if (const Result<> started = server.start(); !started) {
        std::fprintf(stderr, "%s\n", qPrintable(started.error()));
        return 1;
    }
    const QString main = QStringLiteral("http://127.0.0.1:%1").arg(server.mainPort());
    const QString base = main + QStringLiteral("/api/items/%1/pages/").arg(id);
    constexpr int kPages = 3;

    // One page as a browser first asks for it (drawn now), then again (from the cache). The
    // client shares the server's thread here, so the figures are the server's part with the
    // loopback's few tenths of a millisecond.
    QNetworkAccessManager network;
    if (LogIn(network, main, QStringLiteral("admin"), QStringLiteral("secret")).isEmpty()) {
        std::fprintf(stderr, "cannot log in\n");
        return 1;
    }
    std::vector<double> drawn;
    std::vector<double> kept;
    for (const int width : {1280, 1440, 1600, 1760}) {
        for (int page = 1; page <= kPages; ++page) {
            const QString url = base + QStringLiteral("%1.jpg?w=%2").arg(page).arg(width);
            drawn.push_back(timedGet(network, url));
            kept.push_back(timedGet(network, url));
        }
    }
    const double drawnMedian = percentile(drawn, 50);
    std::printf("one page, 1280..1760 px wide: drawn now median %.1f ms (max %.1f ms), from the "
                "cache median %.2f ms\n",
                drawnMedian, percentile(drawn, 100), percentile(kept, 50));
    ReportTarget("server: PDF page image answer (server part, drawn now)",
                 Measured("%.1f ms", drawnMedian), "<= 150 ms",
                 drawnMedian >= 0 && drawnMedian <= 150);

    // The class. A fresh cache, so that the first pictures are drawn while the others wait.
    QDir(state.filePath(QStringLiteral("pages"))).removeRecursively();
    Classroom classroom(main, base, kPages);
    QThread clients;
    classroom.moveToThread(&clients);
    QObject::connect(&clients, &QThread::started, &classroom, [&] {
        classroom.run();
        clients.quit();
    });
    QEventLoop serving;
    QObject::connect(&clients, &QThread::finished, &serving, &QEventLoop::quit);
    clients.start();
    serving.exec();
    clients.wait();
    const double p50 = percentile(classroom.times, 50);
    const double p99 = percentile(classroom.times, 99);
    std::printf("%d sessions (%d logins failed), a page every %d s for %d s: %d asked, %zu "
                "answered, %d errors; p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                kSessions, classroom.loginFailures, kEveryMs / 1000, kRunMs / 1000, classroom.asked,
                classroom.times.size(), classroom.errors, p50, p99,
                percentile(classroom.times, 100));
    ReportTarget("server: 200 sessions, a page image every 2 s (p99)", Measured("%.1f ms", p99),
                 "<= 300 ms", p99 <= 300 && !classroom.times.empty());
    ReportTarget("server: 200 sessions, a page image every 2 s (errors)",
                 Measured("%d", classroom.errors + classroom.loginFailures), "0",
                 classroom.errors + classroom.loginFailures == 0);
    return 0;
}
