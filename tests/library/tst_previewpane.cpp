// The preview pane on a virtual screen: each kind it can show shows as itself (a picture that is
// not blank, a text's own first line), never as the file's icon, and a Flash movie that cannot
// be played as its icon, without a word, and the web engine starts only with the first movie;
// its thumbnails are kept where the desktop's file managers look for them, and a file that
// changes gets a new one; the button is remembered.

#include "courseware/Viewers.h"
#include "library/PreviewPane.h"
#include "library/ResultListView.h"
#include "library/ThumbnailCache.h"
#include "support/ProcessTree.h"
#include "support/TestWorld.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

namespace {

QString realFile(const QString& name)
{
    return qEnvironmentVariable("TESTDATA") + QStringLiteral("/realfiles/") + name;
}

// Whether a picture has more than one colour: a blank page or a grey box has one.
bool hasDrawing(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb first = rgb.pixel(0, 0);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            if (rgb.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

// The web engine's processes under this one, by the name Qt gives their program.
int webEngineProcesses()
{
    const QList<ProcessEntry> below =
        ProcessTree::descendantsOf(QCoreApplication::applicationPid());
    return int(std::count_if(below.begin(), below.end(), [](const ProcessEntry& process) {
        return process.name.startsWith(QLatin1String("QtWebEngineProc")) && process.state != 'Z';
    }));
}

// A pane over a list in a window of its own, its thumbnails in the world's cache folder.
struct PaneWorld
{
    PaneWorld()
    {
        qputenv("XDG_CACHE_HOME", world.path(QStringLiteral("cache")).toUtf8());
        list = new ResultListView(&window);
        pane = new PreviewPane(list, &window);
        pane->setOn(true);
        window.resize(700, 400);
        list->setGeometry(pane->place(window.rect()));
        window.show();
    }

    // Shows the file and waits until the pane has it on the screen.
    bool show(const QString& path)
    {
        QSignalSpy shown(pane, &PreviewPane::shown);
        pane->showItem(path);
        return pane->shownKind() != ItemPreview::Kind::None || shown.count() > 0 ||
               shown.wait(90000);
    }

    TestWorld world;
    QWidget window;
    ResultListView* list = nullptr;
    PreviewPane* pane = nullptr;
};

} // namespace

class tst_PreviewPane : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // As the program does: office documents through the viewers' LibreOffice previews,
        // Flash movies through their Flash player.
        ItemPreviews::setOfficePdfSource(OfficePreviewSource());
        ItemPreviews::setFlashFrameSource(FlashPreviewSource());
        ViewerFactory::instance();
        QVERIFY(ViewerModuleLoaded());
    }

    // First of all: the engine's processes cost hundreds of megabytes, and only a Flash movie
    // needs them.
    void webEngineWaitsForTheFirstMovie()
    {
        PaneWorld w;
        for (const char* name :
             {"picture-einstein.jpg", "pdf-word2016.pdf", "word-mammoth-tables.docx"}) {
            QVERIFY(w.show(realFile(QString::fromLatin1(name))));
            QCOMPARE(w.pane->shownKind(), ItemPreview::Kind::Picture);
        }
        QCOMPARE(webEngineProcesses(), 0);
        QVERIFY(w.show(realFile(QStringLiteral("flash-jplayer.swf"))));
        QCOMPARE(w.pane->shownKind(), ItemPreview::Kind::Picture);
        QVERIFY(webEngineProcesses() > 0);
    }

    void showsEachKind_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("firstLine"); // of a text
        const int picture = int(ItemPreview::Kind::Picture);
        const int text = int(ItemPreview::Kind::Text);
        QTest::newRow("jpeg") << "picture-einstein.jpg" << picture << QString();
        QTest::newRow("png with transparency")
            << "picture-readxl-logo-transparent.png" << picture << QString();
        QTest::newRow("svg") << "picture-dia-diagram.svg" << picture << QString();
        QTest::newRow("webp") << "picture-renpy-launcher.webp" << picture << QString();
        QTest::newRow("pdf") << "pdf-word2016.pdf" << picture << QString();
        QTest::newRow("chinese pdf") << "pdf-xdvipdfmx-chinese-exam.pdf" << picture << QString();
        QTest::newRow("docx") << "word-mammoth-tables.docx" << picture << QString();
        QTest::newRow("pptx") << "powerpoint-libreoffice.pptx" << picture << QString();
        QTest::newRow("video") << "video-h264-aac.mp4" << picture << QString();
        QTest::newRow("flash movie") << "flash-jplayer.swf" << picture << QString();
        QTest::newRow("utf-8 text") << "text-chinese-utf8.txt" << text << "utf8";
        QTest::newRow("gb18030 text") << "text-chinese-gb18030.txt" << text << "gb18030";
    }
    void showsEachKind()
    {
        QFETCH(QString, file);
        QFETCH(int, kind);
        QFETCH(QString, firstLine);
        const QString path = realFile(file);
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        if (file.startsWith(QLatin1String("video")) && !ItemPreviews::showsKind(path)) {
            QSKIP("ffmpeg is not installed: videos show their icon");
        }
        PaneWorld w;
        QVERIFY(w.show(path));
        QCOMPARE(int(w.pane->shownKind()), kind);
        if (kind == int(ItemPreview::Kind::Picture)) {
            QVERIFY(hasDrawing(w.pane->shownPicture()));
            // Kept, so that the next time it comes at once.
            QVERIFY(!ThumbnailCache::find(path, ThumbnailCache::Size::Large).isNull());
        } else {
            // The pane shows what the file says, decoded: the first line as a reader decodes it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray head = f.readLine().trimmed();
            QStringDecoder decode(firstLine == QLatin1String("utf8") ? "UTF-8" : "GB18030");
            QString expected = decode.decode(head);
            expected.remove(QChar(0xFEFF));
            QVERIFY(!expected.isEmpty());
            QCOMPARE(w.pane->shownText().section(u'\n', 0, 0).trimmed(), expected);
        }
    }

    void keepsThumbnailWhereFileManagersLook()
    {
        PaneWorld w;
        const QString path = w.world.writeFile(QStringLiteral("我的图片/爱因斯坦.jpg"), [] {
            QFile f(realFile(QStringLiteral("picture-einstein.jpg")));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }());
        QVERIFY(w.show(path));
        QVERIFY(!w.pane->shownPicture().isNull());

        const QString kept =
            w.world.path(QStringLiteral("cache/thumbnails/large/")) +
            QString::fromLatin1(QCryptographicHash::hash(QUrl::fromLocalFile(path).toEncoded(),
                                                         QCryptographicHash::Md5)
                                    .toHex()) +
            QStringLiteral(".png");
        QCOMPARE(ThumbnailCache::pathOf(path, ThumbnailCache::Size::Large), kept);
        const QImage thumb(kept);
        QVERIFY2(!thumb.isNull(), qPrintable(kept));
        QCOMPARE(thumb.text(QStringLiteral("Thumb::URI")),
                 QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()));
        QCOMPARE(thumb.text(QStringLiteral("Thumb::MTime")),
                 QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
        QVERIFY(std::max(thumb.width(), thumb.height()) <= 256);

        // Shown again, it comes from the cache at once.
        w.pane->showItem(QString());
        w.pane->showItem(path);
        QCOMPARE(w.pane->shownKind(), ItemPreview::Kind::Picture);

        // The file is replaced by another picture: the kept one no longer fits it.
        {
            QFile src(realFile(QStringLiteral("picture-puredata-patch.png")));
            QVERIFY(src.open(QIODevice::ReadOnly));
            QFile dst(path);
            QVERIFY(dst.open(QIODevice::WriteOnly | QIODevice::Truncate));
            dst.write(src.readAll());
            dst.close();
            QVERIFY(dst.open(QIODevice::ReadWrite));
            QVERIFY(dst.setFileTime(QFileInfo(path).lastModified().addSecs(60),
                                    QFileDevice::FileModificationTime));
        }
        const QImage old = w.pane->shownPicture();
        QVERIFY(ThumbnailCache::find(path, ThumbnailCache::Size::Large).isNull());
        QVERIFY(w.show(path));
        QVERIFY(w.pane->shownPicture() != old);
        QCOMPARE(QImage(kept).text(QStringLiteral("Thumb::MTime")),
                 QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
    }

    void unplayableMovieKeepsItsIcon_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QByteArray noise;
        for (int i = 0; i < 3000; ++i) {
            noise.append(char((i * 7919) % 256));
        }
        QTest::newRow("noise") << noise;
        QTest::newRow("compressed header over noise")
            << QByteArray("CWS\x0a\x00\x10\x00\x00", 8) + noise;
        QTest::newRow("empty") << QByteArray();
    }
    void unplayableMovieKeepsItsIcon()
    {
        QFETCH(QByteArray, contents);
        PaneWorld w;
        const QString path = w.world.writeFile(QStringLiteral("坏动画.swf"), contents);
        QVERIFY(w.show(path));
        QCOMPARE(w.pane->shownKind(), ItemPreview::Kind::None);
        QVERIFY(ThumbnailCache::find(path, ThumbnailCache::Size::Large).isNull());
        QVERIFY(w.world.dialogs.shown.isEmpty());
    }

    void selectionMovingOnDropsTheOldWork_data()
    {
        QTest::addColumn<QString>("slowFile");
        QTest::addColumn<QString>("name");
        // LibreOffice converts a document, the web engine plays a movie.
        QTest::newRow("office document") << "word-mammoth-tables.docx"
                                         << "讲义.docx";
        QTest::newRow("flash movie") << "flash-jplayer.swf"
                                     << "动画.swf";
    }
    void selectionMovingOnDropsTheOldWork()
    {
        // The slow kind's picture takes a while; the user has moved on to a picture by the
        // time it is done, and the pane keeps the picture.
        QFETCH(QString, slowFile);
        QFETCH(QString, name);
        PaneWorld w;
        const QString slow = w.world.path(name);
        QVERIFY(QFile::copy(realFile(slowFile), slow));
        const QString picture = realFile(QStringLiteral("picture-einstein.jpg"));
        QSignalSpy shown(w.pane, &PreviewPane::shown);
        w.pane->showItem(slow);
        w.pane->showItem(picture);
        QTRY_COMPARE(shown.count(), 1);
        const QImage seen = w.pane->shownPicture();
        // Until the document's work has ended, made or skipped, and its answer would be in.
        QTRY_COMPARE_WITH_TIMEOUT(ItemPreviews::workers()->activeThreadCount(), 0, 60000);
        QCoreApplication::processEvents();
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toString(), picture);
        QCOMPARE(w.pane->shownFile(), picture);
        QCOMPARE(w.pane->shownPicture(), seen);

        // What was given up holds nothing up: asked for again, the slow one comes.
        QVERIFY(w.show(slow));
        QCOMPARE(w.pane->shownKind(), ItemPreview::Kind::Picture);
    }

    void buttonIsRemembered()
    {
        PaneWorld w;
        QVERIFY(w.pane->isVisible());
        w.pane->toggle()->click();
        QVERIFY(!w.pane->isVisible());
        {
            QWidget other;
            PreviewPane later(new ResultListView(&other), &other);
            QVERIFY(!later.isOn());
        }
        w.pane->toggle()->click();
        QWidget other;
        PreviewPane later(new ResultListView(&other), &other);
        QVERIFY(later.isOn());
        QVERIFY(later.toggle()->isChecked());
    }
};

QTEST_MAIN(tst_PreviewPane)
#include "tst_previewpane.moc"
