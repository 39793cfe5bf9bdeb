// The preview pane's costs: how long after the selection moves its picture is on the pane, for a
// thumbnail kept in the cache, and for one made anew of a picture (a photo of a few megapixels),
// the first page of a PDF and of an office document (LibreOffice converts it; its first start is
// reported apart), and the first frame of a Flash movie (the web engine plays it; its start with
// the first movie is reported apart). Each new one is of a fresh copy of the file, so no cache
// helps it.

#include "BenchTarget.h"
#include "courseware/Viewers.h"
#include "library/ItemPreview.h"
#include "library/PreviewPane.h"
#include "library/ResultListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

const QString kRealFiles = QStringLiteral(KELVASTRA_SOURCE_DIR "/tests/data/realfiles/");

struct Bench
{
    Bench()
    {
        qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
        list = new ResultListView(&window);
        pane = new PreviewPane(list, &window);
        pane->setOn(true);
        window.resize(900, 600);
        list->setGeometry(pane->place(window.rect()));
        window.show();
    }

    QString copy(const QString& source, const QString& name)
    {
        const QString target = dir.filePath(name);
        QFile::copy(source, target);
        return target;
    }

    // Milliseconds from the selection moving to the picture on the pane; -1 when none came.
    double show(const QString& path)
    {
        pane->showItem(QString());
        QSignalSpy shown(pane, &PreviewPane::shown);
        QElapsedTimer clock;
        clock.start();
        pane->showItem(path);
        if (shown.isEmpty() && !shown.wait(120000)) {
            return -1;
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        return pane->shownKind() == ItemPreview::Kind::Picture ? ms : -1;
    }

    QTemporaryDir dir;
    QWidget window;
    ResultListView* list;
    PreviewPane* pane;
};

void report(const char* scenario, const QList<double>& runs, double targetMs, const char* target)
{
    const bool failed = std::any_of(runs.begin(), runs.end(), [](double ms) { return ms < 0; });
    const double ms = median(runs);
    std::printf("%-44s median %8.1f ms of %lld runs%s\n", scenario, ms, qlonglong(runs.size()),
                failed ? " (some showed no picture)" : "");
    ReportTarget(scenario, Measured("%.1f ms", ms), target, !failed && ms <= targetMs);
}

} // namespace

int main(int argc, char** argv)
{
    // The viewer module (for the office previews) brings the web engine, which asks for this.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ItemPreviews::setOfficePdfSource(OfficePreviewSource());
    ItemPreviews::setFlashFrameSource(FlashPreviewSource());
    Bench b;

    // A photo as cameras take them: 4000 x 3000 pixels.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    {
        QPainter painter(&photo);
        painter.drawImage(photo.rect(),
                          QImage(kRealFiles + QStringLiteral("picture-einstein.jpg")));
    }
    const QString bigPhoto = b.dir.filePath(QStringLiteral("photo.jpg"));
    photo.save(bigPhoto, "jpg", 90);

    constexpr int kRuns = 7;
    QList<double> pictures;
    QList<double> pdfs;
    QString lastPicture;
    for (int i = 0; i < kRuns; ++i) {
        lastPicture = b.copy(bigPhoto, QStringLiteral("photo-%1.jpg").arg(i));
        pictures << b.show(lastPicture);
        pdfs << b.show(b.copy(kRealFiles + QStringLiteral("pdf-word2016.pdf"),
                              QStringLiteral("page-%1.pdf").arg(i)));
    }
    QList<double> cached;
    for (int i = 0; i < kRuns; ++i) {
        cached << b.show(lastPicture);
    }
    report("preview: cached thumbnail", cached, 50, "<= 50 ms");
    report("preview: new thumbnail, 12 MP photo", pictures, 300, "<= 300 ms");
    report("preview: new thumbnail, PDF page 1", pdfs, 300, "<= 300 ms");

    const QString docx = kRealFiles + QStringLiteral("word-mammoth-tables.docx");
    const double first = b.show(b.copy(docx, QStringLiteral("first.docx")));
    std::printf("%-44s %8.1f ms (LibreOffice starts)\n", "preview: first office document", first);
    QList<double> office;
    for (int i = 0; i < 3; ++i) {
        office << b.show(b.copy(docx, QStringLiteral("doc-%1.docx").arg(i)));
    }
    report("preview: new thumbnail, office document", office, 1500, "<= 1.5 s");

    const QString swf = kRealFiles + QStringLiteral("flash-jplayer.swf");
    const double firstMovie = b.show(b.copy(swf, QStringLiteral("first.swf")));
    std::printf("%-44s %8.1f ms (the web engine starts)\n", "preview: first Flash movie",
                firstMovie);
    QList<double> movies;
    for (int i = 0; i < kRuns; ++i) {
        movies << b.show(b.copy(swf, QStringLiteral("movie-%1.swf").arg(i)));
    }
    report("preview: new thumbnail, Flash movie frame", movies, 1500, "<= 1.5 s");
    return 0;
}
