// The web viewer's costs: opening an office document the first time (LibreOffice converts
// it) and again (the preview comes from the cache); how long each kind of file takes until it
// is painted on the screen, in fresh processes, beside the programs that show or render the
// same files on their own (pdftoppm, mpv), and the memory of the program's processes while a
// picture or a PDF is shown; and what the viewer module adds to the program's start, measured
// on fresh processes that start like the program (splash and main window) with and without a
// web viewer showing a page.

#include "BenchTarget.h"
#include "ProcessStatus.h"
#include "app/MainWindow.h"
#include "app/SplashWindow.h"
#include "courseware/Viewers.h"
#include "support/TestWorld.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QPainter>
#include <QPdfWriter>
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

// Sorts its own copy, so the caller's list keeps its order. With an even count the upper of the
// two middle values is taken: 90, 100, 120 gives index 1, so 100, and four values give index 2. An
// empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Running totals that addHelpers adds to while it walks down the process tree. The caller starts
// from a fresh, zeroed one for each measurement.
struct Helpers
{
    // A sum of VmRSS figures, so a page that several processes share is counted once for each of
    // them.
    long kib = 0;
    double cpuMs = 0;
};

// The resident memory and the CPU time so far of every process below this one (the web
// engine's helpers).
void addHelpers(const QString& pid, Helpers& sum)
{
    // Linux lists children per thread, under the thread that started them, so every task folder
    // has to be read and not just the main thread's. For a process that has ended in the meantime
    // the folder listing is empty and the walk simply stops there.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly)) {
            continue;
        }
        // The file holds process numbers separated by spaces and ends with a space, so the last
        // piece is empty. It is skipped, or the paths below would be built without a process
        // number.
        for (const QByteArray& child : children.readAll().split(' ')) {
            if (child.trimmed().isEmpty()) {
                continue;
            }
            const QString c = QString::fromLatin1(child.trimmed());
            sum.kib += StatusKiB(QStringLiteral("/proc/%1/status").arg(c), "VmRSS:");
            QFile stat(QStringLiteral("/proc/%1/stat").arg(c));
            if (stat.open(QIODevice::ReadOnly)) {
                // After the name in parentheses: utime and stime are the 12th and 13th fields.
                const QByteArray text = stat.readAll();
                // The name may itself contain spaces and parentheses, so the split starts behind
                // the last closing one; the 2 steps over it and the space that follows. Index 0 is
                // then the state letter, and indexes 11 and 12 are the two times.
                const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                // The times are in clock ticks. At 100 ticks a second, 20 ticks of user and 5 of
                // system time make 25 * 1000 / 100 = 250 ms.
                sum.cpuMs += (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 /
                             double(sysconf(_SC_CLK_TCK));
            }
            // Goes down to the grandchildren and further, adding to the same sum. A process is
            // counted by the call for its parent, so the one the walk started from is left out,
            // and its own figures are printed beside this sum.
            addHelpers(c, sum);
        }
    }
}

// User and system time of this process with its threads, but without its children, whose time
// addHelpers collects. Seconds are multiplied and microseconds divided to reach milliseconds: 1 s
// and 250000 us give 1000 + 250 = 1250.
double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// A window with one web viewer in it, whose callback-style loading open() turns into a call that
// waits. The callback keeps a pointer to this object, so the object has to stay where it is for as
// long as the viewer can report.
struct ViewerWindow
{
    ViewerWindow()
    {
        window.resize(800, 600);
        auto* layout = new QVBoxLayout(&window);
        viewer = ViewerFactory::instance().createWebViewer(&window);
        layout->addWidget(viewer->widget());
        // The outcome is stored before done is called, so that open() finds it complete once its
        // loop has ended.
        viewer->onShown = [this](const QString&, bool ok, const QString& problem) {
            shown = true;
            this->ok = ok;
            this->problem = problem;
            // done is set only while open() waits. A report that comes outside that time, for
            // instance after the timeout, just updates the fields; calling an empty std::function
            // would throw.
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
        // Cleared before the load starts, since the same window opens several files in turn and
        // the last file's report must not count for this one.
        shown = false;
        QEventLoop loop;
        // This holds a reference to the local loop, which is why it is cleared again before the
        // function returns.
        done = [&loop] { loop.quit(); };
        // Ends the wait after two minutes without a report. With the loop as its context the timer
        // is dropped when the loop is destroyed, so one left over from a quick load cannot fire
        // into a dead loop.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        viewer->LoadFiel(path);
        // The viewer may report from within LoadFiel itself. A quit() before exec() has no effect,
        // so entering the loop then would wait for the full two minutes.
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
    // Started inside main, after the QApplication exists, so it leaves out loading the program.
    // The parent takes the wall time from its own clock and does not use this first figure.
    QElapsedTimer wall;
    wall.start();
    // Making the library costs time in both variants alike, so it does not show in the difference
    // between them.
    TestWorld world;
    world.makeLibrary();
    // It goes by itself once its second is over.
    (new SplashWindow)->show();
    MainWindow main;
    main.show();
    // Ending with 1 instead of printing figures makes the parent stop the comparison.
    if (!QTest::qWaitForWindowExposed(&main)) {
        return 1;
    }
    // Declared outside the branch so that the viewer and its helper processes are still running
    // when they are measured below.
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
    // The parent splits this line at single spaces and expects exactly five parts, so a change of
    // order or number has to be made in main as well. VmHWM is the highest resident memory so far,
    // not the present one.
    std::printf("%lld %.0f %ld %ld %.0f\n", wall.elapsed(), cpuMs(),
                StatusKiB(QStringLiteral("/proc/self/status"), "VmHWM:"), helpers.kib,
                helpers.cpuMs);
    // _Exit does not flush stdio, and output to a pipe is buffered in blocks, so without this the
    // parent would read an empty line.
    std::fflush(stdout);
    // Straight out: the figures are taken, and the engine's shutdown is not a start cost.
    std::_Exit(0);
}

// One file shown in a fresh process, optionally after another one (a web page that has
// started the engine); prints "ms-to-painted own-KiB children-KiB".
int showOnce(const QString& path, const QString& before)
{
    ViewerWindow viewer;
    // Waiting until the window is on the screen keeps its creation out of the time that open()
    // measures.
    if (!QTest::qWaitForWindowExposed(&viewer.window)) {
        return 1;
    }
    // The earlier file is shown in the same window and its time thrown away, so what it starts is
    // already running when the measured file is loaded.
    if (!before.isEmpty()) {
        viewer.open(before);
        if (!viewer.ok) {
            return 1;
        }
    }
    const qint64 ms = viewer.open(path);
    if (!viewer.ok) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(viewer.problem));
        return 1;
    }
    Helpers helpers;
    addHelpers(QString::number(QCoreApplication::applicationPid()), helpers);
    // Three parts, as showInFreshProcesses expects. Here the present resident memory is taken,
    // with the file still on the screen, and not the peak.
    std::printf("%lld %ld %ld\n", ms, StatusKiB(QStringLiteral("/proc/self/status"), "VmRSS:"),
                helpers.kib);
    std::fflush(stdout);
    std::_Exit(0);
}

// Left at zero when the runs failed; targets that ask for more than 0 then count as missed and not
// as wonderfully fast.
struct Shown
{
    double ms = 0;
    double mib = 0; // own and children's
};

// The median of runs fresh processes showing path.
Shown showInFreshProcesses(
    const QString& path, int runs, const QString& before = {},
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QList<double> ms;
    QList<double> mib;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.setProcessEnvironment(environment);
        // Starts this same executable again, which main sends to showOnce. An empty before is
        // still passed, as an empty argument, and means that nothing is shown first.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--show"), path, before});
        child.waitForFinished(180000);
        const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
        // One failed run discards the others too, so a median is not taken from fewer runs than
        // were asked for.
        if (child.exitCode() != 0 || out.size() != 3) {
            std::fprintf(stderr, "showing %s failed: %s\n", qPrintable(path),
                         child.readAllStandardError().constData());
            return {};
        }
        ms.append(out.at(0).toDouble());
        // Own and children's memory are added within one run before the median is taken: 150000
        // and 54800 KiB make 204800 KiB, or 200 MiB.
        mib.append((out.at(1).toDouble() + out.at(2).toDouble()) / 1024.0);
    }
    return {median(ms), median(mib)};
}

// The median wall time of a program run runs times; 0 when it is missing or fails.
double programMs(const QString& program, const QStringList& arguments, int runs)
{
    // Looked up first, so that a missing program costs no failed start and the caller can print
    // that it is not there.
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        return 0;
    }
    QList<double> ms;
    for (int run = 0; run < runs; ++run) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The clock runs from before the start to the end of the process, so loading the program
        // is part of its figure.
        QElapsedTimer t;
        t.start();
        p.start(program, arguments);
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            return 0;
        }
        ms.append(double(t.elapsed()));
    }
    return median(ms);
}

// The arguments follow directly after -i, so the first has to be the lavfi source; the encoder
// options and the output file come behind it. A missing ffmpeg gives false, like a failed run.
bool makeMedia(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"),
                             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i")} +
                     arguments);
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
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
    // The profile lies in the run's own folder, since a LibreOffice already open on the user's
    // profile would take over the request. Both documents are made with this one profile.
    soffice.start(QStringLiteral("soffice"),
                  {QStringLiteral("--headless"),
                   QStringLiteral("-env:UserInstallation=") +
                       QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("lo"))).toString(),
                   QStringLiteral("--convert-to"), QStringLiteral("doc:MS Word 97"),
                   QStringLiteral("--outdir"), folder, html});
    soffice.waitForFinished(120000);
    // The conversion is judged by whether the file exists, not by the exit code.
    const QString doc = QDir(folder).filePath(name + QStringLiteral(".doc"));
    return QFile::exists(doc) ? doc : QString();
}

// Makes its sample files first and then measures kind by kind in fresh processes. document must
// already have its preview in the cache these processes inherit, and page is the web page that
// starts the engine ahead of the Flash movie.
void paintedFigures(const QString& folder, const QString& page, const QString& document)
{
    const QDir dir(folder);
    constexpr int kRuns = 3;
    const QString pdf = dir.filePath(QStringLiteral("讲义.pdf"));
    {
        // The block ends the painter and then the writer, in reverse order of declaration, so the
        // PDF is complete on disk before a process opens it.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSize(14);
        painter.setFont(font);
        for (int p = 0; p < 20; ++p) {
            // The writer starts with a page already open, so a new one is begun only between
            // pages; otherwise the file would have 21, the first one blank.
            if (p > 0) {
                writer.newPage();
            }
            for (int line = 0; line < 40; ++line) {
                painter.drawText(
                    QPoint(200, 300 + line * 300),
                    QStringLiteral("第%1页 第%2行:光从空气斜射入水中时,折射角小于入射角。")
                        .arg(p + 1)
                        .arg(line + 1));
            }
            painter.fillRect(QRect(200, writer.height() - 2200, 3000, 2000), QColor(20, 120, 250));
        }
    }
    const QString picture = dir.filePath(QStringLiteral("照片.jpg"));
    QImage photo(1920, 1080, QImage::Format_RGB32);
    {
        // The gradient covers the whole picture, whose pixels are undefined until then, and the
        // painter is gone before the picture is saved.
        QPainter painter(&photo);
        QLinearGradient gradient(0, 0, 1920, 1080);
        gradient.setColorAt(0, Qt::darkBlue);
        gradient.setColorAt(1, Qt::yellow);
        painter.fillRect(photo.rect(), gradient);
    }
    photo.save(picture, "JPG", 90);
    const QString video = dir.filePath(QStringLiteral("实验.mp4"));
    const QString movie = dir.filePath(QStringLiteral("测试图.swf"));
    // testsrc delivers RGB; without yuv420p the H.264 film would get a pixel format that many
    // players cannot decode. If the first film fails the second is not tried, and no figures of
    // this function are printed.
    if (!makeMedia({QStringLiteral("testsrc=duration=5:size=640x360:rate=25"),
                    QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                    QStringLiteral("yuv420p"), video}) ||
        !makeMedia({QStringLiteral("testsrc=duration=2:size=320x240:rate=10"),
                    QStringLiteral("-c:v"), QStringLiteral("flv"), QStringLiteral("-f"),
                    QStringLiteral("swf"), movie})) {
        std::fprintf(stderr, "ffmpeg could not make the films\n");
        return;
    }

    std::printf("each kind until painted (median of %d fresh processes, a window of 800x600)\n",
                kRuns);
    const Shown pdfShown = showInFreshProcesses(pdf, kRuns);
    const QString out = dir.filePath(QStringLiteral("page"));
    // Only page 1 is rendered, at 96 dpi, to compare with a viewer that shows the first page.
    const double pdftoppm = programMs(
        QStringLiteral("pdftoppm"),
        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
         QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"), pdf, out},
        kRuns);
    std::printf("  PDF of 20 pages, first page: %.0f ms (pdftoppm %.0f ms)\n", pdfShown.ms,
                pdftoppm);
    ReportTarget("viewers: PDF of 20 pages, first page painted", Measured("%.0f ms", pdfShown.ms),
                 "<= 200 ms", pdfShown.ms > 0 && pdfShown.ms <= 200);
    // Without pdftoppm there is nothing to divide by, so a text stands in for the ratio and the
    // target counts as missed. 150 ms against 100 ms gives 1.50x, which just meets it.
    ReportTarget("viewers: PDF first page vs pdftoppm",
                 pdftoppm > 0 ? Measured("%.2fx", pdfShown.ms / pdftoppm)
                              : std::string("no pdftoppm"),
                 "<= 1.5x", pdftoppm > 0 && pdfShown.ms <= 1.5 * pdftoppm);

    // The document's preview, made by the office section before: the view shows the cached
    // preview, not the document in place.
    QProcessEnvironment previews = QProcessEnvironment::systemEnvironment();
    previews.insert(QStringLiteral("KELVASTRA_LIBREOFFICE_PROGRAM"), dir.filePath("none"));
    // The result of this run is dropped, so that what a first run with these settings may cost
    // stays out of the median.
    showInFreshProcesses(document, 1, {}, previews);
    const Shown preview = showInFreshProcesses(document, kRuns, {}, previews);
    std::printf("  cached office preview: %.0f ms\n", preview.ms);
    ReportTarget("viewers: cached office preview painted", Measured("%.0f ms", preview.ms),
                 "<= 250 ms", preview.ms > 0 && preview.ms <= 250);

    const Shown pictureShown = showInFreshProcesses(picture, kRuns);
    std::printf("  picture (JPEG 1920x1080): %.0f ms\n", pictureShown.ms);
    ReportTarget("viewers: picture painted", Measured("%.0f ms", pictureShown.ms), "<= 150 ms",
                 pictureShown.ms > 0 && pictureShown.ms <= 150);
    std::printf("  the program's processes while shown: picture %.0f MiB, PDF %.0f MiB\n",
                pictureShown.mib, pdfShown.mib);
    ReportTarget("viewers: memory while a picture is shown (own and children)",
                 Measured("%.0f MiB", pictureShown.mib), "<= 200 MiB",
                 pictureShown.mib > 0 && pictureShown.mib <= 200);
    ReportTarget("viewers: memory while a PDF is shown (own and children)",
                 Measured("%.0f MiB", pdfShown.mib), "<= 200 MiB",
                 pdfShown.mib > 0 && pdfShown.mib <= 200);

    // After a web page: the engine's start is the first page's cost, not the movie's.
    const Shown flash = showInFreshProcesses(movie, kRuns, page);
    // With no page before it, this run's time includes starting the engine. It is a single run,
    // printed for comparison and held to no target.
    const Shown flashCold = showInFreshProcesses(movie, 1);
    std::printf("  Flash movie, first frame: %.0f ms (%.0f ms when it starts the web engine)\n",
                flash.ms, flashCold.ms);
    ReportTarget("viewers: Flash first frame painted", Measured("%.0f ms", flash.ms), "<= 400 ms",
                 flash.ms > 0 && flash.ms <= 400);

    const Shown videoShown = showInFreshProcesses(video, kRuns);
    const QString frames = dir.filePath(QStringLiteral("frames"));
    QDir().mkpath(frames);
    // One frame written as an image file, with no window and no sound, so the figure is mpv's
    // start plus decoding the first frame.
    const double mpv = programMs(QStringLiteral("mpv"),
                                 {QStringLiteral("--no-config"), QStringLiteral("--really-quiet"),
                                  QStringLiteral("--ao=null"), QStringLiteral("--vo=image"),
                                  QStringLiteral("--vo-image-outdir=") + frames,
                                  QStringLiteral("--frames=1"), video},
                                 kRuns);
    std::printf("  video, first frame: %.0f ms (mpv %.0f ms)\n", videoShown.ms, mpv);
    ReportTarget("viewers: video first frame vs mpv",
                 mpv > 0 ? Measured("%.2fx", videoShown.ms / mpv) : std::string("no mpv"),
                 "<= 1.3x", mpv > 0 && videoShown.ms <= 1.3 * mpv);
}

} // namespace

// Serves three roles: with --start or --show it is a child that measures one thing and exits,
// otherwise it is the parent that makes the files, starts those children and prints the medians.
int main(int argc, char* argv[])
{
    // On the virtual screen it is run on (xvfb-run), else off the screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")) {
        // Has to be set before the QApplication is made, as that is when Qt picks its platform
        // plugin. The child processes inherit it.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The engine reports its start at length; only the figures matter here.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The children leave here, before the temporary folders and documents below are made.
    if (args.size() >= 3 && args.at(1) == u"--start") {
        return startOnce(args.at(2) == u"viewer", args.value(3));
    }
    if (args.size() >= 3 && args.at(1) == u"--show") {
        return showOnce(args.at(2), args.value(3));
    }

    QTemporaryDir dir;
    // Removed with its contents at the end of the run. The children get it through the
    // environment, which is how a preview converted in this process is found by the processes that
    // paintedFigures starts.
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
        // The order of these four opens gives the figures their meaning. The page takes the
        // engine's start, the first document then pays for LibreOffice's new profile, the second
        // converts with that profile in place, and the first again needs no conversion.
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

    // The first document is passed because its preview was put into the cache just above.
    paintedFigures(dir.path(), page, first);

    // Fresh processes, alternating, five of each.
    constexpr int kRuns = 5;
    // The first index is the variant, 0 plain and 1 with a viewer. The second is the figure: wall
    // ms, own CPU ms, own peak MiB, helpers' MiB, helpers' CPU ms.
    QList<double> figures[2][5];
    for (int run = 0; run < kRuns; ++run) {
        // Taking the variants in turn spreads a slow change in the machine's load over both, where
        // two separate blocks would put it on one.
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
            // Measured from before the launch until the child has ended, so it includes loading
            // the program, which the child's own clock cannot see.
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
    // The CPU time and peak before the semicolon are the program's own process; the helpers' share
    // is printed separately and has to be added for the full cost.
    std::printf("  with a web viewer showing a page: %.0f ms, %.0f ms CPU, peak %.1f MiB; "
                "the web engine's helper processes %.1f MiB, %.0f ms CPU\n",
                median(figures[1][0]), median(figures[1][1]), median(figures[1][2]),
                median(figures[1][3]), median(figures[1][4]));
    return 0;
}
