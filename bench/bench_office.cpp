// What editing an office document in place costs: the time from LoadFiel to the first page
// painted from LibreOffice's pictures, for a .doc, a .ppt and a .xls, cold (a new
// kelvastra-office on a new LibreOffice profile) and warm (the helper already running); and
// the time from a key to the screen showing what it changed, over 50 keys; and for a document of
// 20,000 lines, the time to its first page and the longest the window thread waited meanwhile.
// Without LibreOfficeKit, the time from LoadFiel to the first PDF preview shown, on a new profile,
// beside `soffice --headless --convert-to pdf` converting the same document on a new profile
// alone: what the program adds to LibreOffice's own work.

#include "BenchTarget.h"
#include "courseware/Viewers.h"
#include "courseware/WebViewerStage.h"
#include "support/DocxPackage.h"
#include "support/OfficeHelperProcess.h"
#include "support/OfficeSamples.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

constexpr int kKeys = 50;

// Opens path in a new viewer: milliseconds to the first page painted; the longest time the
// window thread went without handling a timer meanwhile in *longestWait.
double firstPage(const QString& path, qint64* longestWait = nullptr)
{
    WebViewerStage stage;
    QObject* view = stage.document();
    QSignalSpy painted(view, SIGNAL(repainted()));
    QElapsedTimer tick;
    qint64 longest = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { longest = qMax(longest, tick.restart()); });
    tick.start();
    ticks.start(10);
    QElapsedTimer clock;
    clock.start();
    stage.viewer->LoadFiel(path);
    const QDeadlineTimer deadline(120000);
    while (painted.isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double ms = painted.isEmpty() ? -1.0 : double(clock.nsecsElapsed()) / 1e6;
    if (longestWait) {
        *longestWait = qMax(longest, tick.elapsed());
    }
    if (stage.reports.isEmpty() || !stage.reports.first().ok) {
        std::printf("office: %s was not shown in place: %s\n", qPrintable(path),
                    qPrintable(stage.reports.isEmpty() ? QStringLiteral("no report")
                                                       : stage.reports.first().problem));
        return -1.0;
    }
    return ms;
}

void endHelper()
{
    if (const pid_t helper = OfficeHelperProcess()) {
        ::kill(helper, SIGKILL);
        const QDeadlineTimer deadline(10000);
        while (OfficeHelperProcess() != 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
}

// Milliseconds for LibreOffice alone to convert document to PDF on the new profile folder.
double convertedAlone(const QString& document, const QString& profile, const QString& out)
{
    QProcess soffice;
    QElapsedTimer clock;
    clock.start();
    soffice.start(QStandardPaths::findExecutable(QStringLiteral("soffice")),
                  {QStringLiteral("--headless"),
                   QStringLiteral("-env:UserInstallation=") +
                       QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
                   QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                   QStringLiteral("--outdir"), out, document});
    if (!soffice.waitForFinished(120000) ||
        !QDir(out).entryList({QStringLiteral("*.pdf")}).size()) {
        return -1.0;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

// Milliseconds from LoadFiel to the PDF preview of path shown, LibreOfficeKit missing and the
// cache (LibreOffice's profile with it) new.
double firstPreview(const QString& path, const QString& cache)
{
    qputenv("XDG_CACHE_HOME", cache.toUtf8());
    qputenv("KELVASTRA_LIBREOFFICE_PROGRAM", QFile::encodeName(cache + QStringLiteral("/none")));
    WebViewerStage stage;
    QElapsedTimer clock;
    clock.start();
    stage.viewer->LoadFiel(path);
    const QDeadlineTimer deadline(120000);
    while (stage.reports.isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    qunsetenv("KELVASTRA_LIBREOFFICE_PROGRAM");
    if (stage.reports.isEmpty() || !stage.reports.first().ok) {
        std::printf("office: no preview of %s: %s\n", qPrintable(path),
                    qPrintable(stage.reports.isEmpty() ? QStringLiteral("no report")
                                                       : stage.reports.first().problem));
        return -1.0;
    }
    return ms;
}

QString copyOf(const QTemporaryDir& dir, const QString& name, int n)
{
    const QString copy = dir.filePath(QStringLiteral("%1-%2").arg(n).arg(name));
    QFile::copy(dir.filePath(name), copy);
    return copy;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (const QString problem =
            OfficeSamples::Make(dir.path(), dir.filePath(QStringLiteral("convert-profile")));
        !problem.isEmpty()) {
        std::printf("office: cannot make the documents: %s\n", qPrintable(problem));
        return 1;
    }
    ViewerFactory::instance();
    if (!ViewerModuleLoaded()) {
        std::printf("office: the viewer module did not load\n");
        return 1;
    }
    int copies = 0;
    // Once untimed, so that both start with LibreOffice's files in the system's cache.
    convertedAlone(dir.filePath(OfficeSamples::kText), dir.filePath(QStringLiteral("warm-up")),
                   dir.filePath(QStringLiteral("warm-up-out")));
    for (const QString& name :
         {OfficeSamples::kText, OfficeSamples::kSlides, OfficeSamples::kSheet}) {
        // Taken in turns, the median of three of each: one run of either varies by a tenth.
        std::vector<double> alone;
        std::vector<double> program;
        for (int i = 0; i < 3; ++i) {
            const QString tag = QStringLiteral("alone-%1").arg(++copies);
            alone.push_back(convertedAlone(copyOf(dir, name, copies), dir.filePath(tag),
                                           dir.filePath(tag + QStringLiteral("-out"))));
            const QString copy = copyOf(dir, name, ++copies);
            program.push_back(
                firstPreview(copy, dir.filePath(QStringLiteral("preview-cache-%1").arg(copies))));
        }
        std::sort(alone.begin(), alone.end());
        std::sort(program.begin(), program.end());
        const double ratio =
            alone.front() > 0 && program.front() > 0 ? program[1] / alone[1] : -1.0;
        std::printf("office first conversion %-14s program %6.0f ms   soffice alone %6.0f ms   "
                    "%.2fx (medians of 3)\n",
                    qPrintable(name), program[1], alone[1], ratio);
        ReportTarget("office first conversion " + name.toStdString() + " vs soffice alone",
                     Measured("%.2fx", ratio), "<= 1.2x", ratio > 0 && ratio <= 1.2);
    }
    for (const QString& name :
         {OfficeSamples::kText, OfficeSamples::kSlides, OfficeSamples::kSheet}) {
        // Cold: a new helper on a new profile, as on a computer's first office document.
        endHelper();
        qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache-%1").arg(++copies)).toUtf8());
        const double cold = firstPage(copyOf(dir, name, copies));
        std::vector<double> warm;
        for (int i = 0; i < 5; ++i) {
            warm.push_back(firstPage(copyOf(dir, name, ++copies)));
        }
        std::sort(warm.begin(), warm.end());
        std::printf("office first page %-14s cold %7.0f ms   warm %5.0f ms (median of 5)\n",
                    qPrintable(name), cold, warm[warm.size() / 2]);
        std::fflush(stdout);
    }

    const QString longDocument = dir.filePath(QStringLiteral("长讲义.docx"));
    if (const QString problem = DocxPackage::write(
            longDocument, DocxPackage::paragraphs(20000, QStringLiteral("第二节 光的折射,第")));
        !problem.isEmpty()) {
        std::printf("office: %s\n", qPrintable(problem));
        return 1;
    }
    qint64 longestWait = 0;
    const double longFirst = firstPage(longDocument, &longestWait);
    std::printf("office first page 20,000 lines %7.0f ms   the window thread waited at most "
                "%lld ms\n",
                longFirst, longestWait);
    std::fflush(stdout);

    // Keys typed one by one into a document shown in a viewer 800 pixels wide.
    WebViewerStage stage;
    QWidget* view = stage.document();
    QSignalSpy painted(view, SIGNAL(repainted()));
    stage.viewer->LoadFiel(copyOf(dir, OfficeSamples::kText, ++copies));
    for (QDeadlineTimer deadline(60000); painted.isEmpty() && !deadline.hasExpired();) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::vector<double> latencies;
    int unseen = 0;
    for (int i = 0; i < kKeys; ++i) {
        QElapsedTimer clock;
        clock.start();
        // Seen once the screen is whole again with a strip that LibreOffice rendered anew
        // (the letter), not only the cursor moved.
        const int rendered = view->property("renderedStrips").toInt();
        bool seen = false;
        QSignalSpy spy(view, SIGNAL(repainted()));
        QTest::keyClick(view, char('a' + i % 26));
        for (QDeadlineTimer deadline(5000); !seen && !deadline.hasExpired();) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            seen = !spy.isEmpty() && view->property("renderedStrips").toInt() > rendered &&
                   !view->property("rendering").toBool();
        }
        if (!seen) {
            ++unseen;
        } else {
            latencies.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        std::printf("office keystroke to repaint: no key was seen on the screen\n");
        return 1;
    }
    std::printf("office keystroke to repaint (letter rendered): median %.1f ms, max %.1f ms over "
                "%zu keys%s\n",
                latencies[latencies.size() / 2], latencies.back(), latencies.size(),
                unseen ? qPrintable(QStringLiteral(" (%1 not seen within 5 s)").arg(unseen)) : "");
    std::fflush(stdout);
    endHelper();
    return 0;
}
