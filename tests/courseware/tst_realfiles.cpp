// Real files that other programs made (tests/data/realfiles, listed in its MANIFEST.md), each
// opened as a teacher opens it: in the presentation player under the option "文件夹", where the
// routing by extension gives it to the web view or to the object container, or in the exercise
// viewer, where the web view shows everything. A file counts as shown when its viewer says so,
// shows no error line and no icon page, and paints more than an empty frame: text, a picture,
// a player's controls. The same source builds both suites (REALFILES_EXERCISES picks the
// window), so that they run side by side; the player's suite also checks the manifest against
// the folder.

#include "NullSoundServer.h"
#include "WebViewerStage.h"
#include "courseware/PlayerWindow.h"
#include "courseware/ViewerChoice.h"
#include "courseware/Viewers.h"
#include "support/TestWorld.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

namespace {

// The least detail a shown file paints: an empty page in its frame measures under 0.5 per
// mille, the sparsest file really shown here (a movie's one line of text, a sound's controls
// on a white page) about 2.
constexpr double kLeastDetail = 0.0015;

QString corpusFolder()
{
    return qEnvironmentVariable("TESTDATA") + QStringLiteral("/realfiles");
}

struct ManifestRow
{
    QString name;
    QString package;
    QString sha256;
};

// The table of MANIFEST.md: "| file | source | package | version | path | licence | sha256 |".
QList<ManifestRow> readManifest()
{
    QFile file(corpusFolder() + QStringLiteral("/MANIFEST.md"));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", qPrintable(file.fileName()));
    }
    QList<ManifestRow> rows;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (!line.startsWith(QStringLiteral("| "))) {
            continue;
        }
        const QStringList cells = line.split(QLatin1Char('|'));
        // Cells 1 to 7 between the bars; the header row and the separator are no files.
        if (cells.size() != 9 || cells[1].trimmed() == QStringLiteral("file") ||
            cells[1].trimmed().startsWith(QStringLiteral("---"))) {
            continue;
        }
        rows.append({cells[1].trimmed(), cells[3].trimmed(), cells[7].trimmed()});
    }
    return rows;
}

// Which viewer of the window reported, and what.
struct Shown
{
    QString viewer; // "wwW" or "Web"
    ViewerReport report;
};

// The real viewer module's factory, with every viewer it makes reporting to the test: the
// windows themselves do not listen to onShown.
class ReportingFactory final : public ViewerFactory
{
public:
    explicit ReportingFactory(ViewerFactory& real) : m_real(real) {}

    WebViewer* createWebViewer(QWidget* parent) override
    {
        WebViewer* viewer = m_real.createWebViewer(parent);
        viewer->onShown = [this](const QString& path, bool ok, const QString& problem) {
            shown.append({QStringLiteral("wwW"), {path, ok, problem}});
        };
        return viewer;
    }
    ObjectViewer* createObjectViewer(QWidget* parent) override
    {
        ObjectViewer* viewer = m_real.createObjectViewer(parent);
        viewer->onShown = [this](const QString& path, bool ok, const QString& problem) {
            shown.append({QStringLiteral("Web"), {path, ok, problem}});
        };
        return viewer;
    }

    QList<Shown> shown;

private:
    ViewerFactory& m_real;
};

// The share of the picture's pixels that are edges of something drawn: a strong change of
// colour to the next pixel across or down, leaving out the edges of lines that run through a
// quarter of the picture or more (a page's border, the panes, a scroll bar), and below the top
// sixth of the picture with belowToolBar (the PDF viewer's own tool bar comes well before its
// pages). Near 0 for an empty page in its frame, well above for text, pictures and a player's
// controls.
double shareOfDetail(const QImage& picture, bool belowToolBar)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    if (width < 2 || height < 2) {
        return 0.0;
    }
    const auto differs = [](QRgb a, QRgb b) {
        return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) >
               96;
    };
    QList<int> acrossInColumn(width, 0); // edges to the next pixel across, by column
    QList<int> downInRow(height, 0);     // edges to the pixel below, by row
    for (int y = belowToolBar ? height / 6 : 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto* below =
            y + 1 < height ? reinterpret_cast<const QRgb*>(image.constScanLine(y + 1)) : nullptr;
        for (int x = 0; x < width; ++x) {
            if (x + 1 < width && differs(line[x], line[x + 1])) {
                ++acrossInColumn[x];
            }
            if (below && differs(line[x], below[x])) {
                ++downInRow[y];
            }
        }
    }
    qsizetype detail = 0;
    for (const int edges : std::as_const(acrossInColumn)) {
        detail += edges <= height / 4 ? edges : 0;
    }
    for (const int edges : std::as_const(downInRow)) {
        detail += edges <= width / 4 ? edges : 0;
    }
    return double(detail) / (double(width) * height);
}

bool isOfficeFile(const QString& name)
{
    static const QStringList office{QStringLiteral("doc"), QStringLiteral("docx"),
                                    QStringLiteral("xls"), QStringLiteral("xlsx"),
                                    QStringLiteral("ppt"), QStringLiteral("pptx"),
                                    QStringLiteral("odt"), QStringLiteral("ods"),
                                    QStringLiteral("odp"), QStringLiteral("rtf")};
    return office.contains(QFileInfo(name).suffix().toLower());
}

// What is wrong with what the viewer shows of the file called name, if it is the error line,
// the icon page, or the source of a page, a picture or a document shown as text (only plain
// text belongs in the text view).
QString visibleProblem(QWidget* viewer, const QString& name)
{
    for (const char* line : {"WebMessage", "problemLine"}) {
        auto* label = viewer->findChild<QLabel*>(QString::fromLatin1(line));
        if (label && label->isVisible()) {
            return QStringLiteral("error line %1: %2")
                .arg(QString::fromLatin1(line), label->text());
        }
    }
    auto* open = viewer->findChild<QAbstractButton*>(QStringLiteral("openWithSystemButton"));
    if (open && open->isVisible()) {
        return QStringLiteral("icon page (openWithSystemButton shown)");
    }
    auto* text = viewer->findChild<QWidget*>(QStringLiteral("textView"));
    if (text && text->isVisible() && QFileInfo(name).suffix().toLower() != u"txt") {
        return QStringLiteral("its source as text (textView shown)");
    }
    return {};
}

} // namespace

class tst_RealFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
#if !REALFILES_EXERCISES
    void manifestMatchesTheFolder();
#endif
    void fileIsShown_data();
    void fileIsShown();

private:
    NullSoundServer m_sound;
    bool m_officeStarted = false;
};

void tst_RealFiles::initTestCase()
{
    // Sound and video play through a real audio output that nobody hears.
    const QString problem = m_sound.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(QFile::exists(corpusFolder() + QStringLiteral("/MANIFEST.md")));
}

#if !REALFILES_EXERCISES
void tst_RealFiles::manifestMatchesTheFolder()
{
    const QList<ManifestRow> rows = readManifest();
    QVERIFY(!rows.isEmpty());
    QSet<QString> listed;
    for (const ManifestRow& row : rows) {
        QVERIFY2(!listed.contains(row.name), qPrintable(row.name + QStringLiteral(" twice")));
        listed.insert(row.name);
        QFile file(corpusFolder() + QLatin1Char('/') + row.name);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(row.name + QStringLiteral(" missing")));
        const QByteArray sum =
            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        QVERIFY2(QString::fromLatin1(sum) == row.sha256,
                 qPrintable(row.name + QStringLiteral(" has sha256 ") + QString::fromLatin1(sum)));
        // Its source's notice and licence go with it: PACKAGE.LICENSE, or one of
        // PACKAGE-PART.LICENSE for a package that bundles others.
        const QStringList notices = QDir(corpusFolder())
                                        .entryList({row.package + QStringLiteral(".LICENSE"),
                                                    row.package + QStringLiteral("-*.LICENSE")},
                                                   QDir::Files);
        QVERIFY2(!notices.isEmpty(),
                 qPrintable(row.name + QStringLiteral(" has no licence file of ") + row.package));
    }
    // Every file but the manifest and the licence texts is listed.
    const QStringList present = QDir(corpusFolder()).entryList(QDir::Files);
    for (const QString& name : present) {
        if (name == QStringLiteral("MANIFEST.md") || name.endsWith(QStringLiteral(".LICENSE"))) {
            continue;
        }
        QVERIFY2(listed.contains(name),
                 qPrintable(name + QStringLiteral(" is not in the manifest")));
    }
}
#endif

void tst_RealFiles::fileIsShown_data()
{
    QTest::addColumn<QString>("corpusName");
    QTest::addColumn<QString>("folder"); // below the test world's desktop
    QTest::addColumn<QString>("name");   // as the teacher's folder holds it
    for (const ManifestRow& row : readManifest()) {
        QTest::newRow(qPrintable(row.name)) << row.name << QStringLiteral("积件") << row.name;
    }
    // A Chinese folder and file name on the way to the viewer and the office program.
    QTest::newRow("中文文件夹/物理课件.docx")
        << QStringLiteral("word-mac-officer-example.docx") << QStringLiteral("中文文件夹")
        << QStringLiteral("物理课件.docx");
}

void tst_RealFiles::fileIsShown()
{
    QFETCH(QString, corpusName);
    QFETCH(QString, folder);
    QFETCH(QString, name);

    TestWorld world;
    const QString shownFolder = world.path(QStringLiteral("desktop/") + folder);
    QVERIFY(QDir().mkpath(shownFolder));
    const QString path = shownFolder + QLatin1Char('/') + name;
    QVERIFY(QFile::copy(corpusFolder() + QLatin1Char('/') + corpusName, path));

    ReportingFactory factory(ViewerFactory::instance());
    ViewerFactory::install(&factory);
    const auto uninstall = qScopeGuard([] { ViewerFactory::install(nullptr); });

    QString lastBuildFolder = shownFolder;
#if REALFILES_EXERCISES
    PlayerWindow window(PlayerWindow::Mode::Exercises, lastBuildFolder, nullptr);
#else
    PlayerWindow window(PlayerWindow::Mode::Presentation, lastBuildFolder, nullptr);
    // Every file listed, each given to the viewer that the routing by extension picks.
    window.chooseKindOption(KindOption::Folder);
#endif
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showNext();
    QCOMPARE(window.selectedIndex(), 0);

    // The office program starts with the first office document; others show in seconds.
    const bool office = isOfficeFile(name);
    const int timeout = office && !m_officeStarted ? 90000 : office ? 60000 : 30000;
    QVERIFY2(QTest::qWaitFor([&] { return !factory.shown.isEmpty(); }, timeout),
             "no viewer reported the file shown or not shown");
    if (office) {
        m_officeStarted = true;
    }
    const Shown shown = factory.shown.constFirst();
    QCOMPARE(shown.report.path, path);
    QVERIFY2(shown.report.ok, qPrintable(QStringLiteral("%1 says it cannot show the file: %2")
                                             .arg(shown.viewer, shown.report.problem)));

    QWidget* viewer = window.findChild<QWidget*>(shown.viewer);
    QVERIFY(viewer && viewer->isVisible());
    const QString problem = visibleProblem(viewer, name);
    QVERIFY2(problem.isEmpty(), qPrintable(shown.viewer + QStringLiteral(" shows ") + problem));

    // A page paints in its own time after it reported itself shown, an office document's
    // pages well after their frame. With REALFILES_PICTURES set to a folder, the last picture
    // of each row is kept there to be looked at.
    double detail = 0.0;
    const auto showsSomething = [&] {
        const QImage picture = viewer->grab().toImage();
        detail = shareOfDetail(picture, QFileInfo(name).suffix().toLower() == u"pdf");
        if (const QString keep = qEnvironmentVariable("REALFILES_PICTURES"); !keep.isEmpty()) {
            picture.save(QDir(keep).filePath(QString::fromUtf8(QTest::currentDataTag())
                                                 .replace(QLatin1Char('/'), QLatin1Char('_')) +
                                             QStringLiteral(".png")));
        }
        return detail >= kLeastDetail;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(showsSomething(),
                              qPrintable(QStringLiteral("%1 shows next to nothing: %2 per mille "
                                                        "of its picture is detail")
                                             .arg(shown.viewer)
                                             .arg(detail * 1000, 0, 'f', 1)),
                              20000);
    // Nothing arrived later that takes the file back.
    const QString later = visibleProblem(viewer, name);
    QVERIFY2(later.isEmpty(), qPrintable(shown.viewer + QStringLiteral(" later shows ") + later));
}

QTEST_MAIN(tst_RealFiles)
#include "tst_realfiles.moc"
