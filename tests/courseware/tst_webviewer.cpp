// The web view of the players, from the real viewer module: each kind of file really shows
// (its colours appear in a picture of the view), every failure gives one clear line, and
// office previews come from the cache while the document is unchanged.

#include "RenderedKinds.h"
#include "WebViewerStage.h"
#include "courseware/Viewers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfView>
#include <QPdfWriter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

using Stage = WebViewerStage;
using Report = ViewerReport;

// Takes one picture and looks for all the colours in it, so they must be there at the same moment,
// each with the share by itself: at 0.01 the three colours of the flash movie need one per cent
// each, not together. Callers repeat it through QTRY_VERIFY, since painting may come after the
// report.
bool showsColours(const Stage& stage, const QList<QColor>& colours, double share)
{
    const QImage picture = stage.picture();
    for (const QColor& c : colours) {
        if (ShareOfColour(picture, c) < share) {
            return false;
        }
    }
    return true;
}

// A page of text with highlighted paragraphs, HTML that LibreOffice turns into a .doc (the
// slide beside it is RenderedKinds::filledSlide).
const char kDocumentHtml[] =
    "<html><head><meta charset=\"utf-8\"></head><body>"
    "<p style=\"font-size:40pt;background:#00c800\">光的折射 讲义</p>"
    "<p style=\"font-size:40pt;background:#00c800\">入射角与折射角</p>"
    "<p style=\"font-size:40pt;background:#00c800\">第二节</p></body></html>";

// The same colour as #fa14a0 in page.html (fa is 250, 14 is 20, a0 is 160), so the picture and the
// web page can be checked against one constant. Change both together.
const QColor kPictureColour(250, 20, 160);
const QColor kPdfColour(20, 120, 250);
// The #00c800 behind the paragraphs of kDocumentHtml (c8 is 200).
const QColor kDocColour(0, 200, 0);
const QColor kSlideColour(224, 0, 0);

} // namespace

// Qt Test runs the slots in the order declared here, with initTestCase before them and cleanup
// after each row. The fixtures are made once and shared, while each test builds its own Stage.
// Previews stay in the shared cache from one test to the next, so a test that needs a real
// conversion works on a fresh copy, and one that counts previews compares with a number taken
// beforehand.
class tst_WebViewer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    // First: nothing before it may have started the web engine.
    void documentsAndPicturesNeedNoWebEngine();
    void showsEveryKindOncePainted_data();
    void showsEveryKindOncePainted();
    void pdfPagesWithKeysAndKeepsTheFitChosen();
    void picturesFitAndLeaveNothingBehind();
    void showsEachKind_data();
    void showsEachKind();
    void failsWithOneClearLine_data();
    void failsWithOneClearLine();
    void unchangedDocumentOpensFromTheCache();
    void laterFileWinsOverARunningConversion();
    void saveSaysWhyNothingIsSaved_data();
    void saveSaysWhyNothingIsSaved();

private:
    QString file(const QString& name) const { return m_files.filePath(name); }
    QString kind(const QString& name) const
    {
        return m_files.filePath(QStringLiteral("kinds/") + name);
    }
    // A copy of a fixture under a new name: a document the cache has not seen.
    QString freshCopy(const QString& fixture, const QString& name);
    // soffice on the path as a script that logs each run into a file, then runs the real one.
    void countConversions();
    int conversions() const;
    int previewsInCache() const;
    void run(const QString& program, const QStringList& arguments);

    QTemporaryDir m_files;
    QTemporaryDir m_cache;
    // Holds the soffice scripts, the log of their runs and the process number of the child that
    // must be stopped. KELVASTRA_LIBREOFFICE_PROGRAM points here as well.
    QTemporaryDir m_bin;
    QString m_soffice;
    // PATH as it was before a test changed it: the scripts' folder is put in front of it, and
    // cleanup restores it.
    QByteArray m_path;
    // Only ever grows, so freshCopy gives two copies of the same name different folders.
    int m_copies = 0;
};

// Waits for the program to end, which puts the conversions one after another. A failed check
// leaves only this function and not initTestCase, which is why the files made are checked there
// again.
void tst_WebViewer::run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    // Puts the error output into the same stream, so that readAll below brings what the program
    // complained about into the failure message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    QVERIFY2(p.waitForFinished(120000), qPrintable(program));
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
             qPrintable(program + u' ' + arguments.join(u' ') + u'\n' + p.readAll()));
}

void tst_WebViewer::initTestCase()
{
    // Previews and LibreOffice's profile go into a cache of this run only.
    qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
    m_path = qgetenv("PATH");
    // A full path, found while PATH is still the original one. The script of countConversions
    // starts the real program by this path; by its bare name it would find itself again.
    m_soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QVERIFY2(!m_soffice.isEmpty() && !ffmpeg.isEmpty(),
             "LibreOffice and ffmpeg make the test's documents: run scripts/install-deps.sh");

    // Office documents here are the PDF previews they get when LibreOfficeKit cannot start
    // (editing in place is tst_officedocument's).
    qputenv("KELVASTRA_LIBREOFFICE_PROGRAM", m_bin.path().toUtf8());
    // Asked for after both environment variables are set, so that whatever the module reads from
    // them at its start already belongs to this run.
    ViewerFactory::instance();
    QVERIFY(ViewerModuleLoaded());

    QImage picture(240, 160, QImage::Format_RGB32);
    picture.fill(kPictureColour);
    QVERIFY(picture.save(file(QStringLiteral("凸透镜.png"))));

    {
        // The block ends the painter first and then the writer, in reverse order of declaration;
        // the PDF is complete on the disk only after that. The filled area is the page within its
        // margins, so some white stays around it.
        QPdfWriter pdf(file(QStringLiteral("电路图.pdf")));
        QPainter painter(&pdf);
        painter.fillRect(QRect(QPoint(0, 0), QSize(pdf.width(), pdf.height())), kPdfColour);
    }

    QFile html(file(QStringLiteral("page.html")));
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write("<html><body style=\"background:#fa14a0\"></body></html>");
    html.close();

    // LibreOffice makes the office documents, in a profile of its own (the viewer's stays
    // fresh).
    const QString profile = QStringLiteral("-env:UserInstallation=") +
                            QUrl::fromLocalFile(m_files.filePath(QStringLiteral("lo"))).toString();
    QFile source(file(QStringLiteral("讲义.html")));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write(kDocumentHtml);
    source.close();
    QFile slide(file(QStringLiteral("光的折射.fodp")));
    QVERIFY(slide.open(QIODevice::WriteOnly));
    slide.write(RenderedKinds::filledSlide(28));
    slide.close();
    // LibreOffice names its output after the source, so 讲义.html becomes 讲义.doc in the same folder.
    // The text after the colon names the export filter.
    run(m_soffice, {QStringLiteral("--headless"), profile, QStringLiteral("--convert-to"),
                    QStringLiteral("doc:MS Word 97"), QStringLiteral("--outdir"), m_files.path(),
                    source.fileName()});
    // Uses the same profile as the run before, which works because run returned only after that
    // LibreOffice had ended. The result is 光的折射.ppt, the name that the rename below starts from;
    // the rename fails if nothing was made.
    run(m_soffice,
        {QStringLiteral("--headless"), profile, QStringLiteral("--convert-to"),
         QStringLiteral("ppt"), QStringLiteral("--outdir"), m_files.path(), slide.fileName()});
    // The extension in capitals, as old files often have it.
    QVERIFY(
        QFile::rename(file(QStringLiteral("光的折射.ppt")), file(QStringLiteral("光的折射.PPT"))));
    QVERIFY(QFile::exists(file(QStringLiteral("讲义.doc"))));

    // Two seconds at ten frames a second, 20 frames of ffmpeg's test pattern, whose bars are the
    // colours that the flash movie row looks for.
    run(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc=duration=2:size=320x240:rate=10"), QStringLiteral("-c:v"),
                 QStringLiteral("flv"), QStringLiteral("-f"), QStringLiteral("swf"),
                 file(QStringLiteral("测试图.swf"))});
    QVERIFY(QDir(m_files.path()).mkpath(QStringLiteral("kinds")));
    // An empty name makes kind return the folder itself, which has to exist before the files go
    // into it. The answer is the problem, empty when all went well.
    const QString made = RenderedKinds::make(kind({}));
    QVERIFY2(made.isEmpty(), qPrintable(made));
}

namespace {

// The engine's processes are this process's children, by the name Qt gives their program.
int webEngineChildren()
{
    int found = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // Folders of /proc that belong to no process have no such file, and a process may end
        // between the listing and this line. Both are passed over.
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ..."
        const qsizetype close = line.lastIndexOf(')');
        // The name may itself hold blanks or brackets, so the fields are counted from the last
        // bracket. From "4711 (QtWebEngineProc) S 4200 ..." the rest is "S", "4200" and so on,
        // which makes value(1) the parent's number.
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        // Linux keeps 15 characters of a process name, so QtWebEngineProcess appears as
        // QtWebEngineProc. Only direct children count; what they start in turn has another parent.
        if (line.contains("(QtWebEngineProc") && rest.value(1) == self.toLatin1()) {
            ++found;
        }
    }
    return found;
}

} // namespace

void tst_WebViewer::documentsAndPicturesNeedNoWebEngine()
{
    Stage stage;
    const QStringList names{QStringLiteral("电路图.pdf"), QStringLiteral("凸透镜.png"),
                            QStringLiteral("讲义.doc"), QStringLiteral("光的折射.PPT")};
    for (const QString& name : names) {
        stage.viewer->LoadFiel(file(name));
        // Each file must report before the next is loaded, because a later file takes the view
        // from one still being converted and that one would not report. The third name, 讲义.doc,
        // thus waits for three reports. The long limit is for LibreOffice.
        QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), names.indexOf(name) + 1, 90000);
        QVERIFY2(stage.reports.last().ok, qPrintable(name + stage.reports.last().problem));
    }
    // Two separate signs: the view has made no browser widget, and no engine process runs below
    // this one. After the web page both must have turned, which shows that these checks can notice
    // the engine at all.
    QVERIFY(!stage.window.findChild<QWidget*>(QStringLiteral("WebBrowser1")));
    QCOMPARE(webEngineChildren(), 0);
    // The first web page starts it.
    stage.viewer->LoadFiel(file(QStringLiteral("page.html")));
    QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), names.size() + 1, 30000);
    QVERIFY(stage.window.findChild<QWidget*>(QStringLiteral("WebBrowser1")));
    QVERIFY(webEngineChildren() > 0);
}

void tst_WebViewer::showsEveryKindOncePainted_data()
{
    RenderedKinds::addRows();
}

void tst_WebViewer::showsEveryKindOncePainted()
{
    QFETCH(QString, name);
    QFETCH(QColor, colour);
    QFETCH(double, share);
    Stage stage;
    RenderedKinds::PaintLog paints(stage.viewer->widget());
    bool paintedFirst = false;
    // Replaces the stage's own callback, so it has to append to the reports itself or the wait
    // below would never end. It is set before the load so that no report is missed.
    stage.viewer->onShown = [&](const QString& path, bool ok, const QString& problem) {
        // Asked during the report and not after it: the pane gets painted sooner or later, and
        // only here does the answer tell whether that came before the report.
        paintedFirst = paints.painted(RenderedKinds::currentPane(stage.viewer->widget()));
        stage.reports.append({path, ok, problem});
    };
    stage.viewer->N();
    stage.viewer->LoadFiel(kind(name));
    QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), 1, 90000);
    QVERIFY2(stage.reports.at(0).ok, qPrintable(stage.reports.at(0).problem));
    QVERIFY(paintedFirst);
    QVERIFY(!stage.showsMessage());
    QWidget* pane = RenderedKinds::currentPane(stage.viewer->widget());
    QVERIFY(pane && pane->isVisible());
    QVERIFY(RenderedKinds::manyColours(pane->grab().toImage()));
    // A row without one certain colour carries an invalid QColor, and then the check for many
    // colours above decides alone.
    if (colour.isValid()) {
        QTRY_VERIFY_WITH_TIMEOUT(ShareOfColour(pane->grab().toImage(), colour) >= share, 10000);
    }
    QCOMPARE(stage.reports.size(), 1);
}

void tst_WebViewer::picturesFitAndLeaveNothingBehind()
{
    // Differs from kPictureColour, so that each picture can be told from what the other might
    // leave behind.
    const QColor small(0, 160, 0);
    QImage picture(100, 75, QImage::Format_RGB32);
    picture.fill(small);
    QVERIFY(picture.save(file(QStringLiteral("小.png"))));
    QImage big(2000, 1500, QImage::Format_RGB32);
    big.fill(kPictureColour);
    QVERIFY(big.save(file(QStringLiteral("大.png"))));
    // A landscape page in the PDF colour, then a page with nothing of that colour.
    RenderedKinds::writePdf(file(QStringLiteral("横.pdf")), 1, true);
    {
        QPdfWriter pdf(file(QStringLiteral("空白.pdf")));
        QPainter(&pdf).drawText(QPoint(500, 500), QStringLiteral("空白页"));
    }

    Stage stage;
    // Loads a file and gives the pane as it is on the screen, or a null image when the report
    // fails or does not come in time. The reports are cleared first, so the one waited for belongs
    // to this load.
    auto show = [&stage](const QString& path) -> QImage {
        stage.reports.clear();
        stage.viewer->LoadFiel(path);
        if (!QTest::qWaitFor([&stage] { return !stage.reports.isEmpty(); }, 20000) ||
            !stage.reports.at(0).ok) {
            return {};
        }
        // What is on the screen, from the window's backing store: a grab would paint the pane
        // anew.
        QWidget* pane = RenderedKinds::currentPane(stage.viewer->widget());
        return pane->screen()
            ->grabWindow(stage.window.winId(), pane->mapTo(&stage.window, QPoint()).x(),
                         pane->mapTo(&stage.window, QPoint()).y(), pane->width(), pane->height())
            .toImage();
    };
    // Never enlarged by itself, centred.
    QImage shown = show(file(QStringLiteral("小.png")));
    // The picture has 100 x 75 = 7500 pixels, so at its own size it lies between one and five per
    // cent of a pane of 150,000 to 750,000 pixels. Enlarged to fit it would cover far more. A
    // stage of quite another size needs other limits.
    QVERIFY(ShareOfColour(shown, small) > 0.01 && ShareOfColour(shown, small) < 0.05);
    QCOMPARE(shown.pixelColor(shown.rect().center()), small);
    // Made smaller to fit, whole.
    shown = show(file(QStringLiteral("大.png")));
    QVERIFY(ShareOfColour(shown, kPictureColour) > 0.6);
    shown = show(file(QStringLiteral("小.png")));
    // The small picture leaves most of the pane free, so any part of the large one not painted
    // over would show there. That is why the share must be exactly zero.
    QCOMPARE(ShareOfColour(shown, kPictureColour), 0.0);
    // Fitted when the teacher chooses it, for the pictures after too.
    QWidget* pane = RenderedKinds::currentPane(stage.viewer->widget());
    // After Ctrl+1 the picture that covered less than five per cent must cover more than sixty,
    // and again after a new load, which shows that the choice is kept by the viewer and not with
    // the file.
    QTest::keyClick(pane, Qt::Key_1, Qt::ControlModifier);
    QTRY_VERIFY(ShareOfColour(pane->grab().toImage(), small) > 0.6);
    shown = show(file(QStringLiteral("小.png")));
    QVERIFY(ShareOfColour(shown, small) > 0.6);

    // Animations play.
    for (const QString& name : {QStringLiteral("动画.gif"), QStringLiteral("动画.webp")}) {
        const QImage first = show(kind(name));
        QVERIFY2(RenderedKinds::currentPane(stage.viewer->widget())->property("animated").toBool(),
                 qPrintable(name));
        QWidget* movie = RenderedKinds::currentPane(stage.viewer->widget());
        // Waits until the pane differs from the picture taken when the file was reported shown, as
        // it does once a later frame is painted.
        QTRY_VERIFY2(movie->grab().toImage() != first, qPrintable(name));
    }

    // The coloured page must really be seen first; without that, finding none of its colour after
    // the next load would prove nothing.
    QVERIFY(ShareOfColour(show(file(QStringLiteral("横.pdf"))), kPdfColour) > 0.1);
    shown = show(file(QStringLiteral("空白.pdf")));
    QCOMPARE(ShareOfColour(shown, kPdfColour), 0.0);
}

void tst_WebViewer::pdfPagesWithKeysAndKeepsTheFitChosen()
{
    using Zoom = QPdfView::ZoomMode;
    const QString document = kind(QStringLiteral("讲义.pdf"));
    const QString other = file(QStringLiteral("多页.pdf"));
    RenderedKinds::writePdf(other, 4);
    Stage stage;
    // Gives a null pointer when the file is not shown, and also when the current pane is not a PDF
    // view, since qobject_cast checks the type.
    auto showAndFind = [&stage](const QString& path) -> QPdfView* {
        stage.reports.clear();
        stage.viewer->LoadFiel(path);
        if (!QTest::qWaitFor([&stage] { return !stage.reports.isEmpty(); }, 20000) ||
            !stage.reports.at(0).ok) {
            return nullptr;
        }
        return qobject_cast<QPdfView*>(RenderedKinds::currentPane(stage.viewer->widget()));
    };
    QPdfView* pane = showAndFind(document);
    QVERIFY(pane);
    // A document fits the width, and pages through with the keys.
    QCOMPARE(pane->zoomMode(), Zoom::FitToWidth);
    pane->setFocus();
    // Keeps the pane found for the first document. It stays right for the later ones only because
    // the view uses the same pane again, which the comparisons with pane below check.
    const auto page = [pane] { return pane->property("currentPage").toInt(); };
    QCOMPARE(page(), 0);
    QTest::keyClick(pane, Qt::Key_PageDown);
    QTRY_COMPARE(page(), 1);
    QTest::keyClick(pane, Qt::Key_End);
    // Pages count from 0, so End leads to 2 in a document of three pages.
    QTRY_COMPARE(page(), 2);
    QTest::keyClick(pane, Qt::Key_PageUp);
    QTRY_COMPARE(page(), 1);
    QTest::keyClick(pane, Qt::Key_Home);
    QTRY_COMPARE(page(), 0);

    // The whole page, chosen, stays for the next document; so does a zoom.
    QTest::keyClick(pane, Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(pane->zoomMode(), Zoom::FitInView);
    QCOMPARE(showAndFind(other), pane);
    QCOMPARE(pane->zoomMode(), Zoom::FitInView);
    QCOMPARE(page(), 0);
    QTest::keyClick(pane, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(pane->zoomMode(), Zoom::Custom);
    // Remembered as measured, since the size of one zoom step is the viewer's own affair; the next
    // document must have exactly this factor.
    const qreal zoom = pane->zoomFactor();
    QCOMPARE(showAndFind(document), pane);
    QCOMPARE(pane->zoomMode(), Zoom::Custom);
    QCOMPARE(pane->zoomFactor(), zoom);
    QTest::keyClick(pane, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(pane->zoomMode(), Zoom::FitToWidth);
    // Ctrl+wheel zooms in, and out again.
    const QPointF middle = pane->viewport()->rect().center();
    // 120 is one notch of a common wheel, counted in eighths of a degree. The event goes to the
    // viewport, where a scroll area receives its wheel events.
    QWheelEvent in(middle, pane->viewport()->mapToGlobal(middle), {}, QPoint(0, 120), Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pane->viewport(), &in);
    QCOMPARE(pane->zoomMode(), Zoom::Custom);
    const qreal larger = pane->zoomFactor();
    QWheelEvent out(middle, pane->viewport()->mapToGlobal(middle), {}, QPoint(0, -120),
                    Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pane->viewport(), &out);
    // Asks only for a smaller factor than before, not for the one at the start, so the steps in
    // and out need not cancel exactly.
    QVERIFY(pane->zoomFactor() < larger);

    // A presentation's preview shows a whole slide in a viewer where nothing was chosen.
    Stage fresh;
    fresh.viewer->LoadFiel(file(QStringLiteral("光的折射.PPT")));
    QTRY_COMPARE_WITH_TIMEOUT(fresh.reports.size(), 1, 90000);
    auto* slides = qobject_cast<QPdfView*>(RenderedKinds::currentPane(fresh.viewer->widget()));
    QVERIFY(slides);
    // The first document above began with FitToWidth, so the fit used before anything is chosen
    // depends on the kind of document, although both are shown as PDF.
    QCOMPARE(slides->zoomMode(), Zoom::FitInView);
}

void tst_WebViewer::cleanup()
{
    // Runs even after a row that failed halfway, so a PATH with a script in front or without any
    // soffice, or the half-second limit, does not reach the next test.
    qputenv("PATH", m_path);
    qunsetenv("KELVASTRA_CONVERSION_LIMIT_MS");
}

// Puts the copy into a numbered folder of its own and keeps the name asked for, because the
// messages checked later contain the file name. When copying fails it only warns, and the path
// returned then leads to no file.
QString tst_WebViewer::freshCopy(const QString& fixture, const QString& name)
{
    const QString folder = file(QStringLiteral("copy%1").arg(++m_copies));
    QDir().mkpath(folder);
    const QString copy = QDir(folder).filePath(name);
    if (!QFile::copy(file(fixture), copy)) {
        qWarning("could not copy %s", qPrintable(fixture));
    }
    return copy;
}

// Has to be called before the document is loaded, so that the viewer finds the script and not the
// real program. The old log is removed, which starts the count at zero for each test.
void tst_WebViewer::countConversions()
{
    const QString log = m_bin.filePath(QStringLiteral("runs.log"));
    QFile::remove(log);
    QFile script(m_bin.filePath(QStringLiteral("soffice")));
    if (script.open(QIODevice::WriteOnly)) {
        // The line is logged before the real program starts, so a run that fails counts as well.
        // With exec the program takes over the shell's process, and whoever started the script
        // waits for LibreOffice itself.
        script.write(QStringLiteral("#!/bin/sh\necho run >> '%1'\nexec '%2' \"$@\"\n")
                         .arg(log, m_soffice)
                         .toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    // In front of the old PATH, so this soffice is found first and other programs are still found.
    qputenv("PATH", m_bin.path().toUtf8() + ':' + m_path);
}

int tst_WebViewer::conversions() const
{
    QFile log(m_bin.filePath(QStringLiteral("runs.log")));
    // Each run adds one line, so the line ends are the number of runs. Without a log nothing has
    // run yet, and the answer is 0.
    return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
}

// Looks for the PDFs in office-previews/<one folder per preview> below each folder of the cache.
// Earlier tests leave theirs there, so only the difference between two calls says something about
// one test.
int tst_WebViewer::previewsInCache() const
{
    int count = 0;
    QDir cache(m_cache.path());
    for (const QString& sub : cache.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir previews(cache.filePath(sub + QStringLiteral("/office-previews")));
        for (const QString& preview : previews.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Not those LibreOffice is still writing.
            count += preview.startsWith(u"converting-")
                         ? 0
                         : int(QDir(previews.filePath(preview))
                                   .entryList({QStringLiteral("*.pdf")}, QDir::Files)
                                   .size());
        }
    }
    return count;
}

void tst_WebViewer::showsEachKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<QColor>>("colours");
    // The least part of the picture that each colour must cover, set by the kind of file: half for
    // a page that is all background, one per cent for highlighted lines of text.
    QTest::addColumn<double>("share");
    QTest::newRow("picture") << "凸透镜.png" << QList<QColor>{kPictureColour} << 0.05;
    QTest::newRow("web page") << "page.html" << QList<QColor>{kPictureColour} << 0.5;
    QTest::newRow("pdf") << "电路图.pdf" << QList<QColor>{kPdfColour} << 0.1;
    QTest::newRow("word document") << "讲义.doc" << QList<QColor>{kDocColour} << 0.01;
    QTest::newRow("slides, extension in capitals")
        << "光的折射.PPT" << QList<QColor>{kSlideColour} << 0.1;
    // Three bars of the test pattern.
    QTest::newRow("flash movie") << "测试图.swf"
                                 << QList<QColor>{QColor(255, 255, 0), QColor(255, 0, 255),
                                                  QColor(0, 255, 255)}
                                 << 0.01;
}

void tst_WebViewer::showsEachKind()
{
    QFETCH(QString, name);
    QFETCH(QList<QColor>, colours);
    QFETCH(double, share);
    Stage stage;
    stage.viewer->N();
    stage.viewer->LoadFiel(file(name));
    // Checked before any waiting: the file counts as the shown one as soon as LoadFiel returns,
    // while its report is still to come.
    QCOMPARE(stage.viewer->shownFile(), file(name));
    QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), 1, 90000);
    QVERIFY2(stage.reports.at(0).ok, qPrintable(stage.reports.at(0).problem));
    QCOMPARE(stage.reports.at(0).path, file(name));
    QVERIFY(!stage.showsMessage());
    // The engine paints a little after it says that the page has loaded.
    QTRY_VERIFY_WITH_TIMEOUT(showsColours(stage, colours, share), 20000);
    // Looked at once more after the wait for the colours, in which a second report could have
    // arrived.
    QCOMPARE(stage.reports.size(), 1);
}

void tst_WebViewer::failsWithOneClearLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents"); // empty: a copy of the document 讲义.doc
    QTest::addColumn<QString>("soffice");     // empty: the real one; "-": none at all
    QTest::addColumn<QString>("problem");

    const QString damaged = QStringLiteral("文件已损坏或不是它的扩展名所说的格式");
    QByteArray noise;
    // The same noise in every run: 7919 is 239 more than a multiple of 256, so the bytes begin 0,
    // 239, 222 and pass through all 256 values before they repeat.
    for (int i = 0; i < 3000; ++i) {
        noise.append(char((i * 7919) % 256));
    }
    QTest::newRow("no such file") << "不存在.doc" << QByteArray() << QString()
                                  << QStringLiteral("文件不存在");
    QTest::newRow("noise named .doc") << "噪声.doc" << noise << QString() << damaged;
    QTest::newRow("noise named .swf") << "噪声.swf" << noise << QString() << damaged;
    QTest::newRow("noise named .png") << "噪声.png" << noise << QString() << damaged;
    QTest::newRow("pdf without its start") << "残缺.pdf" << noise << QString() << damaged;
    // QByteArray("") is empty but not null, and the test asks isNull. So this row writes a file of
    // zero bytes, where QByteArray() would take a copy of the document.
    QTest::newRow("empty document")
        << "空.xls" << QByteArray("") << QString() << QStringLiteral("文件是空的");
    // Begins with the signature of a zip file, as a real .docx does. It therefore gets past a look
    // at its start, and the refusal comes from LibreOffice, unlike in the rows of noise.
    QTest::newRow("broken zip named .docx")
        << "残缺.docx" << QByteArray("PK\x03\x04 not the rest of it") << QString()
        << QStringLiteral("LibreOffice不能转换它,文件可能已损坏");
    QTest::newRow("no LibreOffice") << "讲义.doc" << QByteArray() << "-"
                                    << QStringLiteral("没有安装LibreOffice,不能打开Office文档");
    // An office that never finishes, with a child of its own: both are stopped.
    QTest::newRow("LibreOffice never finishes")
        << "讲义.doc" << QByteArray() << "sleep 600 &\necho $! > '%1'\nwait\n"
        << QStringLiteral("转换时间超过0.5秒,已停止");
}

void tst_WebViewer::failsWithOneClearLine()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, soffice);
    QFETCH(QString, problem);

    QString path;
    // The one row whose file must not be made; the path is only put together.
    if (problem == u"文件不存在") {
        path = file(name);
    } else if (contents.isNull()) {
        // A fresh copy, because a preview kept from an earlier test would open without
        // LibreOffice, and the rows about LibreOffice would not fail as they should.
        path = freshCopy(QStringLiteral("讲义.doc"), name);
    } else {
        path = file(QStringLiteral("bad/") + name);
        QDir().mkpath(file(QStringLiteral("bad")));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(contents);
    }
    const QString pidFile = m_bin.filePath(QStringLiteral("child.pid"));
    if (soffice == u"-") {
        // A folder that is never made, so no program at all is found on this PATH.
        qputenv("PATH", m_bin.filePath(QStringLiteral("empty")).toUtf8());
    } else if (!soffice.isEmpty()) {
        // The same file that countConversions writes. Each writes it whole before use, so the
        // order of the tests does not matter.
        QFile script(m_bin.filePath(QStringLiteral("soffice")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script notes the number of its sleeping child in the file put in for %1 and then
        // waits for it, so it is still running when the limit of 500 ms, the 0.5 seconds of the
        // message, is over.
        script.write("#!/bin/sh\n" + soffice.arg(pidFile).toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        qputenv("PATH", m_bin.path().toUtf8() + ':' + m_path);
        qputenv("KELVASTRA_CONVERSION_LIMIT_MS", "500");
    }

    Stage stage;
    stage.viewer->N();
    stage.viewer->LoadFiel(path);
    // True for the rows that get as far as calling LibreOffice: the broken zip by its message, the
    // other two by their soffice column. The remaining rows may fail at once, so nothing is asked
    // about their first message.
    const bool converts = problem.startsWith(u"LibreOffice") || !soffice.isEmpty();
    if (converts) {
        // LoadFiel has returned while LibreOffice works, and the view says so.
        QVERIFY(stage.showsMessage());
        QCOMPARE(stage.message()->text(),
                 QStringLiteral("正在打开“%1”...").arg(QFileInfo(path).fileName()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), 1, 60000);
    QCOMPARE(stage.reports.at(0).path, path);
    QVERIFY(!stage.reports.at(0).ok);
    QCOMPARE(stage.reports.at(0).problem, problem);
    QVERIFY(stage.showsMessage());
    const QString line = QStringLiteral("无法显示“%1”:%2").arg(QFileInfo(path).fileName(), problem);
    QCOMPARE(stage.message()->text(), line);
    QVERIFY(!line.contains(u'\n'));
    // A file that failed does not count as shown, so saving gives the same answer as in a view
    // where nothing was loaded.
    QCOMPARE(stage.save(), std::optional<QString>(QStringLiteral("没有显示任何文档")));

    if (soffice.contains(u"sleep")) {
        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        // echo ends the number with a line break, which must not get into the path.
        const QString stat = QStringLiteral("/proc/%1/stat").arg(pid.readAll().trimmed());
        // Gone, or dead and waiting for its new parent to collect it.
        auto alive = [&stat] {
            QFile f(stat);
            // The state is the third field, as in "4711 (sleep) S 1". Splitting at blanks is
            // enough here because the name sleep has none. When the file cannot be opened, the
            // process is gone.
            return f.open(QIODevice::ReadOnly) && f.readAll().split(' ').value(2) != "Z";
        };
        QTRY_VERIFY(!alive());
    }
    QCOMPARE(stage.reports.size(), 1);
}

void tst_WebViewer::unchangedDocumentOpensFromTheCache()
{
    countConversions();
    const QString document = freshCopy(QStringLiteral("讲义.doc"), QStringLiteral("讲义.doc"));
    {
        // The block destroys the first viewer before the second is built, so the preview can only
        // come from the cache on the disk and not from a pane that still holds it.
        Stage first;
        first.viewer->LoadFiel(document);
        QVERIFY(first.showsMessage());
        QTRY_COMPARE_WITH_TIMEOUT(first.reports.size(), 1, 60000);
        QVERIFY2(first.reports.at(0).ok, qPrintable(first.reports.at(0).problem));
        QCOMPARE(conversions(), 1);
    }
    Stage second;
    second.viewer->LoadFiel(document);
    // Straight to the preview, no LibreOffice.
    QVERIFY(!second.showsMessage());
    QTRY_COMPARE_WITH_TIMEOUT(second.reports.size(), 1, 20000);
    QVERIFY(second.reports.at(0).ok);
    QTRY_VERIFY_WITH_TIMEOUT(showsColours(second, {kDocColour}, 0.01), 20000);
    // Still the run of the first viewer; opening the preview added none.
    QCOMPARE(conversions(), 1);

    // A document changed since is converted anew.
    QFile touched(document);
    // ReadWrite opens the file without emptying it, and it must be open for its time to be set.
    QVERIFY(touched.open(QIODevice::ReadWrite));
    // The contents stay the same and the time moves back by an hour. A cache that only asked
    // whether the document is newer than its preview would miss this; a different time has to be
    // enough.
    QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                QFileDevice::FileModificationTime));
    touched.close();
    second.viewer->LoadFiel(document);
    QVERIFY(second.showsMessage());
    QTRY_COMPARE_WITH_TIMEOUT(second.reports.size(), 2, 60000);
    QVERIFY(second.reports.at(1).ok);
    QCOMPARE(conversions(), 2);
}

void tst_WebViewer::laterFileWinsOverARunningConversion()
{
    countConversions();
    const QString document = freshCopy(QStringLiteral("讲义.doc"), QStringLiteral("讲义.doc"));
    // Counted before the load, since previews of earlier tests lie in the same cache.
    const int previews = previewsInCache();
    Stage stage;
    stage.viewer->LoadFiel(document);
    stage.viewer->N();
    // Called without returning to the event loop in between, so the conversion cannot have
    // finished before the picture takes its place.
    stage.viewer->LoadFiel(file(QStringLiteral("凸透镜.png")));
    // One report and not two: the document that was overtaken says nothing, neither now nor when
    // its conversion ends, as the second check of the count below shows.
    QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), 1, 20000);
    QCOMPARE(stage.reports.at(0).path, file(QStringLiteral("凸透镜.png")));
    // The conversion goes on and is kept, without taking over the view.
    QTRY_COMPARE_WITH_TIMEOUT(previewsInCache(), previews + 1, 60000);
    QCOMPARE(conversions(), 1);
    QCOMPARE(stage.reports.size(), 1);
    QCOMPARE(stage.viewer->shownFile(), file(QStringLiteral("凸透镜.png")));
    QTRY_VERIFY_WITH_TIMEOUT(showsColours(stage, {kPictureColour}, 0.05), 20000);
    // and it is there for the next time.
    stage.viewer->LoadFiel(document);
    // No message about opening, because the preview finished in the background is used; the count
    // of conversions stays at one.
    QVERIFY(!stage.showsMessage());
    QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), 2, 20000);
    QVERIFY(stage.reports.at(1).ok);
    QCOMPARE(conversions(), 1);
}

void tst_WebViewer::saveSaysWhyNothingIsSaved_data()
{
    QTest::addColumn<QString>("name"); // empty: nothing loaded
    QTest::addColumn<bool>("blankAfter");
    // The text that save gives back as its reason. A converted document has one of its own, since
    // what is on the view is a PDF and not the document.
    QTest::addColumn<QString>("answer");
    QTest::newRow("nothing shown") << QString() << false << QStringLiteral("没有显示任何文档");
    QTest::newRow("picture") << "凸透镜.png" << false << QStringLiteral("显示的不是Office文档");
    QTest::newRow("pdf") << "电路图.pdf" << false << QStringLiteral("显示的不是Office文档");
    QTest::newRow("office preview")
        << "讲义.doc" << false << QStringLiteral("这是转换后的预览,不能在这里保存");
    QTest::newRow("blank page after a picture")
        << "凸透镜.png" << true << QStringLiteral("没有显示任何文档");
}

void tst_WebViewer::saveSaysWhyNothingIsSaved()
{
    QFETCH(QString, name);
    QFETCH(bool, blankAfter);
    QFETCH(QString, answer);
    Stage stage;
    if (!name.isEmpty()) {
        stage.viewer->LoadFiel(file(name));
        QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), 1, 60000);
        QVERIFY(stage.reports.at(0).ok);
    }
    if (blankAfter) {
        // The picture has to be seen first, or a view that was white all along would pass the
        // check for white below.
        QTRY_VERIFY_WITH_TIMEOUT(showsColours(stage, {kPictureColour}, 0.05), 20000);
        stage.viewer->N();
        QCOMPARE(stage.viewer->shownFile(), QString());
        // The blank page is white, the picture gone.
        QTRY_VERIFY_WITH_TIMEOUT(showsColours(stage, {Qt::white}, 0.95), 20000);
    }
    // save gives an optional, so the expected text is wrapped as well: an answer without a value
    // would differ from each of these texts.
    QCOMPARE(stage.save(), std::optional<QString>(answer));
}

QTEST_MAIN(tst_WebViewer)
#include "tst_webviewer.moc"
