/*
 * Exercises the object viewer from outside, by giving it real files in a shown window and checking
 * what its onShown callback reports and what its named child widgets display. initTestCase has
 * ffmpeg make short videos and a sound in a temporary folder that the tests share, and the tests
 * write the texts and damaged files they need there themselves. Reading and playback go on after
 * showFile returns, so a test first waits for a report or for the position to move, and only then
 * looks at widgets. Counting the reports also shows that a file is reported once.
 */
#include "NullSoundServer.h"
#include "RenderedKinds.h"
#include "courseware/Viewers.h"
#include "support/UnprivilegedRun.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

// Media start in their own time, slower when the whole suite runs at once.
constexpr int kMediaTimeout = 20000;

// One call of onShown, kept in order of arrival. Tests compare the length of the list as well as
// its entries, so a repeated report fails them.
struct Report
{
    QString path;
    bool ok;
    QString problem;
};

// An object viewer from the viewer module in a shown window, recording what it reports.
struct ShownViewer
{
    // Builds the window, hands it to the factory as parent and lays the viewer out in it. The
    // window has to be shown, because isVisible() is false for the child of a hidden window and
    // the tests rely on it.
    ShownViewer()
    {
        window.resize(640, 480);
        viewer = ViewerFactory::instance().createObjectViewer(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(viewer->widget());
        // The callback holds this, so the struct has to stay at one address while the viewer can
        // still report. A test that assigns its own onShown replaces this one and must append to
        // reports itself if it counts them.
        viewer->onShown = [this](const QString& path, bool ok, const QString& problem) {
            reports.append({path, ok, problem});
        };
        window.show();
    }

    // Searches the whole widget tree by object name and type, so the viewer's object names are
    // part of what these tests depend on. A missing child ends the program through qFatal, since
    // QVERIFY returns without a value and cannot be used in a function that returns one.
    template <typename T> T* child(const char* name) const
    {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        if (!found) {
            qFatal("the viewer has no %s", name);
        }
        return found;
    }
    // The label names what a click would do: 暂停 while playing, 播放 while paused or stopped. Tests
    // read the playback state from it.
    QString buttonText() const { return child<QAbstractButton>("playButton")->text(); }
    int position() const { return child<QSlider>("positionSlider")->value(); }

    QWidget window;
    ObjectViewer* viewer = nullptr;
    QList<Report> reports;
};

// The colour bars of ffmpeg's test source, each found somewhere in the picture.
bool showsTestPattern(const QImage& picture)
{
    // A bar counts as found when one sampled pixel is within 39 of it in each channel, which
    // leaves room for lossy coding and scaling. For red, (216, 39, 39) passes and (215, 0, 0) does
    // not.
    const QList<QColor> bars{Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    for (const QColor& bar : bars) {
        bool found = false;
        // Looks at every fourth pixel both ways, so 320 by 240 needs at most 80 by 60 samples per
        // bar. The found flag in both loop conditions stops the search at the first match.
        for (int y = 0; y < picture.height() && !found; y += 4) {
            for (int x = 0; x < picture.width() && !found; x += 4) {
                const QColor c = picture.pixelColor(x, y);
                found = qAbs(c.red() - bar.red()) < 40 && qAbs(c.green() - bar.green()) < 40 &&
                        qAbs(c.blue() - bar.blue()) < 40;
            }
        }
        // One missing bar is enough to fail. An empty picture gives no samples and so fails at the
        // first bar, which lets callers retry until a frame has been painted.
        if (!found) {
            return false;
        }
    }
    return true;
}

QByteArray encoded(const char* encoding, const QString& text)
{
    // The encoder writes no byte order mark by default, so the UTF-16 row puts its own in front of
    // the result.
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

} // namespace

// Qt Test runs initTestCase first, even when a single test is asked for, so the media files can be
// relied on everywhere. A slot ending in _data supplies the rows for the slot of the same name
// without the ending.
class tst_ObjectViewer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void showsEveryKindOncePainted_data();
    void showsEveryKindOncePainted();
    void saveSaysWhyNothingIsSaved_data();
    void saveSaysWhyNothingIsSaved();
    void playsAVideoAndShowsItsPicture_data();
    void playsAVideoAndShowsItsPicture();
    void playsPausesSeeksAndTurnsDownASound();
    void soundPausesWhileTheWindowHidesIt();
    void showsATextInTheEncodingItWasWrittenIn_data();
    void showsATextInTheEncodingItWasWrittenIn();
    void showsTheBeginningOfAHugeTextWithoutLosingCharacters();
    void showsAnyOtherFileByIconAndNameToOpenWithTheSystem_data();
    void showsAnyOtherFileByIconAndNameToOpenWithTheSystem();
    void reportsAFileItCannotShowInOneLineAndRecovers_data();
    void reportsAFileItCannotShowInOneLineAndRecovers();
    void clearOrDeletionWhileReadingDropsTheLateText();

private:
    QString file(const QString& name) const { return m_files.filePath(name); }
    // With an empty name this gives the kinds folder itself, ending in a slash, which is how the
    // files are made there.
    QString kind(const QString& name) const
    {
        return m_files.filePath(QStringLiteral("kinds/") + name);
    }
    QString writeFile(const QString& name, const QByteArray& bytes) const;
    void makeMedia(const QString& name, const QStringList& ffmpegArguments);

    NullSoundServer m_sound;
    // Created with the test object and deleted with its contents at the end. The tests share it,
    // so a file name used by one test is seen by the others.
    QTemporaryDir m_files;
};

QString tst_ObjectViewer::writeFile(const QString& name, const QByteArray& bytes) const
{
    // WriteOnly truncates, so a file of the same name is replaced. A short write is treated like a
    // failed open, because a truncated input would make a later comparison misleading.
    QFile f(file(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(f.fileName()));
    }
    return f.fileName();
}

void tst_ObjectViewer::makeMedia(const QString& name, const QStringList& ffmpegArguments)
{
    QProcess ffmpeg;
    // ffmpeg writes its errors to standard error; merged, they are what readAll returns for the
    // failure message.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // The output file comes last because ffmpeg applies the options before a file name to that
    // file. With -y it overwrites instead of asking a question that nobody would answer.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error"), QStringLiteral("-y")} +
                     ffmpegArguments + QStringList{file(name)});
    // A failure here returns only from makeMedia, so initTestCase goes on with the next file. The
    // failure is still recorded against initTestCase, and Qt Test then skips the tests.
    QVERIFY2(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0,
             qPrintable(QStringLiteral("ffmpeg could not make %1: %2")
                            .arg(name, QString::fromLocal8Bit(ffmpeg.readAll()))));
}

void tst_ObjectViewer::initTestCase()
{
    QVERIFY(m_files.isValid());
    // Without a sound server the media framework plays into nothing at the same pace; the
    // server keeps the test off the speakers of a developer's computer.
    const QString noSound = m_sound.start();
    // An empty string means the server started. A message is only logged, since playback can be
    // tested without it.
    if (!noSound.isEmpty()) {
        qInfo("no null sound server (%s): playing without a sound device", qPrintable(noSound));
    }

    ViewerFactory::instance();
    QVERIFY2(ViewerModuleLoaded(), "the viewer module was not found beside the program");

    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
             "ffmpeg makes the test's videos and sounds (scripts/install-deps.sh installs it)");
    // Three seconds at 10 frames a second, 30 frames in all. The source draws the pure colours
    // that showsTestPattern looks for.
    const QStringList testPattern{QStringLiteral("-f"), QStringLiteral("lavfi"),
                                  QStringLiteral("-i"),
                                  QStringLiteral("testsrc=duration=3:size=320x240:rate=10")};
    const QStringList tone{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=440:duration=3")};
    makeMedia(QStringLiteral("实验.avi"),
              testPattern + QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg4")});
    // MPEG-1 knows only the broadcast frame rates.
    makeMedia(QStringLiteral("实验.mpeg"),
              testPattern + QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg1video"),
                                        QStringLiteral("-r"), QStringLiteral("25")});
    // A video CD's film: a name the type database does not know, found by its content.
    makeMedia(QStringLiteral("实验.dat"),
              testPattern + QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg1video"),
                                        QStringLiteral("-r"), QStringLiteral("25"),
                                        QStringLiteral("-f"), QStringLiteral("mpeg")});
    // Both inputs come before the codec options, which belong to the output. Without yuv420p, x264
    // would keep the test source's full colour resolution, a profile that many decoders do not
    // play.
    makeMedia(QStringLiteral("实验.mp4"),
              testPattern + tone +
                  QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"),
                              QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                              QStringLiteral("-c:a"), QStringLiteral("aac")});
    // Ten seconds, longer than the videos, because the sound test seeks to 8000 ms and expects the
    // total to read 0:10.
    makeMedia(QStringLiteral("音叉.mp3"),
              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("sine=frequency=440:duration=10"), QStringLiteral("-c:a"),
               QStringLiteral("libmp3lame")});
}

void tst_ObjectViewer::cleanupTestCase()
{
    m_sound.stop();
}

void tst_ObjectViewer::showsEveryKindOncePainted_data()
{
    // The rows come from the shared helper and have to supply the columns name, colour and share,
    // which the test fetches by those names.
    RenderedKinds::addRows();
}

void tst_ObjectViewer::showsEveryKindOncePainted()
{
    QFETCH(QString, name);
    QFETCH(QColor, colour);
    QFETCH(double, share);
    // The first row that finds its file missing makes the files in the kinds folder, and later
    // rows reuse them. A non-empty string from make is its error message.
    if (!QFileInfo::exists(kind(name))) {
        QVERIFY(QDir(m_files.path()).mkpath(QStringLiteral("kinds")));
        const QString made = RenderedKinds::make(kind({}));
        QVERIFY2(made.isEmpty(), qPrintable(made));
    }
    ShownViewer shown;
    RenderedKinds::PaintLog paints(shown.viewer->widget());
    bool paintedFirst = false;
    // Replaces the recording callback to look at the paint log at the moment of the report.
    // Checked after the wait instead, a pane painted only later would pass too.
    shown.viewer->onShown = [&](const QString& path, bool ok, const QString& problem) {
        paintedFirst = paints.painted(RenderedKinds::currentPane(shown.viewer->widget()));
        shown.reports.append({path, ok, problem});
    };
    shown.viewer->showFile(kind(name));
    QTRY_COMPARE_WITH_TIMEOUT(shown.reports.size(), 1, 90000);
    QVERIFY2(shown.reports.at(0).ok, qPrintable(shown.reports.at(0).problem));
    QVERIFY(paintedFirst);
    // Not the icon page of a file that nothing here shows, nor a line saying why not.
    QVERIFY(!shown.child<QLabel>("fileIcon")->isVisible());
    QVERIFY(!shown.child<QLabel>("problemLine")->isVisible());
    QWidget* pane = RenderedKinds::currentPane(shown.viewer->widget());
    QVERIFY(pane && pane->isVisible());
    QVERIFY(RenderedKinds::manyColours(pane->grab().toImage()));
    // Rows without a valid colour skip this check. The others grab the pane afresh on each try, as
    // its content may still be filling in after the report.
    if (colour.isValid()) {
        QTRY_VERIFY_WITH_TIMEOUT(ShareOfColour(pane->grab().toImage(), colour) >= share, 10000);
    }
    // Checked again at the end, so that a second report arriving during the waits above is
    // noticed.
    QCOMPARE(shown.reports.size(), 1);
}

void tst_ObjectViewer::saveSaysWhyNothingIsSaved_data()
{
    QTest::addColumn<QString>("name"); // empty: nothing shown
    QTest::addColumn<QString>("answer");
    QTest::newRow("nothing shown") << QString() << QStringLiteral("没有显示任何文档");
    QTest::newRow("video") << QStringLiteral("实验.avi") << QStringLiteral("显示的不是Office文档");
    // A file that failed to open leaves nothing shown, so the answer is the same as before any
    // file was given.
    QTest::newRow("missing file") << QStringLiteral("不见了.doc")
                                  << QStringLiteral("没有显示任何文档");
}

void tst_ObjectViewer::saveSaysWhyNothingIsSaved()
{
    QFETCH(QString, name);
    QFETCH(QString, answer);
    ShownViewer shown;
    if (!name.isEmpty()) {
        shown.viewer->showFile(file(name));
        // The report is awaited whether it is good or bad, so that save meets a settled viewer and
        // not one still opening the file.
        QTRY_COMPARE_WITH_TIMEOUT(shown.reports.size(), 1, kMediaTimeout);
    }
    QVERIFY(!shown.viewer->isModified());
    bool answered = false;
    QString problem;
    shown.viewer->save([&](const Result<>& saved) {
        answered = true;
        // A save that succeeded would leave the problem empty and so fail the comparison with the
        // expected answer.
        problem = saved ? QString() : saved.error();
    });
    // Never before save returns.
    QVERIFY(!answered);
    QTRY_VERIFY(answered);
    QCOMPARE(problem, answer);
}

void tst_ObjectViewer::playsAVideoAndShowsItsPicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("avi, MPEG-4") << QStringLiteral("实验.avi");
    QTest::newRow("mpeg, MPEG-1") << QStringLiteral("实验.mpeg");
    QTest::newRow("dat of a video CD, MPEG-1") << QStringLiteral("实验.dat");
    QTest::newRow("mp4, H.264 with AAC sound") << QStringLiteral("实验.mp4");
}

void tst_ObjectViewer::playsAVideoAndShowsItsPicture()
{
    QFETCH(QString, name);
    ShownViewer shown;
    shown.viewer->showFile(file(name));
    // The path is known as soon as showFile returns, before the file has been opened or reported.
    QCOMPARE(shown.viewer->shownFile(), file(name));

    QTRY_COMPARE_WITH_TIMEOUT(shown.reports.size(), 1, kMediaTimeout);
    QCOMPARE(shown.reports[0].path, file(name));
    QVERIFY2(shown.reports[0].ok, qPrintable(shown.reports[0].problem));
    // Nothing has pressed play, so a moving position shows that showFile starts playback by
    // itself.
    QTRY_VERIFY_WITH_TIMEOUT(shown.position() > 0, kMediaTimeout);
    QCOMPARE(shown.buttonText(), QStringLiteral("暂停"));
    auto* picture = shown.child<QWidget>("videoPicture");
    QVERIFY(picture->isVisible());
    // The report can come before the picture is on the screen, so the widget is grabbed again
    // until all the bars appear.
    QTRY_VERIFY_WITH_TIMEOUT(showsTestPattern(picture->grab().toImage()), kMediaTimeout);
    QVERIFY(!shown.child<QLabel>("soundName")->isVisible());
}

void tst_ObjectViewer::playsPausesSeeksAndTurnsDownASound()
{
    ShownViewer shown;
    const QString sound = file(QStringLiteral("音叉.mp3"));
    shown.viewer->showFile(sound);
    QTRY_COMPARE_WITH_TIMEOUT(shown.reports.size(), 1, kMediaTimeout);
    QVERIFY2(shown.reports[0].ok, qPrintable(shown.reports[0].problem));
    QTRY_VERIFY_WITH_TIMEOUT(shown.position() > 0, kMediaTimeout);
    QCOMPARE(shown.buttonText(), QStringLiteral("暂停"));
    // The length may become known after the report, hence the retry. Only the end of the text is
    // compared, because the elapsed part keeps changing.
    QTRY_VERIFY(shown.child<QLabel>("positionText")->text().endsWith(QStringLiteral(" / 0:10")));
    QCOMPARE(shown.child<QLabel>("soundName")->text(), QStringLiteral("音叉.mp3"));
    QVERIFY(shown.child<QLabel>("soundName")->isVisible());
    QVERIFY(!shown.child<QWidget>("videoPicture")->isVisible());

    // Paused, the position stands still.
    shown.viewer->togglePlayback();
    QTRY_COMPARE(shown.buttonText(), QStringLiteral("播放"));
    auto* slider = shown.child<QSlider>("positionSlider");
    // The spy starts only after the button shows the pause, so changes made while the sound was
    // still stopping are not counted. wait() returns false when 700 ms pass without a signal,
    // which is the result wanted here.
    QSignalSpy moved(slider, &QSlider::valueChanged);
    const int pausedAt = shown.position();
    QVERIFY2(!moved.wait(700), "the position moved while paused");
    QCOMPARE(shown.position(), pausedAt);

    // Going on, it goes on from there.
    shown.viewer->togglePlayback();
    QCOMPARE(shown.buttonText(), QStringLiteral("暂停"));
    QTRY_VERIFY_WITH_TIMEOUT(shown.position() > pausedAt, kMediaTimeout);

    // The button does the same as the player's command.
    shown.child<QAbstractButton>("playButton")->click();
    QTRY_COMPARE(shown.buttonText(), QStringLiteral("播放"));
    shown.child<QAbstractButton>("playButton")->click();
    QTRY_COMPARE(shown.buttonText(), QStringLiteral("暂停"));

    // Moving the slider seeks.
    slider->setSliderPosition(8000);
    // SliderMove makes the slider emit actionTriggered, as a user's drag or click does. A plain
    // setValue would look like the change that playback itself causes.
    slider->triggerAction(QAbstractSlider::SliderMove);
    QTRY_VERIFY_WITH_TIMEOUT(shown.position() >= 8000, kMediaTimeout);

    // Found by name as a plain QObject and read through its property, so the test needs no
    // multimedia header.
    QObject* output = shown.window.findChild<QObject*>(QStringLiteral("audioOutput"));
    QVERIFY(output);
    QCOMPARE(output->property("volume").toFloat(), 1.0f);
    shown.child<QSlider>("volumeSlider")->setValue(0);
    QCOMPARE(output->property("volume").toFloat(), 0.0f);
    // Pausing, seeking and changing the volume are not reported as files shown.
    QCOMPARE(shown.reports.size(), 1);
}

void tst_ObjectViewer::soundPausesWhileTheWindowHidesIt()
{
    // The player hides the object container when the next file goes to the web view: the
    // sound must not go on behind it.
    ShownViewer shown;
    shown.viewer->showFile(file(QStringLiteral("音叉.mp3")));
    QTRY_VERIFY_WITH_TIMEOUT(shown.position() > 0, kMediaTimeout);
    // Only the viewer's widget is hidden while the window stays open, so the pause has to come
    // from the widget's own visibility.
    shown.viewer->widget()->hide();
    QTRY_COMPARE(shown.buttonText(), QStringLiteral("播放"));
    const int hiddenAt = shown.position();
    shown.viewer->widget()->show();
    QTRY_COMPARE(shown.buttonText(), QStringLiteral("暂停"));
    QTRY_VERIFY_WITH_TIMEOUT(shown.position() > hiddenAt, kMediaTimeout);

    // Paused by the user, it stays paused when shown again.
    shown.viewer->togglePlayback();
    // The button reads 播放 both after a user's pause and after hiding, so the viewer has to
    // remember which of them stopped the sound. The first half of the test expects it to resume,
    // this half expects it not to.
    shown.viewer->widget()->hide();
    shown.viewer->widget()->show();
    QCOMPARE(shown.buttonText(), QStringLiteral("播放"));
}

void tst_ObjectViewer::showsATextInTheEncodingItWasWrittenIn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    const QString law = QStringLiteral("牛顿第一定律:一切物体在没有受到力的作用时,"
                                       "总保持静止状态或匀速直线运动状态。");
    QTest::newRow("UTF-8") << QStringLiteral("力学.txt") << law.toUtf8() << law;
    // The view holds plain line feeds, so each \r\n in the file is expected back as \n.
    QTest::newRow("GB18030 with Windows line ends")
        << QStringLiteral("电学.txt")
        << encoded("GB18030", QStringLiteral("欧姆定律\r\nI = U / R\r\n"))
        << QStringLiteral("欧姆定律\nI = U / R\n");
    QTest::newRow("UTF-16 with byte order mark")
        << QStringLiteral("光学.txt")
        << QByteArray("\xFF\xFE") + encoded("UTF-16LE", QStringLiteral("光的反射定律"))
        << QStringLiteral("光的反射定律");
    QTest::newRow("log file") << QStringLiteral("实验记录.log")
                              << QStringLiteral("12:00 测得 g = 9.8 m/s²\n").toUtf8()
                              << QStringLiteral("12:00 测得 g = 9.8 m/s²\n");
    // The name has no extension, so only the bytes can tell that this is text.
    QTest::newRow("text known by its content only")
        << QStringLiteral("说明") << QStringLiteral("先看实验视频,再做习题。\n").toUtf8()
        << QStringLiteral("先看实验视频,再做习题。\n");
}

void tst_ObjectViewer::showsATextInTheEncodingItWasWrittenIn()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const QString path = writeFile(name, bytes);
    ShownViewer shown;
    shown.viewer->showFile(path);
    QTRY_COMPARE(shown.reports.size(), 1);
    QVERIFY2(shown.reports[0].ok, qPrintable(shown.reports[0].problem));
    auto* view = shown.child<QPlainTextEdit>("textView");
    QVERIFY(view->isVisible());
    QVERIFY(view->isReadOnly());
    QCOMPARE(view->toPlainText(), expected);
    // The note is for texts cut short; these are shown whole.
    QVERIFY(!shown.child<QLabel>("textNote")->isVisible());
}

void tst_ObjectViewer::showsTheBeginningOfAHugeTextWithoutLosingCharacters()
{
    // One line of 6 MB of three-byte characters: the read stops inside a character, which
    // must not make the UTF-8 look damaged, and the line is far longer than the view lays out
    // at once.
    const QString line = QStringLiteral("力").repeated(2 * 1024 * 1024);
    const QString path = writeFile(QStringLiteral("长文.txt"), line.toUtf8());
    ShownViewer shown;
    shown.viewer->showFile(path);
    QTRY_COMPARE_WITH_TIMEOUT(shown.reports.size(), 1, kMediaTimeout);
    QVERIFY(shown.reports[0].ok);
    auto* note = shown.child<QLabel>("textNote");
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("文件较大,只显示前 4 MB"));
    // The view may hold line breaks that the file lacks, since so long a line is split for
    // display. They are taken out before comparing with the single line written.
    const QString text = shown.child<QPlainTextEdit>("textView")->toPlainText().remove(u'\n');
    // 4 MB is 4194304 bytes, which holds 1398101 whole characters of three bytes and one byte of
    // the next. That byte must be dropped and not shown as a damaged character.
    QCOMPARE(text.size(), 4 * 1024 * 1024 / 3);
    QVERIFY(text == line.left(text.size()));
}

void tst_ObjectViewer::showsAnyOtherFileByIconAndNameToOpenWithTheSystem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // The length is given because the data starts with a zero byte, at which the constructor would
    // otherwise stop and leave an empty array.
    QTest::newRow("bytes of no known kind")
        << QStringLiteral("数据.bin") << QByteArray("\x00\x01\x02\xFE\xFF\x00\x80", 7);
    QTest::newRow("zip archive") << QStringLiteral("课件.zip")
                                 << QByteArray("PK\x03\x04\x14\x00\x00\x00\x00\x00", 10);
}

void tst_ObjectViewer::showsAnyOtherFileByIconAndNameToOpenWithTheSystem()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = writeFile(name, bytes);
    ShownViewer shown;
    QStringList opened;
    // Records the path that the button hands on, so the test can check the click without a program
    // being started.
    shown.viewer->openWithSystem = [&opened](const QString& p) { opened << p; };
    shown.viewer->showFile(path);
    QTRY_COMPARE(shown.reports.size(), 1);
    // Falling back to the icon page counts as success; only a file that could not be shown at all
    // is reported as failed.
    QVERIFY(shown.reports[0].ok);
    auto* icon = shown.child<QLabel>("fileIcon");
    QVERIFY(icon->isVisible());
    QVERIFY(!icon->pixmap().isNull());
    QCOMPARE(shown.child<QLabel>("fileName")->text(), name);
    auto* button = shown.child<QAbstractButton>("openWithSystemButton");
    QCOMPARE(button->text(), QStringLiteral("用系统程序打开(&O)"));
    QVERIFY(button->isVisible());
    button->click();
    QCOMPARE(opened, QStringList{path});
}

void tst_ObjectViewer::reportsAFileItCannotShowInOneLineAndRecovers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<QString>("line");
    // The expected lines quote the file name alone, while the report's path is compared in full.
    QTest::newRow("missing file") << QStringLiteral("不见了.avi") << false
                                  << QStringLiteral("找不到文件“不见了.avi”");
    QTest::newRow("video cut off in the download")
        << QStringLiteral("残缺.mp4") << false
        << QStringLiteral("无法播放“残缺.mp4”:格式不受支持或文件已损坏");
    QTest::newRow("noise under a video's name")
        << QStringLiteral("噪声.avi") << false
        << QStringLiteral("无法播放“噪声.avi”:格式不受支持或文件已损坏");
    QTest::newRow("video the user may not read")
        << QStringLiteral("锁住.mp4") << true
        << QStringLiteral("无法播放“锁住.mp4”:没有读取它的权限");
    QTest::newRow("noise under a PDF's name")
        << QStringLiteral("噪声.pdf") << false
        << QStringLiteral("无法显示“噪声.pdf”:文件已损坏或不是它的扩展名所说的格式");
    QTest::newRow("text the user may not read")
        << QStringLiteral("锁住.txt") << true
        << QStringLiteral("无法读取“锁住.txt”:没有读取它的权限");
}

void tst_ObjectViewer::reportsAFileItCannotShowInOneLineAndRecovers()
{
    QFETCH(QString, name);
    QFETCH(bool, unreadable);
    QFETCH(QString, line);
    // Permission bits do not hold back the superuser, so the helper is asked for the unreadable
    // rows only. When it returns true, this run of the row ends before a file is written.
    if (unreadable && RanAsUnprivilegedUser()) {
        return;
    }
    QFile video(file(QStringLiteral("实验.mp4")));
    QVERIFY(video.open(QIODevice::ReadOnly));
    const QByteArray whole = video.readAll();
    // ffmpeg puts an MP4's index after the media data unless told otherwise, so the first half
    // lacks what a player needs to start.
    writeFile(QStringLiteral("残缺.mp4"), whole.left(whole.size() / 2));
    QByteArray noise;
    for (int i = 0; i < 20000; ++i) {
        // Computed rather than random, so each run feeds the decoders the same bytes: 0 for i = 0,
        // then 239 for i = 1, as 7919 & 0xFF is 239.
        noise.append(char((i * 7919 + i / 13) & 0xFF));
    }
    writeFile(QStringLiteral("噪声.avi"), noise);
    writeFile(QStringLiteral("噪声.pdf"), noise);
    writeFile(QStringLiteral("锁住.mp4"), whole);
    writeFile(QStringLiteral("锁住.txt"), QByteArray("locked"));
    if (unreadable) {
        QVERIFY(QFile::setPermissions(file(name), {}));
    }

    ShownViewer shown;
    shown.viewer->showFile(file(name));
    QTRY_COMPARE_WITH_TIMEOUT(shown.reports.size(), 1, kMediaTimeout);
    QCOMPARE(shown.reports[0].path, file(name));
    QVERIFY(!shown.reports[0].ok);
    QCOMPARE(shown.reports[0].problem, line);
    auto* problem = shown.child<QLabel>("problemLine");
    QVERIFY(problem->isVisible());
    QCOMPARE(problem->text(), line);

    // The next file plays; the failed one has said its say once.
    const QString good = file(QStringLiteral("实验.avi"));
    // Uses the same viewer on purpose: the earlier failure must neither block the next file nor
    // leave its line on the screen.
    shown.viewer->showFile(good);
    QTRY_VERIFY_WITH_TIMEOUT(shown.position() > 0, kMediaTimeout);
    QCOMPARE(shown.reports.size(), 2);
    QCOMPARE(shown.reports[1].path, good);
    QVERIFY(shown.reports[1].ok);
    QVERIFY(!problem->isVisible());
}

void tst_ObjectViewer::clearOrDeletionWhileReadingDropsTheLateText()
{
    // Each line is 13 bytes in UTF-8, 3900000 in all: enough for the reading to take a while, yet
    // below the 4 MB at which a text is cut.
    const QString big =
        writeFile(QStringLiteral("大.txt"), QStringLiteral("电磁感应\n").repeated(300000).toUtf8());
    auto shown = std::make_unique<ShownViewer>();
    shown->viewer->showFile(file(QStringLiteral("音叉.mp3")));
    QTRY_VERIFY_WITH_TIMEOUT(shown->position() > 0, kMediaTimeout);
    shown->viewer->clear();
    QCOMPARE(shown->viewer->shownFile(), QString());
    // The players are picked out by class name through the meta-object and their state is read as
    // a number.
    for (const QObject* player : shown->window.findChildren<QObject*>()) {
        if (player->inherits("QMediaPlayer")) {
            QCOMPARE(player->property("playbackState").toInt(), 0); // stopped
        }
    }
    QCOMPARE(shown->buttonText(), QStringLiteral("播放"));
    QVERIFY(!shown->child<QWidget>("mediaPane")->isVisible());

    shown->viewer->showFile(big);
    // Called straight after showFile, before the event loop has run, so the text can only arrive
    // once it is no longer wanted.
    shown->viewer->clear();
    // Waits for the background reads, then delivers what they posted to this thread. Without these
    // three calls the checks below could pass merely because the text had not arrived yet.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(shown->reports.size(), 1); // the sound's
    QVERIFY(shown->child<QPlainTextEdit>("textView")->toPlainText().isEmpty());
    QVERIFY(!shown->child<QWidget>("textView")->isVisible());

    // A viewer deleted while it reads is not called back.
    QList<Report> reports;
    // A fresh list, so that the report of the sound is not counted and a single late call is
    // enough to fail.
    shown->viewer->onShown = [&reports](const QString& path, bool ok, const QString& problem) {
        reports.append({path, ok, problem});
    };
    shown->viewer->showFile(big);
    QPointer<QWidget> widget = shown->viewer->widget();
    // Deletes the widget while the read may still be running. From here on the test leaves
    // shown->viewer alone and watches only its own list.
    delete widget;
    QVERIFY(widget.isNull());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(reports.isEmpty());
}

QTEST_MAIN(tst_ObjectViewer)
#include "tst_objectviewer.moc"
