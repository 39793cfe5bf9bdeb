// The web viewer's costs: opening an office document the first time (LibreOffice converts
// it) and again (the preview comes from the cache); and what the viewer module adds to the
// program's start, measured on fresh processes that start like the program (splash and
// main window) with and without a web viewer showing a page.

#include "app/MainWindow.h"
#include "app/SplashWindow.h"
#include "courseware/Viewers.h"
#include "support/TestWorld.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long statusKiB(const QString& statusFile, const char* field)
{
    QFile status(statusFile);
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

struct Helpers
{
    long kib = 0;
    double cpuMs = 0;
};

// The resident memory and the CPU time so far of every process below this one (the web
// engine's helpers).
void addHelpers(const QString& pid, Helpers& sum)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& child : children.readAll().split(' ')) {
            if (child.trimmed().isEmpty()) {
                continue;
            }
            const QString c = QString::fromLatin1(child.trimmed());
            sum.kib += statusKiB(QStringLiteral("/proc/%1/status").arg(c), "VmRSS:");
            QFile stat(QStringLiteral("/proc/%1/stat").arg(c));
            if (stat.open(QIODevice::ReadOnly)) {
                // After the name in parentheses: utime and stime are the 12th and 13th fields.
                const QByteArray text = stat.readAll();
                const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                sum.cpuMs += (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 /
                             double(sysconf(_SC_CLK_TCK));
            }
            addHelpers(c, sum);
        }
    }
}

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

struct ViewerWindow
{
    ViewerWindow()
    {
        window.resize(800, 600);
        auto* layout = new QVBoxLayout(&window);
        viewer = ViewerFactory::instance().createWebViewer(&window);
        layout->addWidget(viewer->widget());
        viewer->onShown = [this](const QString&, bool ok, const QString& problem) {
            shown = true;
            this->ok = ok;
            this->problem = problem;
            if (done) {
                done();
            }
        };
        window.show();
    }
    // Milliseconds from LoadFiel to onShown, in a running event loop as the program has it
    // (polling with pauses between would slow the engine down).
    qint64 open(const QString& path)
    {
        shown = false;
        QEventLoop loop;
        done = [&loop] { loop.quit(); };
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        viewer->LoadFiel(path);
        if (!shown) {
            loop.exec();
        }
        done = nullptr;
        return t.elapsed();
    }
    QWidget window;
    WebViewer* viewer = nullptr;
    std::function<void()> done;
    bool shown = false;
    bool ok = false;
    QString problem;
};

// One start as the program makes it, optionally with a web viewer showing a page; prints
// "wall-ms cpu-ms peak-KiB helpers-KiB helpers-cpu-ms".
int startOnce(bool withViewer, const QString& page)
{
    QElapsedTimer wall;
    wall.start();
    TestWorld world;
    world.makeLibrary();
    // It goes by itself once its second is over.
    (new SplashWindow)->show();
    MainWindow main;
    main.show();
    if (!QTest::qWaitForWindowExposed(&main)) {
        return 1;
    }
    std::unique_ptr<ViewerWindow> viewer;
    if (withViewer) {
        viewer = std::make_unique<ViewerWindow>();
        viewer->open(page);
        if (!viewer->ok) {
            return 1;
        }
    }
    Helpers helpers;
    addHelpers(QString::number(QCoreApplication::applicationPid()), helpers);
    std::printf("%lld %.0f %ld %ld %.0f\n", wall.elapsed(), cpuMs(),
                statusKiB(QStringLiteral("/proc/self/status"), "VmHWM:"), helpers.kib,
                helpers.cpuMs);
    std::fflush(stdout);
    // Straight out: the figures are taken, and the engine's shutdown is not a start cost.
    std::_Exit(0);
}

QString makeDocument(const QString& folder, const QString& name)
{
    const QString html = QDir(folder).filePath(name + QStringLiteral(".html"));
    QFile out(html);
    if (!out.open(QIODevice::WriteOnly)) {
        return {};
    }
    out.write("<html><head><meta charset=\"utf-8\"></head><body>");
    for (int i = 1; i <= 60; ++i) {
        out.write(QStringLiteral("<p>第%1段:光从空气斜射入水中时,折射角小于入射角。</p>")
                      .arg(i)
                      .toUtf8());
    }
    out.write("</body></html>");
    out.close();
    QProcess soffice;
    soffice.start(QStringLiteral("soffice"),
                  {QStringLiteral("--headless"),
                   QStringLiteral("-env:UserInstallation=") +
                       QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("lo"))).toString(),
                   QStringLiteral("--convert-to"), QStringLiteral("doc:MS Word 97"),
                   QStringLiteral("--outdir"), folder, html});
    soffice.waitForFinished(120000);
    const QString doc = QDir(folder).filePath(name + QStringLiteral(".doc"));
    return QFile::exists(doc) ? doc : QString();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine reports its start at length; only the figures matter here.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 3 && args.at(1) == u"--start") {
        return startOnce(args.at(2) == u"viewer", args.value(3));
    }

    QTemporaryDir dir;
    QTemporaryDir cache;
    // A cache of this run only: the first open really converts, on a fresh LibreOffice profile.
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    const QString first = makeDocument(dir.path(), QStringLiteral("讲义一"));
    const QString second = makeDocument(dir.path(), QStringLiteral("讲义二"));
    const QString page = QDir(dir.path()).filePath(QStringLiteral("page.html"));
    QFile pageFile(page);
    if (first.isEmpty() || second.isEmpty() || !pageFile.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "could not make the documents (is LibreOffice installed?)\n");
        return 1;
    }
    pageFile.write("<html><body><h1>课件</h1></body></html>");
    pageFile.close();

    std::printf("office document in the web viewer (a 60-paragraph .doc)\n");
    {
        ViewerWindow w;
        const qint64 engine = w.open(page);
        const qint64 fresh = w.open(first);
        const qint64 warm = w.open(second);
        const qint64 cached = w.open(first);
        std::printf("  web engine's first page: %lld ms\n", engine);
        std::printf("  first open, LibreOffice's profile new: %lld ms\n", fresh);
        std::printf("  first open of another document: %lld ms\n", warm);
        std::printf("  second open (from the cache): %lld ms%s\n", cached,
                    w.ok ? "" : qPrintable(QStringLiteral(" (failed: ") + w.problem + u')'));
    }

    // Fresh processes, alternating, five of each.
    constexpr int kRuns = 5;
    QList<double> figures[2][5];
    for (int run = 0; run < kRuns; ++run) {
        for (int withViewer = 0; withViewer < 2; ++withViewer) {
            QProcess child;
            QElapsedTimer t;
            t.start();
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--start"),
                         withViewer ? QStringLiteral("viewer") : QStringLiteral("plain"), page});
            child.waitForFinished(120000);
            const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
            if (child.exitCode() != 0 || out.size() != 5) {
                std::fprintf(stderr, "a start failed\n");
                return 1;
            }
            figures[withViewer][0].append(double(t.elapsed()));
            figures[withViewer][1].append(out.at(1).toDouble());
            figures[withViewer][2].append(out.at(2).toDouble() / 1024.0);
            figures[withViewer][3].append(out.at(3).toDouble() / 1024.0);
            figures[withViewer][4].append(out.at(4).toDouble());
        }
    }
    std::printf("program start, splash and main window (median of %d fresh processes)\n", kRuns);
    std::printf("  without the viewer module: %.0f ms to the shown window, %.0f ms CPU, peak "
                "%.1f MiB\n",
                median(figures[0][0]), median(figures[0][1]), median(figures[0][2]));
    std::printf("  with a web viewer showing a page: %.0f ms, %.0f ms CPU, peak %.1f MiB; "
                "the web engine's helper processes %.1f MiB, %.0f ms CPU\n",
                median(figures[1][0]), median(figures[1][1]), median(figures[1][2]),
                median(figures[1][3]), median(figures[1][4]));
    return 0;
}
