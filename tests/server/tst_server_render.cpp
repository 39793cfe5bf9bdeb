// The server's pictures, texts and content origin: real documents of other programs drawn
// as pages (a PDF, and office documents through the server's LibreOffice), the page cache, the
// text viewer's decoding over HTTP, the signed links, and what the content origin sends.

#include "courseware/content/WarmOfficeConverter.h"
#include "server/AuthRoutes.h"
#include "server/ContentLinks.h"
#include "server/ContentOrigin.h"
#include "server/KelvastraServer.h"
#include "server/PageImages.h"
#include "server/RenderRoutes.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryContext.h"
#include "storage/SharedState.h"
#include "support/ServerTestLibrary.h"
#include "support/TestWorld.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The folder of sample files comes from the TESTDATA environment variable; if it is unset, the
// path is relative to the current directory.
QString realFile(const QString& name)
{
    return QDir(qEnvironmentVariable("TESTDATA")).filePath(QStringLiteral("realfiles/") + name);
}

// An unreadable file gives an empty array rather than an error, so it shows up in the caller's
// comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the picture shows something: some pixel far from white (a blank page is all white,
// a failed drawing all black or empty).
bool showsSomething(const QImage& picture)
{
    if (picture.isNull()) {
        return false;
    }
    bool dark = false;
    bool light = false;
    // Looking at every second pixel of every second row, a quarter of the picture, is enough for
    // this question.
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            const int grey = qGray(picture.pixel(x, y));
            // Both flags are needed: a white page (grey 255) sets only light, a black one (grey 0)
            // only dark. Greys from 100 to 200 count as neither, so a plain grey picture fails
            // too.
            dark = dark || grey < 100;
            light = light || grey > 200;
        }
    }
    return dark && light;
}

// What is kept of a reply after the reply itself is gone. The status stays 0 if no HTTP answer
// came, so a refused connection fails any comparison with a real status.
struct Answer
{
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    // Gives the first header of that name, in any letter case. A missing header and an empty one
    // both give an empty value; hasHeader tells them apart.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return {};
    }
    bool hasHeader(const QByteArray& name) const
    {
        for (const auto& pair : headers) {
            if (pair.first.compare(name, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }
};

// The session cookie the requests carry, once logged in.
QByteArray& session()
{
    // Empty until serverAnswers logs in, and get() sends no Cookie header while it is empty. That
    // is how the requests without a session are made.
    static QByteArray cookie;
    return cookie;
}

// Makes an asynchronous request look like a plain call: it runs a local event loop until the reply
// is finished, then copies the reply into an Answer.
Answer get(const QString& url, const QList<QPair<QByteArray, QByteArray>>& headers = {})
{
    static QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    if (!session().isEmpty()) {
        request.setRawHeader("Cookie", session());
    }
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Gives up after two minutes, a limit long enough for a conversion by LibreOffice. The loop is
    // the timer's context object, so a timer still pending when the reply comes is dropped with
    // the loop.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.headers = reply->rawHeaderPairs();
    // The caller of QNetworkAccessManager::get owns the reply. It is deleted once control is back
    // in an event loop.
    reply->deleteLater();
    return answer;
}

} // namespace

// Each test of PageImages makes its own state folder, so no picture drawn in one test can be found
// as a kept one in another. The tests of links and host names call those classes directly; only
// serverAnswers starts a whole server and uses the session cookie.
class TestServerRender : public QObject
{
    Q_OBJECT

private slots:
    void documentPagesAreDrawn_data();
    void documentPagesAreDrawn();
    void unreadableDocumentIsRefused();
    void thumbnails_data();
    void thumbnails();
    void pagesComeFromTheCacheTheSecondTime();
    void simultaneousRequestsShareOneConversion();
    void overwrittenItemGetsNewPages();
    void keptPicturesStayWithinTheirBound();
    void contentLinks_data();
    void contentLinks();
    void hostOfHeader_data();
    void hostOfHeader();
    void serverAnswers();
};

void TestServerRender::documentPagesAreDrawn_data()
{
    QTest::addColumn<QString>("file");
    // 0 means that the number of pages is not fixed by the test, which then asks only for at least
    // one.
    QTest::addColumn<int>("pages");
    QTest::newRow("pdf") << QStringLiteral("pdf-xdvipdfmx-chinese-exam.pdf") << 3;
    QTest::newRow("docx") << QStringLiteral("word-mammoth-tables.docx") << 1;
    QTest::newRow("ppt") << QStringLiteral("powerpoint97-mac.ppt") << 0;
    QTest::newRow("odp") << QStringLiteral("impress-libreoffice6.odp") << 0;
}

// Drawn as the browser gets them: page count, a JPEG of the asked width (in its step) that
// shows the page, a thumbnail of the first page.
void TestServerRender::documentPagesAreDrawn()
{
    QFETCH(QString, file);
    QFETCH(int, pages);
    QTemporaryDir state;
    QVERIFY(state.isValid());
    PageImages images(state.path(), 64 * 1024 * 1024);
    // The item's name takes the suffix of the sample file, for example "20270102093000001.docx",
    // while the content comes from the path passed beside it.
    const QString id = QStringLiteral("20270102093000001.") + QFileInfo(file).suffix();

    const auto counted = images.pages(id, realFile(file));
    QVERIFY2(counted.ok(), qPrintable(counted.error()));
    if (pages > 0) {
        QCOMPARE(counted->count, pages);
    } else {
        QVERIFY(counted->count >= 1);
    }
    // The size must be usable too, not only the count.
    QVERIFY(counted->width > 0 && counted->height > 0);

    // A width between two steps is rounded up: 700 is asked for and a picture 800 wide is
    // expected.
    const auto page = images.page(id, realFile(file), 1, 700);
    QVERIFY2(page.ok(), qPrintable(page.error()));
    const QImage picture = QImage::fromData(page->jpeg, "jpeg");
    QCOMPARE(picture.width(), 800);
    QVERIFY(showsSomething(picture));

    // The last page shows that drawing works to the end of the document. For a document of one
    // page this is the first page again, at another width.
    const auto last = images.page(id, realFile(file), counted->count, 320);
    QVERIFY2(last.ok(), qPrintable(last.error()));
    QVERIFY(showsSomething(QImage::fromData(last->jpeg, "jpeg")));
    // Pages are numbered from 1, so count is the last valid number and count + 1 must be refused.
    QVERIFY(!images.page(id, realFile(file), counted->count + 1, 320).ok());

    const auto thumbnail = images.thumbnail(id, realFile(file));
    QVERIFY2(thumbnail.ok(), qPrintable(thumbnail.error()));
    const QImage small = QImage::fromData(thumbnail->jpeg, "jpeg");
    // The bound applies to the longer edge, so upright and wide pages are both covered.
    QVERIFY(qMax(small.width(), small.height()) <= PageImages::kThumbnailEdge);
    QVERIFY(showsSomething(small));
}

// A file that only calls itself a PDF (cut short by a failed copy, say): refused with a reason
// for the page to show, and nothing kept for it.
void TestServerRender::unreadableDocumentIsRefused()
{
    QTemporaryDir state;
    QTemporaryDir library;
    const QString item = library.filePath(QStringLiteral("e.pdf"));
    const QByteArray whole = readFile(realFile(QStringLiteral("pdf-word2016.pdf")));
    QFile cut(item);
    QVERIFY(cut.open(QIODevice::WriteOnly));
    // The first 200 bytes keep the beginning of a PDF, but the cross-reference table a reader
    // looks for normally stands at the end of the file.
    cut.write(whole.left(200));
    cut.close();
    PageImages images(state.path(), 64 * 1024 * 1024);
    const auto pages = images.pages(QStringLiteral("e.pdf"), item);
    QVERIFY(!pages.ok());
    QVERIFY(!pages.error().isEmpty());
    // Set to true first, so that the check below proves that page() writes false. A document that
    // cannot be read must be told apart from a page number past its end.
    bool noSuchPage = true;
    const auto page = images.page(QStringLiteral("e.pdf"), item, 1, 640, &noSuchPage);
    QVERIFY(!page.ok());
    QVERIFY(!noSuchPage);
    QVERIFY(!images.thumbnail(QStringLiteral("e.pdf"), item).ok());
    // An absent folder gives an empty list as well, so this holds whether or not the folder was
    // created.
    QVERIFY(QDir(state.filePath(QStringLiteral("pages")))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                .isEmpty());
}

void TestServerRender::thumbnails_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("made");
    QTest::newRow("large picture") << QStringLiteral("picture-einstein.jpg") << true;
    // Transparent: on white, as the page shows it, not on black.
    QTest::newRow("transparent picture")
        << QStringLiteral("picture-readxl-logo-transparent.png") << true;
    QTest::newRow("vector picture") << QStringLiteral("picture-dia-diagram.svg") << true;
    QTest::newRow("video") << QStringLiteral("video-h264-aac.mp4") << true;
    // A sound has nothing to draw, so a failure with a reason is the right result for it.
    QTest::newRow("sound") << QStringLiteral("sound-lena.mp3") << false;
}

void TestServerRender::thumbnails()
{
    QFETCH(QString, file);
    QFETCH(bool, made);
    QTemporaryDir state;
    PageImages images(state.path(), 64 * 1024 * 1024);
    // The name keeps the sample's suffix, for example "x.svg", so that name and content agree on
    // the kind of file.
    const auto thumbnail =
        images.thumbnail(QStringLiteral("x.") + QFileInfo(file).suffix(), realFile(file));
    // Compared with the expectation before the value is touched, because a failed result has no
    // picture to read.
    QCOMPARE(thumbnail.ok(), made);
    if (!made) {
        QVERIFY(!thumbnail.error().isEmpty());
        return;
    }
    const QImage small = QImage::fromData(thumbnail->jpeg, "jpeg");
    // Checked before the size: an undecodable JPEG gives a null image of 0 by 0, which would pass
    // the test of the longest edge.
    QVERIFY(!small.isNull());
    QVERIFY(qMax(small.width(), small.height()) <= PageImages::kThumbnailEdge);
    QVERIFY(showsSomething(small));
}

void TestServerRender::pagesComeFromTheCacheTheSecondTime()
{
    QTemporaryDir state;
    PageImages images(state.path(), 64 * 1024 * 1024);
    const QString pdf = realFile(QStringLiteral("pdf-word2016.pdf"));
    const auto first = images.page(QStringLiteral("a.pdf"), pdf, 1, 1000);
    QVERIFY2(first.ok(), qPrintable(first.error()));
    // The state folder is new, so a first picture marked as kept would mean that the mark is
    // wrong.
    QVERIFY(!first->fromCache);
    // Any width within the same step is the same picture.
    const auto second = images.page(QStringLiteral("a.pdf"), pdf, 1, 1100);
    QVERIFY(second.ok());
    QVERIFY(second->fromCache);
    // The widths 1000 and 1100 fall into one step, so the very same bytes are expected, not just a
    // similar picture.
    QCOMPARE(second->jpeg, first->jpeg);
    // A server started again finds them too.
    PageImages again(state.path(), 64 * 1024 * 1024);
    // This second object was given only the folder, so what it finds must have been on disk.
    const auto third = again.page(QStringLiteral("a.pdf"), pdf, 1, 1000);
    QVERIFY(third.ok() && third->fromCache);
    QCOMPARE(third->jpeg, first->jpeg);
}

// Pupils opening the same new document at once: LibreOffice converts it once, and each of them
// gets its pages.
void TestServerRender::simultaneousRequestsShareOneConversion()
{
    QTemporaryDir state;
    PageImages images(state.path(), 64 * 1024 * 1024);
    const QString document = realFile(QStringLiteral("writer-libreoffice6.odt"));
    // The counter belongs to the whole process and earlier tests may have raised it, so only the
    // difference is compared.
    const qint64 before = WarmOfficeConverter::converted();
    QList<QFuture<bool>> asked;
    for (int n = 0; n < 4; ++n) {
        // All tasks use the one PageImages object, by reference, because that is where their
        // requests must meet. Whether they overlap or run one after another depends on the thread
        // pool, and the count must be 1 either way.
        asked.append(QtConcurrent::run([&images, document] {
            return images.page(QStringLiteral("c.odt"), document, 1, 480).ok();
        }));
    }
    for (QFuture<bool>& one : asked) {
        // result() waits for its task, so the counter is read only after all four have ended.
        QVERIFY(one.result());
    }
    QCOMPARE(WarmOfficeConverter::converted() - before, 1);
}

// An item overwritten in the library is a new version: its old pictures are not shown for it.
void TestServerRender::overwrittenItemGetsNewPages()
{
    QTemporaryDir state;
    QTemporaryDir library;
    // Item name and path stay the same through the test, so only the file itself can tell the two
    // versions apart.
    const QString item = library.filePath(QStringLiteral("b.pdf"));
    QVERIFY(QFile::copy(realFile(QStringLiteral("pdf-word2016.pdf")), item));
    PageImages images(state.path(), 64 * 1024 * 1024);
    const auto before = images.page(QStringLiteral("b.pdf"), item, 1, 640);
    QVERIFY(before.ok());

    // QFile::copy does not overwrite an existing file, so the old one has to go first.
    QVERIFY(QFile::remove(item));
    QVERIFY(QFile::copy(realFile(QStringLiteral("pdf-xdvipdfmx-chinese-exam.pdf")), item));
    QFile touched(item);
    // setFileTime needs an open file, and ReadWrite leaves its content alone where WriteOnly alone
    // would empty it.
    QVERIFY(touched.open(QIODevice::ReadWrite));
    // A minute ahead, so that the two versions differ clearly in time even if both copies were
    // made within one tick of the file system's clock.
    QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                QFileDevice::FileModificationTime));
    touched.close();
    const auto after = images.page(QStringLiteral("b.pdf"), item, 1, 640);
    QVERIFY(after.ok());
    // Both checks are needed: the picture must be newly drawn, and it must show the other
    // document.
    QVERIFY(!after->fromCache);
    QVERIFY(after->jpeg != before->jpeg);
}

// Past its bound the cache lets its oldest pictures go, also those of an earlier run; what an
// earlier run left of a conversion goes at the start.
void TestServerRender::keptPicturesStayWithinTheirBound()
{
    QTemporaryDir state;
    // 400 KiB, far below the 64 MiB the first run is allowed, so the second run starts with more
    // than it may keep.
    const qint64 bound = 400 * 1024;
    const QString pdf = realFile(QStringLiteral("pdf-xdvipdfmx-chinese-exam.pdf"));
    // Adds up the sizes of the files on disk, in subfolders too, so the bound is measured from
    // outside and not taken from the cache's own count.
    const auto keptBytes = [&] {
        qint64 bytes = 0;
        QDirIterator files(state.filePath(QStringLiteral("pages")), QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            bytes += files.nextFileInfo().size();
        }
        return bytes;
    };
    {
        // The braces end this object before the second one is made, as when one run of the server
        // is over before the next begins.
        PageImages images(state.path(), 64 * 1024 * 1024);
        // Each step gives a picture of its own, so page 1 is stored once for every width from the
        // smallest to 1600.
        for (int width = PageImages::kMinWidth; width <= 1600; width += PageImages::kWidthStep) {
            QVERIFY(images.page(QStringLiteral("d.pdf"), pdf, 1, width).ok());
        }
    }
    // Makes sure there is something to let go. With less than the bound on disk, the check after
    // the second run would prove nothing.
    QVERIFY(keptBytes() > bound);
    // A conversion a killed server left half way is not kept either.
    QVERIFY(QDir().mkpath(state.filePath(QStringLiteral("conversions/AbC123"))));
    // A file inside the folder makes sure that the cleaning also copes with a folder that is not
    // empty.
    QFile half(state.filePath(QStringLiteral("conversions/AbC123/document.pdf")));
    QVERIFY(half.open(QIODevice::WriteOnly));
    half.write("%PDF-1.7 cut");
    half.close();
    // Made only after the half conversion is in place, because such leftovers are cleared when the
    // object starts.
    PageImages images(state.path(), bound);
    // The first run drew only page 1, so page 2 has to be drawn and stored, which brings new bytes
    // into a cache already past its bound.
    QVERIFY(images.page(QStringLiteral("d.pdf"), pdf, 2, 1280).ok());
    QVERIFY(keptBytes() <= bound);
    QVERIFY(!QFileInfo::exists(state.filePath(QStringLiteral("conversions/AbC123"))));
    // The newest stays.
    const auto newest = images.page(QStringLiteral("d.pdf"), pdf, 2, 1280);
    // Dropping the whole folder would also satisfy the bound; this shows that the picture just
    // drawn was spared.
    QVERIFY(newest.ok() && newest->fromCache);
}

void TestServerRender::contentLinks_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("accepted");
    // Must equal the key in contentLinks(), or even the untouched token would be refused.
    const QByteArray key(32, 'k');
    const ContentLinks links(key, QStringLiteral("http://127.0.0.1:9001"));
    const QString item = QStringLiteral("20270102093000001.swf");
    // An hour ahead, so that the rows meant to fail for another reason cannot fail because their
    // time is over.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3600);
    const QString good = links.token(item, later);
    QTest::newRow("as made") << good << true;
    // Correctly signed, but its end lies one second in the past: a good signature alone is not
    // enough.
    QTest::newRow("ended") << links.token(item, QDateTime::currentDateTimeUtc().addSecs(-1))
                           << false;
    // Another item's name put in front of a valid signature.
    const QString other = QString::fromLatin1(
        QStringLiteral("20270102093000002.swf")
            .toUtf8()
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // A token has three parts joined by dots: the item's name in Base64url, the end, and the
    // signature. Base64url has no dot, so the first dot ends the name, and everything from there
    // on is taken over unchanged.
    QTest::newRow("other item") << other + good.mid(good.indexOf(u'.')) << false;
    // The end moved later under the same signature.
    QStringList parts = good.split(u'.');
    // Only the number in the middle changes; name and signature stay as they were made.
    parts[1] = QString::number(parts[1].toLongLong() + 86400);
    QTest::newRow("longer") << parts.join(u'.') << false;
    // Same item, end and address, so the key is the only difference.
    QTest::newRow("other key") << ContentLinks(QByteArray(32, 'x'),
                                               QStringLiteral("http://127.0.0.1:9001"))
                                      .token(item, later)
                               << false;
    // Cutting at the last dot leaves the name and the end, two parts instead of three.
    QTest::newRow("no signature") << good.left(good.lastIndexOf(u'.')) << false;
    QTest::newRow("empty") << QString() << false;
}

void TestServerRender::contentLinks()
{
    QFETCH(QString, token);
    QFETCH(bool, accepted);
    // This is not the object that made the tokens. It knows only the key, so a token has to prove
    // itself without any list of links handed out.
    const ContentLinks links(QByteArray(32, 'k'), QStringLiteral("http://127.0.0.1:9001"));
    const std::optional<QString> item = links.itemOf(token);
    QCOMPARE(item.has_value(), accepted);
    // The refused rows stop here, since reading an empty optional is undefined behaviour.
    if (accepted) {
        QCOMPARE(*item, QStringLiteral("20270102093000001.swf"));
    }
}

void TestServerRender::hostOfHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("host");
    QTest::newRow("name and port") << QByteArray("school.example:8443") << "school.example";
    QTest::newRow("address") << QByteArray("192.168.1.5:8443") << "192.168.1.5";
    // The brackets keep the colons of an IPv6 address apart from the one before the port; they are
    // dropped from the result.
    QTest::newRow("v6") << QByteArray("[::1]:8443") << "::1";
    QTest::newRow("no port") << QByteArray("school.example") << "school.example";
    // Nothing that could change what a link says beyond its host.
    QTest::newRow("path") << QByteArray("evil.example/x:1") << QString();
    // In an address, what stands before the @ is a user name, so the host would be another than
    // the one at the start. The whole header is refused and not cut down to a part.
    QTest::newRow("user") << QByteArray("a@evil.example") << QString();
    // Refusal is an empty host, the same answer as for a header that is absent.
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestServerRender::hostOfHeader()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, host);
    QCOMPARE(ContentOrigin::hostOf(header), host);
}

// The routes over HTTP, on a library with a few real items.
void TestServerRender::serverAnswers()
{
    TestWorld world;
    const QString library = world.makeLibrary();
    // Items are stored in this folder and the server gets the same one as --attachments, so both
    // look in one place.
    const QString attachments = Shared().AttachmentFolder;
    struct Item
    {
        const char* file;
        const char* id;
    };
    // The ids are the names used in the addresses requested below, one item for each kind of
    // route: text, pages, html frame and Flash.
    const Item items[] = {
        {"text-chinese-gb18030.txt", "20270102093000001.txt"},
        {"pdf-word2016.pdf", "20270102093000002.pdf"},
        {"page-puredata-manual.htm", "20270102093000003.htm"},
        {"flash-jplayer.swf", "20270102093000004.swf"},
    };
    // A page from a Chinese Windows computer that names no charset.
    const QString gbPage =
        world.writeFile(QStringLiteral("pages/gb.htm"),
                        QByteArray(QStringEncoder("GB18030").encode(
                            QStringLiteral("<html><body><p>光的折射</p></body></html>"))));
    for (const Item& item : items) {
        QVERIFY(AddStoredItem(CurrentLibrary().database(), attachments,
                              realFile(QString::fromLatin1(item.file)),
                              QString::fromLatin1(item.id)));
    }

    QTemporaryDir state;
    // The first entry is the program's name, as in argv, and is not an option.
    const QStringList arguments = {QStringLiteral("kelvastra-server"),
                                   QStringLiteral("--library"),
                                   library,
                                   QStringLiteral("--attachments"),
                                   attachments,
                                   QStringLiteral("--listen"),
                                   QStringLiteral("127.0.0.1:0"),
                                   QStringLiteral("--insecure-http")};
    auto options = ServerOptions::fromCommandLine(arguments);
    QVERIFY2(options.ok(), qPrintable(options.error()));
    ServerOptions o = *options;
    // Set on the copy and not on the command line. A content port of 0 lets the system choose, as
    // --listen does for the main port.
    o.stateFolder = state.path();
    o.contentPort = 0;
    o.workers = 4;
    KelvastraServer server(o);
    // Routes are added before start(), so the first request already finds them.
    server.add(std::make_unique<AuthRoutes>());
    server.add(std::make_unique<RenderRoutes>());
    const Result<> started = server.start();
    QVERIFY2(started.ok(), qPrintable(started.error()));
    // The port was chosen by the system, so it can be asked for only once the server has started.
    const QString main = QStringLiteral("http://127.0.0.1:%1").arg(server.mainPort());
    const QString api = main + QStringLiteral("/api/items/");

    // Nothing without a session.
    QCOMPARE(get(api + QStringLiteral("20270102093000002.pdf/pages")).status, 401);
    // The cookie is still empty here, so these requests must stay ahead of the login.
    QCOMPARE(get(api + QStringLiteral("20270102093000003.htm/frame")).status, 401);
    QNetworkAccessManager network;
    // From here on every get() carries this cookie, including those to the content origin.
    session() = LogIn(network, main, QStringLiteral("admin"), QStringLiteral("secret"));
    QVERIFY(!session().isEmpty());

    // A GB18030 text comes out as UTF-8, the same text as the file's UTF-8 twin.
    const Answer text = get(api + QStringLiteral("20270102093000001.txt/text"));
    QCOMPARE(text.status, 200);
    QCOMPARE(text.header("Content-Type"), QByteArray("text/plain; charset=utf-8"));
    // Comparing with a second file, not with a literal, covers the whole text and not just a few
    // characters of it.
    QCOMPARE(QString::fromUtf8(text.body),
             QString::fromUtf8(readFile(realFile(QStringLiteral("text-chinese-utf8.txt")))));
    // The item exists but is no text, and is answered like one that does not exist.
    QCOMPARE(get(api + QStringLiteral("20270102093000002.pdf/text")).status, 404);

    const Answer pages = get(api + QStringLiteral("20270102093000002.pdf/pages"));
    QCOMPARE(pages.status, 200);
    QVERIFY(QJsonDocument::fromJson(pages.body).object().value(QStringLiteral("count")).toInt() >=
            1);
    const Answer page = get(api + QStringLiteral("20270102093000002.pdf/pages/1.jpg?w=640"));
    QCOMPARE(page.status, 200);
    QCOMPARE(page.header("Content-Type"), QByteArray("image/jpeg"));
    QVERIFY(showsSomething(QImage::fromData(page.body, "jpeg")));
    // The browser's kept copy is still good: nothing drawn or sent again.
    const QByteArray etag = page.header("ETag");
    // Without a tag the next request would not be conditional, and its status would say nothing
    // about the browser's copy.
    QVERIFY(!etag.isEmpty());
    // The widths 600 and 640 fall into one step and give the same picture, so the tag from 640
    // must match and only the headers come back.
    const Answer again = get(api + QStringLiteral("20270102093000002.pdf/pages/1.jpg?w=600"),
                             {{"If-None-Match", etag}});
    QCOMPARE(again.status, 304);
    QVERIFY(again.body.isEmpty());
    // 1280 is another picture, so the same tag must not match here and the whole JPEG is sent.
    QCOMPARE(get(api + QStringLiteral("20270102093000002.pdf/pages/1.jpg?w=1280"),
                 {{"If-None-Match", etag}})
                 .status,
             200);
    // The document has one page.
    QCOMPARE(get(api + QStringLiteral("20270102093000002.pdf/pages/2.jpg?w=640")).status, 404);
    // Page numbers start at 1, so 0 is an unknown page and not the first one.
    QCOMPARE(get(api + QStringLiteral("20270102093000002.pdf/pages/0.jpg")).status, 404);
    // A well-formed id that no item has.
    QCOMPARE(get(api + QStringLiteral("20270102093000009.pdf/pages")).status, 404);
    // %2F is an encoded slash: decoded, the id is a path that climbs out of its folder. It must be
    // answered as an unknown item.
    QCOMPARE(get(api + QStringLiteral("..%2Fprogram%2FData.mdb/pages")).status, 404);

    // The page of an html item on the content origin: sandboxed, no cookie either way.
    const Answer frame = get(api + QStringLiteral("20270102093000003.htm/frame"));
    QCOMPARE(frame.status, 200);
    const QString pageUrl =
        QJsonDocument::fromJson(frame.body).object().value(QStringLiteral("url")).toString();
    // The other port makes this another origin for the browser, so scripts of an item cannot reach
    // into the application's own pages.
    QVERIFY2(pageUrl.startsWith(QStringLiteral("http://127.0.0.1:%1/c/").arg(server.contentPort())),
             qPrintable(pageUrl));
    // The session's cookie goes along (cookies know no ports) and changes nothing.
    const Answer shown = get(pageUrl);
    QCOMPARE(shown.status, 200);
    QCOMPARE(shown.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    QVERIFY(shown.body.contains("<TITLE>Pd Manual 1</TITLE>"));
    // The semicolon matters: it ends the directive after allow-scripts, so a further permission
    // such as allow-same-origin would fail this check.
    QVERIFY(shown.header("Content-Security-Policy").startsWith("sandbox allow-scripts;"));
    QVERIFY(shown.header("Content-Security-Policy").contains("default-src 'none'"));
    QVERIFY(!shown.hasHeader("Set-Cookie"));
    // Framed by the main origin's pages only, under the name the browser used.
    const QByteArray mainOrigin =
        QStringLiteral("http://127.0.0.1:%1").arg(server.mainPort()).toUtf8();
    // endsWith also rules out a second origin listed after the main one.
    QVERIFY(shown.header("Content-Security-Policy").endsWith("frame-ancestors " + mainOrigin));
    // Stored while the server is running, so the server must find an item added after its start.
    QVERIFY(AddStoredItem(CurrentLibrary().database(), attachments, gbPage,
                          QStringLiteral("20270102093000005.htm")));
    const Answer gbFrame = get(api + QStringLiteral("20270102093000005.htm/frame"));
    const Answer gbShown =
        get(QJsonDocument::fromJson(gbFrame.body).object().value(QStringLiteral("url")).toString());
    QCOMPARE(gbShown.status, 200);
    // The file is in GB18030, so the text can be read as UTF-8 here only if it was converted on
    // the way.
    QVERIFY(QString::fromUtf8(gbShown.body).contains(QStringLiteral("<p>光的折射</p>")));
    // Another file under the same token, or the token of another item, is refused.
    QCOMPARE(get(pageUrl.left(pageUrl.lastIndexOf(u'/')) + QStringLiteral("/20270102093000001.txt"))
                 .status,
             403);

    const Answer flash = get(api + QStringLiteral("20270102093000004.swf/frame"));
    const QString playUrl =
        QJsonDocument::fromJson(flash.body).object().value(QStringLiteral("url")).toString();
    // A Flash item leads to a page that plays it and not to the file itself, which browsers no
    // longer show.
    QVERIFY2(playUrl.endsWith(QStringLiteral("/play")), qPrintable(playUrl));
    const Answer play = get(playUrl);
    QCOMPARE(play.status, 200);
    QVERIFY(play.header("Content-Security-Policy").startsWith("sandbox allow-scripts;"));
    // The play page loads its scripts as files, so its policy has no need to allow inline code.
    // The check for a bare script tag below belongs to this: inline code would not run under such
    // a policy.
    QVERIFY(!play.header("Content-Security-Policy").contains("'unsafe-inline' 'unsafe-eval'"));
    QVERIFY(play.body.contains("/ruffle/ruffle.js"));
    QVERIFY(!play.body.contains("<script>"));
    QVERIFY(!play.hasHeader("Set-Cookie"));
    QCOMPARE(play.header("X-Content-Type-Options"), QByteArray("nosniff"));
    QVERIFY(play.header("Content-Security-Policy").endsWith("frame-ancestors " + mainOrigin));
    const QString content = QStringLiteral("http://127.0.0.1:%1").arg(server.contentPort());
    // The page's own script is served from the same folder address as Ruffle.
    QCOMPARE(get(content + QStringLiteral("/ruffle/kelvastra-play.js")).status, 200);

    // Ruffle's WebAssembly as a browser compiles it.
    const QString ruffle = ContentOrigin::ruffleFolder();
    // Fails with a hint instead of skipping, so a machine without Ruffle is noticed.
    QVERIFY2(!ruffle.isEmpty(), "Ruffle is not installed: run scripts/install-deps.sh");
    // The module's name is looked up, not written down, because it can change with each build of
    // Ruffle.
    const QStringList wasm = QDir(ruffle).entryList({QStringLiteral("*.wasm")}, QDir::Files);
    QVERIFY(!wasm.isEmpty());
    const Answer module = get(content + QStringLiteral("/ruffle/") + wasm.first());
    QCOMPARE(module.status, 200);
    // Browsers compile a module while it is still loading only if it comes with exactly this type.
    QCOMPARE(module.header("Content-Type"), QByteArray("application/wasm"));
    QVERIFY(!module.hasHeader("Set-Cookie"));
    // Decoded, this path leaves Ruffle's folder, and it must be answered as not found.
    QCOMPARE(get(content + QStringLiteral("/ruffle/..%2F..%2Fpackage.json")).status, 404);
}

// A QGuiApplication, as the server runs: a vector picture with text needs its fonts.
QTEST_MAIN(TestServerRender)
#include "tst_server_render.moc"
