// Office documents hosted in place by the web view, from the real viewer module and a real
// kelvastra-office: typed into, saved back in their own format, and a helper that dies or
// hangs costs only the document it showed.

#include "WebViewerStage.h"
#include "courseware/Viewers.h"
#include "support/DocxPackage.h"
#include "support/OfficeHelperProcess.h"
#include "support/OfficeSamples.h"
#include "support/ProcessTree.h"

#include <QAbstractScrollArea>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using Stage = WebViewerStage;
using Report = ViewerReport;

const QString kAnswer = QStringLiteral("答案：牛顿第二定律");
const QString kInUse = QStringLiteral("文件正被另一台电脑或程序使用,请稍后再保存");

// The longest time the window thread went without handling its timer's tick, in ms: how long
// the window would have frozen.
class FreezeMeter
{
public:
    FreezeMeter()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = qMax(m_longest, m_since.restart()); });
        m_since.start();
        m_timer.start();
    }
    qint64 longest() const { return qMax(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

QByteArray utf16(const char* name)
{
    const QString text = QString::fromLatin1(name);
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

QByteArray digest(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

double whiteShare(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    qsizetype white = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        white += std::count(line, line + image.width(), qRgb(255, 255, 255));
    }
    return image.isNull() ? 0.0 : double(white) / (double(image.width()) * image.height());
}

// The lines of text on a page as the screen shows them, when it shows count lines: the bounds
// of the rows holding dark pixels, split where the widest gaps between such rows are (a thin
// stroke, smoothed to grey, may leave a row without any inside a line).
QList<QRect> textLines(const QImage& picture, int count)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QList<QRect> rows;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int left = -1;
        int right = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(row[x]) < 128) {
                left = left < 0 ? x : left;
                right = x;
            }
        }
        if (left >= 0) {
            rows.append(QRect(QPoint(left, y), QPoint(right, y)));
        }
    }
    QList<int> gaps; // index of the row after each gap, widest first
    for (int i = 1; i < rows.size(); ++i) {
        if (rows[i].top() - rows[i - 1].top() > 1) {
            gaps.append(i);
        }
    }
    std::stable_sort(gaps.begin(), gaps.end(), [&rows](int a, int b) {
        return rows[a].top() - rows[a - 1].top() > rows[b].top() - rows[b - 1].top();
    });
    gaps = gaps.mid(0, count - 1);
    std::sort(gaps.begin(), gaps.end());
    QList<QRect> lines;
    for (int i = 0; i < rows.size(); ++i) {
        if (lines.isEmpty() || (!gaps.isEmpty() && gaps.first() == i)) {
            if (!lines.isEmpty()) {
                gaps.removeFirst();
            }
            lines.append(rows[i]);
        } else {
            lines.last() |= rows[i];
        }
    }
    return lines;
}

// What the text export of a document holds: its non-empty lines, joined by "|".
QString paragraphs(QString text)
{
    text.remove(QChar(0xFEFF)).remove(u'\r');
    return text.split(u'\n', Qt::SkipEmptyParts).join(u'|');
}

// Pixels that differ between two pictures of the same size by more than a smoothing step.
qsizetype differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) {
        return qsizetype(a.width()) * a.height();
    }
    const QImage one = a.convertToFormat(QImage::Format_RGB32);
    const QImage two = b.convertToFormat(QImage::Format_RGB32);
    qsizetype differing = 0;
    for (int y = 0; y < one.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(one.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(two.constScanLine(y));
        for (int x = 0; x < one.width(); ++x) {
            if (qAbs(qGray(left[x]) - qGray(right[x])) > 40) {
                ++differing;
            }
        }
    }
    return differing;
}

// Waits until the view shows all that LibreOffice has said and a second and a half has passed
// without anything new to render; false when it never does.
bool settle(QAbstractScrollArea* view)
{
    QElapsedTimer quiet;
    quiet.start();
    int rendered = -1;
    for (QDeadlineTimer deadline(30000); !deadline.hasExpired();) {
        view->viewport()->grab(); // paints, and so asks for what the screen lacks
        QTest::qWait(50);
        const int now = view->property("renderedStrips").toInt();
        if (now != rendered || view->property("rendering").toBool()) {
            rendered = now;
            quiet.restart();
        } else if (quiet.elapsed() > 1500) {
            return true;
        }
    }
    return false;
}

// The bounds of the pixels that are paper white.
QRect paperBounds(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == qRgb(255, 255, 255)) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

} // namespace

class tst_OfficeDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void typedWordsAreSavedInTheDocumentsOwnFormat_data();
    void typedWordsAreSavedInTheDocumentsOwnFormat();
    void editsLikeAUserAreSaved_data();
    void editsLikeAUserAreSaved();
    void pagesAddedByTypingAreShownAndScrollingBackRendersNothing();
    void eachKindOfDocumentOpensAtAReadableFirstView_data();
    void eachKindOfDocumentOpensAtAReadableFirstView();
    void theScreenShowsWhatAFreshViewShows_data();
    void theScreenShowsWhatAFreshViewShows();
    void theViewerSaysWhetherTheDocumentWasChanged_data();
    void theViewerSaysWhetherTheDocumentWasChanged();
    void aSaveKeepsTheFormatsOfTheCellsNotEdited();
    void documentsOpenInALocaleThatIsNotInstalled_data();
    void documentsOpenInALocaleThatIsNotInstalled();
    void aHelperThatDiesOrHangsCostsOnlyItsDocument_data();
    void aHelperThatDiesOrHangsCostsOnlyItsDocument();
    void aHelperThatEndedUnseenIsReplacedByTheNextOpen();
    void theWindowKeepsPaintingWhileADocumentOpens_data();
    void theWindowKeepsPaintingWhileADocumentOpens();
    void savingAFileInUseElsewhereSaysSoAndLeavesItIntact_data();
    void savingAFileInUseElsewhereSaysSoAndLeavesItIntact();
    void aSaveUnderWayWhenTheViewerGoesIsFinished();
    void aSaveThatLibreOfficeNeverAnswersLeavesTheWindowPainting();
    void noOfficeProcessOutlivesTheProgram_data();
    void noOfficeProcessOutlivesTheProgram();

private:
    QString made(const QString& name) const { return m_library.filePath(name); }
    // A copy of a stored file in a fresh exercise folder, as the exercise viewer works on one.
    QString exerciseCopy(const QString& name);
    void show(Stage& stage, const QString& path);
    // What a saved document holds, converted by LibreOffice to textFormat.
    void textOf(const QString& path, const QString& textFormat, QString* content);

    QTemporaryDir m_cache;
    QTemporaryDir m_library;
    QTemporaryDir m_exercises;
    QString m_profile; // LibreOffice's, for converting
    int m_copies = 0;
};

void tst_OfficeDocument::initTestCase()
{
    qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
    m_profile = m_cache.filePath(QStringLiteral("lo"));
    ViewerFactory::instance();
    QVERIFY(ViewerModuleLoaded());
    const QString problem = OfficeSamples::Make(m_library.path(), m_profile);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QString tst_OfficeDocument::exerciseCopy(const QString& name)
{
    QDir folder(m_exercises.path());
    const QString sub = QString::number(++m_copies);
    folder.mkpath(sub);
    const QString copy = folder.filePath(sub + u'/' + name);
    QFile::copy(made(name), copy);
    return copy;
}

void tst_OfficeDocument::textOf(const QString& path, const QString& textFormat, QString* content)
{
    const QString out = m_cache.filePath(QStringLiteral("text-%1").arg(m_copies));
    const QString problem = OfficeSamples::Convert(path, textFormat, out, m_profile);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QStringList results = QDir(out).entryList(QDir::Files);
    QCOMPARE(results.size(), 1);
    QFile text(QDir(out).filePath(results.first()));
    QVERIFY(text.open(QIODevice::ReadOnly));
    *content = QString::fromUtf8(text.readAll());
}

void tst_OfficeDocument::show(Stage& stage, const QString& path)
{
    const qsizetype before = stage.reports.size();
    QVERIFY(stage.document());
    QSignalSpy painted(stage.document(), SIGNAL(repainted()));
    stage.viewer->LoadFiel(path);
    QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), before + 1, 120000);
    QVERIFY2(stage.reports.last().ok, qPrintable(stage.reports.last().problem));
    // Shown in place, not as a preview, once LibreOffice's pictures of the page are in.
    QVERIFY(stage.document()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!painted.isEmpty(), 20000);
    // White paper fills much of the view.
    QVERIFY(whiteShare(stage.document()->viewport()->grab().toImage()) > 0.2);
}

void tst_OfficeDocument::typedWordsAreSavedInTheDocumentsOwnFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("textFormat"); // what the saved file is converted to for reading
    QTest::addColumn<QString>("expected");   // what the text holds, the typed words first
    QTest::addColumn<QByteArray>("stream");  // the stream that makes the file its format
    // Writer: at the start of the first page. Calc: into cell A1. Impress: at the start of the
    // first slide's first text frame, entered by a double click.
    QTest::newRow("doc") << OfficeSamples::kText << "txt:Text (encoded):UTF8"
                         << kAnswer + QStringLiteral("光的折射") << utf16("WordDocument");
    QTest::newRow("xls") << OfficeSamples::kSheet << "csv:Text - txt - csv (StarCalc):44,34,76"
                         << kAnswer + QStringLiteral(",第二节") << utf16("Workbook");
    QTest::newRow("ppt") << OfficeSamples::kSlides << "fodp" << kAnswer + QStringLiteral("光的折射")
                         << utf16("PowerPoint Document");
}

void tst_OfficeDocument::typedWordsAreSavedInTheDocumentsOwnFormat()
{
    QFETCH(QString, name);
    QFETCH(QString, textFormat);
    QFETCH(QString, expected);
    QFETCH(QByteArray, stream);
    const QByteArray stored = digest(made(name));
    const QString path = exerciseCopy(name);

    Stage stage;
    show(stage, path);
    QWidget* view = stage.document();
    QWidget* page = stage.document()->viewport();
    if (name.endsWith(u".ppt")) {
        // The frame takes keys once LibreOffice shows its text cursor.
        const QImage shown = page->grab().toImage();
        QTest::mouseDClick(page, Qt::LeftButton, {}, QPoint(page->width() / 2, page->width() / 20));
        QTRY_VERIFY_WITH_TIMEOUT(page->grab().toImage() != shown, 20000);
    }
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    const QImage before = page->grab().toImage();
    QInputMethodEvent typed;
    typed.setCommitString(kAnswer);
    QCoreApplication::sendEvent(view, &typed);
    if (name.endsWith(u".xls")) {
        QTest::keyClick(view, Qt::Key_Return);
    }
    if (name.endsWith(u".ppt")) {
        QTest::keyClick(view, Qt::Key_Escape);
    }
    // What LibreOffice changed reaches the screen.
    QTRY_VERIFY_WITH_TIMEOUT(page->grab().toImage() != before, 20000);
    // Nothing went wrong after the document was shown.
    QVERIFY2(stage.reports.size() == 1, qPrintable(stage.reports.last().problem));
    const std::optional<QString> failed = stage.save();
    QVERIFY2(!failed, qPrintable(failed.value_or(QString())));

    QCOMPARE(digest(made(name)), stored);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QVERIFY2(bytes.startsWith("\xD0\xCF\x11\xE0") && bytes.contains(stream),
             "saved in another format");

    QString content;
    textOf(path, textFormat, &content);
    if (QTest::currentTestFailed()) {
        return;
    }
    // On failure, what the file holds around the words that were there before.
    const qsizetype near = qMax(qsizetype(0), content.indexOf(expected.right(3)) - 300);
    QVERIFY2(content.contains(expected), qPrintable(content.mid(near, 600)));
}

void tst_OfficeDocument::editsLikeAUserAreSaved_data()
{
    // The steps, each one of: a key with its modifiers ("Ctrl+Home"), "keys:" and letters
    // typed on the keyboard, "type:" and the text an input method commits, "compose:" and text it
    // only composes, "click:N" right of the end of line N, "drag:N" from before the start of line N
    // to after its end.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected"); // the document's paragraphs, joined by "|"
    // The document holds two paragraphs: 光的折射 and 第二节.
    QTest::newRow("Backspace at the end of a line")
        << QStringList{"Ctrl+Home", "End", "Backspace"} << "光的折|第二节";
    QTest::newRow("Delete at the start") << QStringList{"Ctrl+Home", "Delete"} << "的折射|第二节";
    QTest::newRow("Enter splits a paragraph")
        << QStringList{"Ctrl+Home", "Right", "Right", "Enter"} << "光的|折射|第二节";
    QTest::newRow("arrows move between lines and letters")
        << QStringList{"Ctrl+Home", "Down", "Right", "type:新", "Up", "Left", "type:旧"}
        << "光旧的折射|第新二节";
    QTest::newRow("Home and End") << QStringList{"Ctrl+End", "Home", "type:甲", "End", "type:乙"}
                                  << "光的折射|甲第二节乙";
    QTest::newRow("letters as keys") << QStringList{"Ctrl+End", "keys:aB"} << "光的折射|第二节aB";
    QTest::newRow("a click places the cursor")
        << QStringList{"click:1", "type:。"} << "光的折射。|第二节";
    QTest::newRow("typing replaces what was selected by dragging")
        << QStringList{"drag:2", "type:第三节"} << "光的折射|第三节";
    QTest::newRow("Shift with arrows selects")
        << QStringList{"Ctrl+Home", "Shift+End", "Delete"} << "第二节";
    QTest::newRow("Ctrl+Z undoes typing")
        << QStringList{"Ctrl+Home", "type:错", "Ctrl+Z"} << "光的折射|第二节";
    QTest::newRow("Ctrl+Y redoes what was undone")
        << QStringList{"Ctrl+Home", "type:对", "Ctrl+Z", "Ctrl+Y"} << "对光的折射|第二节";
    QTest::newRow("only what the input method commits is typed")
        << QStringList{"Ctrl+Home", "compose:wu", "type:物理"} << "物理光的折射|第二节";
}

void tst_OfficeDocument::editsLikeAUserAreSaved()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    const QString path = exerciseCopy(OfficeSamples::kText);
    Stage stage;
    show(stage, path);
    QAbstractScrollArea* view = stage.document();
    QWidget* page = view->viewport();

    for (const QString& step : steps) {
        const QString argument = step.section(u':', 1);
        if (step.startsWith(u"type:") || step.startsWith(u"compose:")) {
            const bool commit = step.startsWith(u"type:");
            QInputMethodEvent typed(commit ? QString() : argument, {});
            if (commit) {
                typed.setCommitString(argument);
            }
            QCoreApplication::sendEvent(view, &typed);
        } else if (step.startsWith(u"keys:")) {
            QTest::keyClicks(view, argument);
        } else if (step.startsWith(u"click:") || step.startsWith(u"drag:")) {
            // The document's two lines, as they are before any step.
            const QList<QRect> lines = textLines(page->grab().toImage(), 2);
            QVERIFY2(lines.size() >= argument.toInt(), qPrintable(QString::number(lines.size())));
            const QRect line = lines.at(argument.toInt() - 1);
            const QPoint after(line.right() + 30, line.center().y());
            // As a user does, the next step waits until the screen shows where the cursor went.
            QSignalSpy moved(view, SIGNAL(repainted()));
            const auto shown = qScopeGuard([&moved] { QTRY_VERIFY(!moved.isEmpty()); });
            if (step.startsWith(u"click:")) {
                QTest::mouseClick(page, Qt::LeftButton, {}, after);
            } else {
                const QPoint before(line.left() - 1, line.center().y());
                QTest::mousePress(page, Qt::LeftButton, {}, before);
                for (const QPoint& to : {(before + after) / 2, after}) {
                    QMouseEvent move(QEvent::MouseMove, to, page->mapToGlobal(to), Qt::NoButton,
                                     Qt::LeftButton, Qt::NoModifier);
                    QCoreApplication::sendEvent(page, &move);
                }
                QTest::mouseRelease(page, Qt::LeftButton, {}, after);
            }
        } else {
            const QKeyCombination key = QKeySequence::fromString(step)[0];
            QVERIFY2(key.key() != Qt::Key_unknown, qPrintable(step));
            QTest::keyClick(view, key.key(), key.keyboardModifiers());
        }
    }
    const std::optional<QString> failed = stage.save();
    QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
    QString content;
    textOf(path, QStringLiteral("txt:Text (encoded):UTF8"), &content);
    QCOMPARE(paragraphs(content), expected);
}

void tst_OfficeDocument::pagesAddedByTypingAreShownAndScrollingBackRendersNothing()
{
    Stage stage;
    show(stage, exerciseCopy(OfficeSamples::kText));
    QAbstractScrollArea* view = stage.document();
    QScrollBar* scroll = view->verticalScrollBar();
    const int onePage = scroll->maximum() + view->viewport()->height();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier); // a page break
    }
    // Four pages now, one below another.
    QTRY_VERIFY_WITH_TIMEOUT(scroll->maximum() + view->viewport()->height() > 3 * onePage, 20000);

    const auto settled = [view] {
        view->viewport()->grab(); // paints, and so asks for what the screen lacks
        return !view->property("rendering").toBool();
    };
    // What scrolling to the last page and back to the first costs, once the screen is whole.
    const auto roundTrip = [view, scroll, &settled] {
        const int before = view->property("renderedStrips").toInt();
        for (const int value : {scroll->maximum(), 0}) {
            scroll->setValue(value);
            if (!QTest::qWaitFor(settled, 20000)) {
                return -1;
            }
        }
        return view->property("renderedStrips").toInt() - before;
    };
    // Once LibreOffice has laid out the new pages, they are shown again from what the view
    // kept, however often.
    QTRY_COMPARE_WITH_TIMEOUT(roundTrip(), 0, 30000);
    QCOMPARE(roundTrip(), 0);
    QVERIFY(whiteShare(view->viewport()->grab().toImage()) > 0.2);
    const QList<QRect> lines = textLines(view->viewport()->grab().toImage(), 2);
    QCOMPARE(lines.size(), 2);
}

void tst_OfficeDocument::eachKindOfDocumentOpensAtAReadableFirstView_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a text document fills the width") << OfficeSamples::kText;
    QTest::newRow("a slide is shown whole, centred") << OfficeSamples::kSlides;
    // Its second sheet is the active one; the first has nothing in A1.
    QTest::newRow("a sheet opens at its active sheet, A1 readable") << OfficeSamples::kTwoSheets;
    QTest::newRow("a workbook saved scrolled far away opens at A1") << QStringLiteral("远处.xlsx");
}

void tst_OfficeDocument::eachKindOfDocumentOpensAtAReadableFirstView()
{
    QFETCH(QString, name);
    if (name.endsWith(u".xlsx") && !QFile::exists(made(name))) {
        const QString written = OfficeSamples::WriteScrolledWorkbook(made(name));
        QVERIFY2(written.isEmpty(), qPrintable(written));
    }
    Stage stage;
    // Wider than a slide fitted to the width would leave room for.
    stage.window.resize(1000, 500);
    show(stage, exerciseCopy(name));
    QAbstractScrollArea* view = stage.document();
    QVERIFY(settle(view));
    const QImage shown = view->viewport()->grab().toImage();
    const QRect paper = paperBounds(shown);
    const int width = view->viewport()->width();
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    QCOMPARE(view->horizontalScrollBar()->value(), 0);
    if (name == OfficeSamples::kText) {
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(paper.left(), 0);
        QCOMPARE(paper.right(), width - 1);
    } else if (name == OfficeSamples::kSlides) {
        // All of it on the screen, the same room left and right.
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);
        QVERIFY2(paper.left() > 50, qPrintable(QString::number(paper.left())));
        QVERIFY(qAbs(paper.left() - (width - 1 - paper.right())) <= 2);
        QVERIFY(paper.top() >= 0 && paper.bottom() < view->viewport()->height());
    } else {
        // The second sheet's A1, its text about as high as on paper (10 points): neither the
        // empty A1 of the first sheet nor a sheet shrunk to the view's width.
        const QList<QRect> text = textLines(shown.copy(0, 0, 200, 60), 1);
        QCOMPARE(text.size(), 1);
        QVERIFY2(text.first().height() >= 10 && text.first().height() <= 24,
                 qPrintable(QString::number(text.first().height())));
        QVERIFY(text.first().left() < 20);
        // The cursor is there too: what is typed goes where the teacher looks.
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("丙"));
        QCoreApplication::sendEvent(view, &typed);
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(settle(view));
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        QCOMPARE(view->horizontalScrollBar()->value(), 0);
        QVERIFY(view->viewport()->grab().toImage() != shown);
    }
}

void tst_OfficeDocument::theScreenShowsWhatAFreshViewShows_data()
{
    QTest::addColumn<QString>("before"); // shown in the same viewer first, empty for none
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("typed"); // then typed into it
    QTest::newRow("a document after slides")
        << OfficeSamples::kSlides << OfficeSamples::kText << QStringList();
    QTest::newRow("a sheet after slides")
        << OfficeSamples::kSlides << OfficeSamples::kSheet << QStringList();
    QTest::newRow("slides after a document")
        << OfficeSamples::kText << OfficeSamples::kSlides << QStringList();
    QTest::newRow("typing into a document")
        << QString() << OfficeSamples::kText
        << QStringList{"Ctrl+Home", "type", "Ctrl+Home", "type", "End"};
    QTest::newRow("typing into a sheet")
        << QString() << OfficeSamples::kSheet << QStringList{"Ctrl+Home", "type", "Return", "type"};
    // The cursor moves out of the view on the right: the view follows it sideways.
    QStringList across(16, QStringLiteral("Right"));
    across << QStringLiteral("type");
    QTest::newRow("typing far right in a sheet") << QString() << OfficeSamples::kSheet << across;
}

void tst_OfficeDocument::theScreenShowsWhatAFreshViewShows()
{
    QFETCH(QString, before);
    QFETCH(QString, name);
    QFETCH(QStringList, typed);
    Stage stage;
    if (!before.isEmpty()) {
        show(stage, exerciseCopy(before));
        QVERIFY(settle(stage.document()));
    }
    show(stage, exerciseCopy(name));
    QAbstractScrollArea* view = stage.document();
    for (const QString& step : typed) {
        if (step == u"type") {
            // Letter by letter, as a teacher types, each one reaching LibreOffice while the
            // strips of the one before may still be on their way.
            for (const QChar letter : kAnswer) {
                QInputMethodEvent typing;
                typing.setCommitString(letter);
                QCoreApplication::sendEvent(view, &typing);
                QTest::qWait(15);
            }
        } else {
            const QKeyCombination key = QKeySequence::fromString(step)[0];
            QTest::keyClick(view, key.key(), key.keyboardModifiers());
        }
    }
    QVERIFY(settle(view));
    if (typed.contains(QStringLiteral("Right"))) {
        QVERIFY(view->horizontalScrollBar()->value() > 0);
    }
    const QImage shown = view->viewport()->grab().toImage();
    QVERIFY(!textLines(shown, 1).isEmpty()); // text on the screen, not paper alone
    QImage expected;
    if (typed.isEmpty()) {
        // A new viewer that has shown nothing before.
        Stage fresh;
        show(fresh, exerciseCopy(name));
        QVERIFY(settle(fresh.document()));
        expected = fresh.document()->viewport()->grab().toImage();
    } else {
        // The document as it is now, all of it rendered anew.
        QVERIFY(QMetaObject::invokeMethod(view, "renderAgain"));
        QVERIFY(settle(view));
        expected = view->viewport()->grab().toImage();
    }
    const qsizetype differing = differingPixels(shown, expected);
    const QString pictures =
        QDir::temp().filePath(QStringLiteral("tst_officedocument-") + QTest::currentDataTag());
    // Smoothing aside, the same picture; LibreOffice may place a sheet's cell cursor a pixel
    // apart in another viewer.
    if (differing > 100) {
        shown.save(pictures + QStringLiteral("-shown.png"));
        expected.save(pictures + QStringLiteral("-fresh.png"));
    }
    QVERIFY2(
        differing <= 100,
        qPrintable(QStringLiteral("%1 pixels differ; see %2-*.png").arg(differing).arg(pictures)));
}

void tst_OfficeDocument::theViewerSaysWhetherTheDocumentWasChanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("doc") << OfficeSamples::kText;
    QTest::newRow("xls") << OfficeSamples::kSheet;
}

void tst_OfficeDocument::theViewerSaysWhetherTheDocumentWasChanged()
{
    QFETCH(QString, name);
    Stage stage;
    show(stage, exerciseCopy(name));
    QSignalSpy changed(stage.document(), SIGNAL(modifiedChanged(bool)));
    QVERIFY(!stage.viewer->isModified());
    QTest::keyClick(stage.document(), Qt::Key_A);
    QTRY_VERIFY_WITH_TIMEOUT(stage.viewer->isModified(), 20000);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toBool(), true);
    const std::optional<QString> failed = stage.save();
    QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
    QVERIFY(!stage.viewer->isModified());
    // Changed again after the save, as LibreOffice says; and a new document starts unchanged.
    QTest::keyClick(stage.document(), Qt::Key_B);
    QTRY_VERIFY_WITH_TIMEOUT(stage.viewer->isModified(), 20000);
    show(stage, exerciseCopy(name));
    QVERIFY(!stage.viewer->isModified());
    QTest::qWait(1000);
    QVERIFY(!stage.viewer->isModified());
}

void tst_OfficeDocument::aSaveKeepsTheFormatsOfTheCellsNotEdited()
{
    const QString path = exerciseCopy(OfficeSamples::kDates);
    const QString csv = QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76");
    QString original;
    textOf(path, csv, &original);

    Stage stage;
    show(stage, path);
    QTest::keyClick(stage.document(), Qt::Key_Home, Qt::ControlModifier);
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("丙"));
    QCoreApplication::sendEvent(stage.document(), &typed);
    QTest::keyClick(stage.document(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(stage.viewer->isModified(), 20000);
    const std::optional<QString> failed = stage.save();
    QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
    QString saved;
    textOf(path, csv, &saved);
    // The edited cell changed, the dates are shown as they were.
    QCOMPARE(paragraphs(saved), paragraphs(original).replace(u'甲', u'丙'));
}

void tst_OfficeDocument::documentsOpenInALocaleThatIsNotInstalled_data()
{
    QTest::addColumn<QString>("locale"); // LANG, LC_ALL unset
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("converted"); // without LibreOfficeKit, as a PDF preview
    for (const char* locale : {"zh_CN.GBK", "xx_YY.UTF-8"}) {
        for (const QString& name :
             {OfficeSamples::kText, OfficeSamples::kSheet, OfficeSamples::kSlides}) {
            QTest::addRow("%s, %s in place", locale, qPrintable(name))
                << QString::fromLatin1(locale) << name << false;
        }
        QTest::addRow("%s, converted", locale)
            << QString::fromLatin1(locale) << OfficeSamples::kSheet << true;
    }
}

void tst_OfficeDocument::documentsOpenInALocaleThatIsNotInstalled()
{
    QFETCH(QString, locale);
    QFETCH(QString, name);
    QFETCH(bool, converted);
    QDir folder(m_exercises.path());
    const QString sub = QStringLiteral("%1/物理课件/第三章").arg(++m_copies);
    QVERIFY(folder.mkpath(sub));
    const QString path = folder.filePath(sub + u'/' + name);
    QVERIFY(QFile::copy(made(name), path));

    QTemporaryDir cache;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_CTYPE"));
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
    if (converted) {
        env.insert(QStringLiteral("KELVASTRA_LIBREOFFICE_PROGRAM"), cache.filePath("no-office"));
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(OFFICE_DRIVER), {path});
    QVERIFY(program.waitForStarted());
    const auto cleanup = qScopeGuard([&program] {
        program.closeWriteChannel();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished();
        }
    });
    QByteArray said;
    QVERIFY(QTest::qWaitFor(
        [&] {
            said += program.readAllStandardOutput();
            return said.contains('\n');
        },
        120000));
    QCOMPARE(QString::fromUtf8(said).trimmed(), QStringLiteral("shown"));
}

void tst_OfficeDocument::aHelperThatDiesOrHangsCostsOnlyItsDocument_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("reason");
    QTest::newRow("killed") << int(SIGKILL) << QStringLiteral("显示它的进程意外退出");
    QTest::newRow("hung") << int(SIGSTOP) << QStringLiteral("LibreOffice没有响应");
}

void tst_OfficeDocument::aHelperThatDiesOrHangsCostsOnlyItsDocument()
{
    QFETCH(int, signal);
    QFETCH(QString, reason);
    Stage stage;
    show(stage, exerciseCopy(OfficeSamples::kText));
    const pid_t helper = OfficeHelperProcess();
    QVERIFY(helper != 0);
    QCOMPARE(::kill(helper, signal), 0);
    // A stopped helper left behind by a failure here would stay for good.
    const auto cleanup = qScopeGuard([helper] {
        if (OfficeHelperProcess() == helper) {
            ::kill(helper, SIGKILL);
        }
    });

    // Typing into the document does not wait for the helper's answer...
    QTest::keyClick(stage.document(), Qt::Key_A);
    QVERIFY(!stage.showsMessage());
    // ...and a helper that gives none is ended.
    QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), 2, 30000);
    QVERIFY(!stage.reports.last().ok);
    QCOMPARE(stage.reports.last().problem, reason);
    QTRY_VERIFY(stage.showsMessage());
    QCOMPARE(stage.message()->text(), QStringLiteral("文档无法显示:") + reason);
    // Killed without the window waiting for its end.
    QTRY_COMPARE(OfficeHelperProcess(), pid_t(0));
    QVERIFY(stage.save().has_value());

    // The next file starts a new helper and opens as usual.
    show(stage, exerciseCopy(OfficeSamples::kSheet));
    QVERIFY(OfficeHelperProcess() != 0);
    QVERIFY(OfficeHelperProcess() != helper);
}

void tst_OfficeDocument::aHelperThatEndedUnseenIsReplacedByTheNextOpen()
{
    Stage stage;
    show(stage, exerciseCopy(OfficeSamples::kText));
    stage.viewer->N();
    const pid_t helper = OfficeHelperProcess();
    QVERIFY(helper != 0);
    QCOMPARE(::kill(helper, SIGKILL), 0);
    // Gone, but the program has not handled any event since.
    QDeadlineTimer deadline(10000);
    while (OfficeHelperProcess() == helper && !deadline.hasExpired()) {
        usleep(10000);
    }
    QCOMPARE(OfficeHelperProcess(), pid_t(0));

    // Shown in place by a new helper, not as a preview.
    show(stage, exerciseCopy(OfficeSamples::kSheet));
    QVERIFY(OfficeHelperProcess() != 0);
}

void tst_OfficeDocument::theWindowKeepsPaintingWhileADocumentOpens_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("problem"); // the start of the line shown, empty when it is shown
    // Hundreds of pages that LibreOffice takes its time to lay out on a busy computer.
    QTest::newRow("20,000 lines") << QStringLiteral("长讲义.docx")
                                  << DocxPackage::paragraphs(20000,
                                                             QStringLiteral("第二节 光的折射,第"))
                                  << QString();
    // A few megabytes that unpack to 300.
    QTest::newRow("zip bomb") << QStringLiteral("炸弹.docx")
                              << DocxPackage::repeatedBody(300LL * 1024 * 1024)
                              << QStringLiteral("文件解压后有");
}

void tst_OfficeDocument::theWindowKeepsPaintingWhileADocumentOpens()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, body);
    QFETCH(QString, problem);
    const QString path = m_exercises.filePath(name);
    const QString written = DocxPackage::write(path, body);
    QVERIFY2(written.isEmpty(), qPrintable(written));
    body.clear();

    Stage stage;
    QSignalSpy painted(stage.document(), SIGNAL(repainted()));
    FreezeMeter meter;
    stage.viewer->LoadFiel(path);
    QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), 1, 120000);
    if (!problem.isEmpty()) {
        QVERIFY(!stage.reports.last().ok);
        QVERIFY2(stage.reports.last().problem.startsWith(problem),
                 qPrintable(stage.reports.last().problem));
        QVERIFY(stage.showsMessage());
        QVERIFY(stage.message()->text().contains(problem));
    } else {
        QVERIFY2(stage.reports.last().ok, qPrintable(stage.reports.last().problem));
        QTRY_VERIFY_WITH_TIMEOUT(!painted.isEmpty(), 60000);
        // Its last pages, which LibreOffice lays out last, are painted too...
        QAbstractScrollArea* view = stage.document();
        QTRY_VERIFY_WITH_TIMEOUT(view->verticalScrollBar()->maximum() > 100 * view->height(),
                                 60000);
        painted.clear();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QTRY_VERIFY_WITH_TIMEOUT(!painted.isEmpty(), 60000);
        // ...and the document stays, with nobody touching it.
        QTest::qWait(12000);
        QCOMPARE(stage.reports.size(), 1);
        QVERIFY(view->isVisible());
    }
    qInfo("the window thread waited at most %lld ms", meter.longest());
    // Generous, so that a loaded computer does not fail it: a window waiting for LibreOffice
    // waits seconds.
    QVERIFY(meter.longest() < 1000);
}

void tst_OfficeDocument::savingAFileInUseElsewhereSaysSoAndLeavesItIntact_data()
{
    QTest::addColumn<QString>("holder");
    QTest::newRow("LibreOffice on another computer") << "lock file";
    QTest::newRow("Word") << "owner file";
    QTest::newRow("a record lock") << "fcntl";
    QTest::newRow("a whole-file lock") << "flock";
}

void tst_OfficeDocument::savingAFileInUseElsewhereSaysSoAndLeavesItIntact()
{
    QFETCH(QString, holder);
    const QString path = exerciseCopy(OfficeSamples::kText);
    const QFileInfo info(path);
    Stage stage;
    show(stage, path);
    QTest::keyClick(stage.document(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(stage.document(), QStringLiteral("xyz"));

    // Taken by someone else after it was opened here.
    const QByteArray before = digest(path);
    QString ownerFile;
    int fd = -1;
    if (holder == u"lock file") {
        ownerFile = info.dir().filePath(QStringLiteral(".~lock.") + info.fileName() + u'#');
    } else if (holder == u"owner file") {
        ownerFile = info.dir().filePath(QStringLiteral("~$") + info.fileName());
    } else {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        QVERIFY(holder == u"fcntl" ? ::fcntl(fd, F_SETLK, &lock) == 0
                                   : ::flock(fd, LOCK_EX | LOCK_NB) == 0);
    }
    if (!ownerFile.isEmpty()) {
        QFile owner(ownerFile);
        QVERIFY(owner.open(QIODevice::WriteOnly | QIODevice::Truncate));
        owner.write(
            ",teacher,other-pc,02.01.2027 08:00,file:///home/teacher/.config/libreoffice/4;");
    }
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(stage.save(), std::optional<QString>(kInUse));
    qInfo("told after %lld ms", waited.elapsed());
    QCOMPARE(digest(path), before);
    QCOMPARE(info.dir().entryList({QStringLiteral(".~kelvastra-*")}, QDir::Hidden | QDir::Files),
             QStringList());

    // What a save cut short a day ago left goes with the next one; what one under way on
    // another computer writes stays.
    const QString leftOver = info.dir().filePath(QStringLiteral(".~kelvastra-old.doc"));
    const QString underWay = info.dir().filePath(QStringLiteral(".~kelvastra-new.doc"));
    for (const QString& name : {leftOver, underWay}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("half");
    }
    {
        QFile old(leftOver);
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                QFileDevice::FileModificationTime));
    }

    // Once it is free again, the same document saves.
    if (fd >= 0) {
        ::close(fd);
    }
    if (!ownerFile.isEmpty()) {
        QVERIFY(QFile::remove(ownerFile));
    }
    const std::optional<QString> failed = stage.save();
    QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
    QVERIFY(!QFile::exists(leftOver));
    QVERIFY(QFile::exists(underWay));
    QString content;
    textOf(path, QStringLiteral("txt:Text (encoded):UTF8"), &content);
    QVERIFY2(content.contains(u"xyz"), qPrintable(content));
}

void tst_OfficeDocument::aSaveUnderWayWhenTheViewerGoesIsFinished()
{
    const QString path = exerciseCopy(OfficeSamples::kText);
    const QByteArray before = digest(path);
    bool answered = false;
    {
        Stage stage;
        show(stage, path);
        QTest::keyClick(stage.document(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(stage.document(), QStringLiteral("xyz"));
        stage.viewer->SaveN([&answered](const Result<>&) { answered = true; });
        // The window closes at once, LibreOffice still saving.
    }
    // The document is written whole, with what was typed, and nobody is told any more.
    QTRY_VERIFY_WITH_TIMEOUT(digest(path) != before, 30000);
    QString content;
    textOf(path, QStringLiteral("txt:Text (encoded):UTF8"), &content);
    QVERIFY2(content.contains(u"xyz"), qPrintable(content));
    QVERIFY(!answered);
    const QFileInfo info(path);
    QCOMPARE(info.dir().entryList({QStringLiteral(".~kelvastra-*")}, QDir::Hidden | QDir::Files),
             QStringList());
}

void tst_OfficeDocument::aSaveThatLibreOfficeNeverAnswersLeavesTheWindowPainting()
{
    const QString path = exerciseCopy(OfficeSamples::kText);
    const QByteArray before = digest(path);
    Stage stage;
    show(stage, path);
    QTest::keyClicks(stage.document(), QStringLiteral("xyz"));
    const pid_t helper = OfficeHelperProcess();
    QVERIFY(helper != 0);
    const auto cleanup = qScopeGuard([helper] {
        if (OfficeHelperProcess() == helper) {
            ::kill(helper, SIGKILL);
        }
    });
    QCOMPARE(::kill(helper, SIGSTOP), 0);

    FreezeMeter meter;
    QCOMPARE(stage.save(), std::optional<QString>(QStringLiteral("LibreOffice没有响应")));
    qInfo("the window thread waited at most %lld ms", meter.longest());
    QVERIFY(meter.longest() < 1000);
    QCOMPARE(digest(path), before);
}

void tst_OfficeDocument::noOfficeProcessOutlivesTheProgram_data()
{
    QTest::addColumn<QString>("office");  // where the program takes LibreOfficeKit from
    QTest::addColumn<QString>("process"); // what it starts, as /proc names it
    QTest::addColumn<bool>("killed");     // else it quits
    QTest::newRow("shown in place") << QString() << "kelvastra-offic" << true;
    QTest::newRow("shown in place, the program quits") << QString() << "kelvastra-offic" << false;
    // LibreOfficeKit missing: converted to PDF by LibreOffice, killed while it converts.
    QTest::newRow("converted") << m_cache.filePath(QStringLiteral("no-office")) << "soffice.bin"
                               << true;
}

void tst_OfficeDocument::noOfficeProcessOutlivesTheProgram()
{
    QFETCH(QString, office);
    QFETCH(QString, process);
    QFETCH(bool, killed);
    const QString path = m_exercises.filePath(QStringLiteral("长讲义-%1.docx").arg(++m_copies));
    QVERIFY(
        DocxPackage::write(path, DocxPackage::paragraphs(20000, QStringLiteral("第"))).isEmpty());
    QTemporaryDir cache;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
    if (!office.isEmpty()) {
        env.insert(QStringLiteral("KELVASTRA_LIBREOFFICE_PROGRAM"), office);
    }
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(OFFICE_DRIVER), {path});
    QVERIFY(program.waitForStarted());
    const pid_t pid = pid_t(program.processId());
    QList<ProcessEntry> left;
    const auto cleanup = qScopeGuard([&] {
        for (const ProcessEntry& entry : left) {
            ::kill(entry.pid, SIGKILL);
        }
    });
    // In place: once the document is shown. Converted: while LibreOffice works on it.
    const auto started = [&] {
        left = ProcessTree::descendantsOf(pid);
        const bool running = std::any_of(left.begin(), left.end(), [&](const ProcessEntry& e) {
            return e.name.startsWith(process);
        });
        return running && (!office.isEmpty() || program.readAllStandardOutput().contains("shown"));
    };
    QVERIFY(QTest::qWaitFor(started, 120000));
    if (killed) {
        QCOMPARE(::kill(pid, SIGKILL), 0);
    } else {
        program.closeWriteChannel();
    }
    QVERIFY(program.waitForFinished(5000));

    // The office helper and what it started end within 2 s. The web engine's own processes
    // end by themselves once the program's end closes their channel; on a loaded machine that
    // may take a moment longer, so they get 5 s.
    const auto isEngine = [](const ProcessEntry& e) {
        return e.name.contains(QLatin1String("WebEngine"));
    };
    const auto stillAlive = [&left, &isEngine](bool engine) {
        QStringList alive;
        for (const ProcessEntry& entry : left) {
            if (isEngine(entry) == engine && ProcessTree::alive(entry.pid)) {
                alive << QStringLiteral("%1 (%2)").arg(entry.name).arg(entry.pid);
            }
        }
        return alive;
    };
    QElapsedTimer since;
    since.start();
    while (!stillAlive(false).isEmpty() && since.elapsed() < 2000) {
        QTest::qWait(20);
    }
    QStringList alive = stillAlive(false);
    while (!stillAlive(true).isEmpty() && since.elapsed() < 5000) {
        QTest::qWait(20);
    }
    alive += stillAlive(true);
    QVERIFY2(alive.isEmpty(), qPrintable(alive.join(u", ")));
    // Nor does LibreOffice's owner file beside the document, which would tell other computers
    // that it is still in use.
    const QFileInfo info(path);
    QVERIFY(!info.dir().exists(QStringLiteral(".~lock.") + info.fileName() + u'#'));
}

QTEST_MAIN(tst_OfficeDocument)
#include "tst_officedocument.moc"
