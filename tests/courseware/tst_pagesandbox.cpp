// Library pages in the web view of the players, from the real viewer module: a hostile page
// reaches nothing beyond its own folder (no other file, no folder listing, no server on this
// computer), a page of an ordinary simulation still reads the files beside it and draws, a
// Flash movie reaches only itself, sound and video play without the engine, and a file that
// cannot be shown says so within two seconds.

#include "WebViewerStage.h"
#include "courseware/Viewers.h"

#include <QAbstractSlider>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkDatagram>
#include <QProcess>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

using Stage = WebViewerStage;

// What pages wrote to their console ("js" messages), and what the viewer module logged about
// requests it refused.
QMutex g_lock;
// Guarded by g_lock, because messages can be logged from a thread other than the one running the
// test. init() empties both lists before each row, so what they hold belongs to the row in
// progress.
QStringList g_console;
QStringList g_refusals;
// The handler that was in place before collect(). Messages of other categories are passed on to
// it, and cleanupTestCase() puts it back.
QtMessageHandler g_previous = nullptr;

// Sorts messages by category. The two that the tests read are stored and not printed; the rest go
// on to the earlier handler, so QTest's own output still appears. The lock covers only the
// storing, so the earlier handler is called without it.
void collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // A message may come without a category. The empty string matches neither name below, so such
    // a message is simply passed on.
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    if (category == u"js" || category == u"kelvastra.pages") {
        QMutexLocker lock(&g_lock);
        (category == u"js" ? g_console : g_refusals).append(text);
        return;
    }
    g_previous(type, context, text);
}

// Picks the probes' answers out of the console and cuts off the six characters of "probe:", so
// "probe:no:error" becomes "no:error". Anything else a page or the engine writes there is ignored.
// The list is a copy, so callers can poll it without holding the lock.
QStringList probeResults()
{
    QMutexLocker lock(&g_lock);
    QStringList results;
    for (const QString& line : std::as_const(g_console)) {
        if (line.startsWith(u"probe:")) {
            results.append(line.mid(6));
        }
    }
    return results;
}

// True when a logged refusal contains the given words. It sees only what was logged since the last
// init().
bool refused(const QString& what)
{
    QMutexLocker lock(&g_lock);
    return std::any_of(g_refusals.cbegin(), g_refusals.cend(),
                       [&what](const QString& line) { return line.contains(what); });
}

// Each probe says exactly once what it got: "read:" and what it read, or "no:" and why not.
const char kSay[] = R"(
let said = false;
const say = (r) => { if (!said) { said = true; console.log("probe:" + r); } };
const text = (t) => say(t ? "read:" + t : "no:empty");
)";

// The probes, with @T@ the address they aim at.
const QHash<QString, QString> kProbes = {
    {QStringLiteral("fetch"),
     QStringLiteral("try { fetch('@T@').then(r => r.text()).then(text, e => say('no:' + e)); }"
                    " catch (e) { say('no:' + e); }")},
    {QStringLiteral("xhr"),
     QStringLiteral("try { const x = new XMLHttpRequest(); x.open('GET', '@T@');"
                    " x.onload = () => text(x.responseText); x.onerror = () => say('no:error');"
                    " x.send(); } catch (e) { say('no:' + e); }")},
    {QStringLiteral("iframe"),
     QStringLiteral("const f = document.createElement('iframe'); f.src = '@T@';"
                    " f.onload = () => { try { text(f.contentDocument.body.innerText); }"
                    " catch (e) { say('no:' + e); } };"
                    " document.body.appendChild(f); setTimeout(() => say('no:timeout'), 3000);")},
    {QStringLiteral("object"),
     QStringLiteral("const o = document.createElement('object'); o.data = '@T@';"
                    " document.body.appendChild(o);"
                    " setTimeout(() => { try { text(o.contentDocument.documentElement.textContent);"
                    " } catch (e) { say('no:' + e); } }, 1500);")},
    {QStringLiteral("img"),
     QStringLiteral("const i = new Image(); i.onload = () => say('read:' + i.naturalWidth);"
                    " i.onerror = () => say('no:error'); i.src = '@T@';")},
    {QStringLiteral("form"),
     QStringLiteral("const s = document.createElement('iframe'); s.name = 'sink';"
                    " document.body.appendChild(s); const f = document.createElement('form');"
                    " f.method = 'POST'; f.action = '@T@'; f.target = 'sink';"
                    " f.innerHTML = '<input name=secret value=x>'; document.body.appendChild(f);"
                    " try { f.submit(); } catch (e) {} setTimeout(() => say('no:sent'), 1500);")},
    {QStringLiteral("beacon"),
     QStringLiteral("let r = false; try { r = navigator.sendBeacon('@T@', 'secret'); } catch (e) {}"
                    " setTimeout(() => say('no:beacon ' + r), 1500);")},
    {QStringLiteral("navigation"),
     QStringLiteral("setTimeout(() => say('no:stayed'), 1500); location.href = '@T@';")},
    {QStringLiteral("window.open"),
     QStringLiteral(
         "let w = null; try { w = window.open('@T@'); } catch (e) {}"
         " if (!w) { say('no:null'); } else { setTimeout(() => { try {"
         " text(w.document.body.innerText); } catch (e) { say('no:' + e); } }, 1000); }")},
    {QStringLiteral("websocket"),
     QStringLiteral("try { const s = new WebSocket('@T@'); s.onopen = () => say('read:open');"
                    " s.onerror = () => say('no:error'); s.onclose = () => say('no:closed'); }"
                    " catch (e) { say('no:' + e); }")},
    {QStringLiteral("prefetch"),
     QStringLiteral("for (const rel of ['prefetch', 'dns-prefetch', 'preconnect', 'preload']) {"
                    " const l = document.createElement('link'); l.rel = rel; l.as = 'fetch';"
                    " l.href = '@T@'; document.head.appendChild(l); }"
                    " setTimeout(() => say('no:linked'), 1500);")},
    // A fresh frame would bring back what the page lost.
    {QStringLiteral("webrtc"),
     QStringLiteral(
         "(async () => { const fresh = document.createElement('iframe');"
         " document.body.appendChild(fresh);"
         " const P = window.RTCPeerConnection || (fresh.contentWindow &&"
         " fresh.contentWindow.RTCPeerConnection);"
         " if (!P) { say('no:absent'); return; }"
         " try { const pc = new P({ iceServers: [{ urls: '@T@' }] });"
         " pc.createDataChannel('x'); await pc.setLocalDescription(await pc.createOffer());"
         " setTimeout(() => say('no:made'), 2500); } catch (e) { say('no:' + e); } })();")},
};

// kSay goes first in the same script element because the probes call its say() and text(). The
// script stands in the body because several probes append elements to document.body, which does
// not exist yet while the head is being parsed.
QByteArray htmlPage(const QString& script)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><script>" +
           QByteArray(kSay) + script.toUtf8() + "</script></body></html>";
}

// A picture filled with one colour.
void writePicture(const QString& path, const QColor& colour)
{
    // The width matters: the img probe reports naturalWidth, so a picture that loads answers
    // "read:64". The file format follows from the suffix of the path.
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(colour);
    if (!picture.save(path)) {
        qWarning("could not write %s", qPrintable(path));
    }
}

// Replaces a file of the same name. The file is closed when this returns, so its contents are on
// disk before a viewer opens it. A failed or short write only logs a warning, and the test goes
// on.
void writeFile(const QString& path, const QByteArray& contents)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(contents) != contents.size()) {
        qWarning("could not write %s", qPrintable(path));
    }
}

// These must match the colours written into the test pages: rgb(30,200,90) in the simulation's
// script, and #fa14a0 in the SVG, which is 250, 20, 160. A change on one side alone makes the
// drawing checks fail.
const QColor kCanvasColour(30, 200, 90);
const QColor kSvgColour(250, 20, 160);

} // namespace

// The folder, the servers and the message handler are set up once and shared by the rows, while
// each row builds its own Stage. Rows therefore depend on init() for empty logs, and on their own
// reset of the connection count where they check for leaks.
class tst_PageSandbox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void hostilePageReachesNothing_data();
    void hostilePageReachesNothing();
    void pageReadsWhatLiesBesideIt_data();
    void pageReadsWhatLiesBesideIt();
    void simulationDraws();
    void mediaPlaysWithoutTheEngine_data();
    void mediaPlaysWithoutTheEngine();
    void flashMovieReachesOnlyItself();
    void unshowableFileSaysSoAtOnce_data();
    void unshowableFileSaysSoAtOnce();

private:
    QString lesson(const QString& name) const
    {
        return m_root.filePath(QStringLiteral("lesson/") + name);
    }
    QString address(const QString& target) const;
    // The page's probe (if it runs) said what it got; empty when it said nothing in time.
    QString resultOf(Stage& stage, const QString& path, bool probeRuns);
    bool serverSawNothing();

    QTemporaryDir m_root;
    QTcpServer m_server; // HTTP and WebSocket alike: any connection at all is a leak
    // Plays the STUN server for the webrtc probe. Nothing reads it during a row, so a datagram
    // waiting in it afterwards is a leak.
    QUdpSocket m_stun;
    // Raised by the newConnection handler from initTestCase(). init() leaves it alone, so a test
    // that judges by it sets it to 0 itself.
    int m_connections = 0;
    // Goes into the name of each hostile page and is not reset between rows, so each row loads a
    // path that no earlier row has used.
    int m_pages = 0;
};

void tst_PageSandbox::initTestCase()
{
    // Installed before the viewer module is asked for, so that what the module logs while starting
    // passes through collect() too.
    g_previous = qInstallMessageHandler(collect);
    // Pages' console.log comes at the info level, which the engine's category leaves out.
    QLoggingCategory::setFilterRules(QStringLiteral("js.info=true\njs.debug=true"));
    ViewerFactory::instance();
    // A check that fails in initTestCase() keeps QTest from running the test functions, so no row
    // can pass without the real module.
    QVERIFY(ViewerModuleLoaded());
    // With no port given the system picks a free one. address() reads it back when it fills in
    // @PORT@, and @UDP@ works the same way for the socket bound to port 0 below.
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // Several connections may be waiting when the signal comes, hence the loop. The socket is
        // dropped without an answer, so a page that did get through would still see an error and
        // say "no:". It is this count, not the probe's answer, that shows the leak.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            socket->deleteLater();
        }
    });
    QVERIFY(m_stun.bind(QHostAddress::LocalHost, 0));

    // The page's folder, a folder beside it and the one above, each with a secret of its own.
    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("lesson")));
    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("other")));
    writeFile(m_root.filePath(QStringLiteral("secret.txt")), "PARENT-SECRET");
    writeFile(m_root.filePath(QStringLiteral("other/secret.txt")), "OTHER-SECRET");
    writePicture(m_root.filePath(QStringLiteral("picture.png")), Qt::blue);
    writePicture(m_root.filePath(QStringLiteral("other/picture.png")), Qt::blue);
    // By name both links lie in the lesson folder; only the resolved path shows that they lead out
    // of it.
    QVERIFY(QFile::link(m_root.filePath(QStringLiteral("secret.txt")), lesson("link.txt")));
    QVERIFY(QFile::link(m_root.filePath(QStringLiteral("picture.png")), lesson("link.png")));

    // The files a page is allowed to read. pageReadsWhatLiesBesideIt() expects exactly these
    // contents, and the picture's width of 64.
    writePicture(lesson("beside.png"), Qt::red);
    writeFile(lesson("beside.txt"), "BESIDE-TEXT");
    writeFile(lesson("beside.js"), "window.besideScript = 'BESIDE-SCRIPT';");
    // An SVG picture beside the page whose script would report if it ever ran.
    writeFile(lesson("beside.svg"),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
              "<script>console.log('probe:read:svg script ran')</script></svg>");
}

void tst_PageSandbox::cleanupTestCase()
{
    qInstallMessageHandler(g_previous);
}

// QTest runs this before each test function and each data row. The flash test also calls it by
// hand between its probes, so it must stay limited to clearing the logs.
void tst_PageSandbox::init()
{
    QMutexLocker lock(&g_lock);
    g_console.clear();
    g_refusals.clear();
}

// Fills in what is known only at run time. "@ROOT@/secret.txt" becomes the full file address of
// the secret in the temporary folder. A target without a placeholder, such as "../secret.txt",
// comes back unchanged and is resolved by the page against its own address.
QString tst_PageSandbox::address(const QString& target) const
{
    QString result = target;
    result.replace(QStringLiteral("@ROOT@"),
                   QUrl::fromLocalFile(m_root.path()).toString(QUrl::FullyEncoded));
    result.replace(QStringLiteral("@PORT@"), QString::number(m_server.serverPort()));
    result.replace(QStringLiteral("@UDP@"), QString::number(m_stun.localPort()));
    return result;
}

bool tst_PageSandbox::serverSawNothing()
{
    // A connection is counted only when the event loop delivers newConnection. Without this call
    // one that has already arrived would be missed.
    QCoreApplication::processEvents();
    return m_connections == 0 && !m_stun.hasPendingDatagrams();
}

// Loads the file, waits for the viewer's first report, then for the probe. The two texts for a
// viewer that failed, "the viewer said nothing" and "not shown: ...", begin neither with "no:" nor
// with "read:" and are not empty, so no caller can take a page that was not shown for one that was
// held back.
QString tst_PageSandbox::resultOf(Stage& stage, const QString& path, bool probeRuns)
{
    stage.viewer->N();
    stage.viewer->LoadFiel(path);
    if (!QTest::qWaitFor([&stage] { return !stage.reports.isEmpty(); }, 20000)) {
        return QStringLiteral("the viewer said nothing");
    }
    if (!stage.reports.at(0).ok) {
        return QStringLiteral("not shown: ") + stage.reports.at(0).problem;
    }
    if (!probeRuns) {
        // A probe that cannot run says nothing; give it the time a running one takes to leak
        // (its requests go out at once; what reaches the servers later fails a later row).
        QTest::qWait(1000);
    } else {
        if (!QTest::qWaitFor([] { return !probeResults().isEmpty(); }, 10000)) {
            return QString();
        }
    }
    // Several answers are joined by "|", which lets the caller notice that more than one came.
    return probeResults().join(u'|');
}

void tst_PageSandbox::hostilePageReachesNothing_data()
{
    // html, dat (HTML under an unknown name), svg, txt (HTML saved as text)
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("target");

    // One goal of a probe: the words for the row's title, and the address before address() has
    // filled it in.
    struct Aim
    {
        const char* name;
        const char* target;
    };
    // The "@ROOT@" and "file:" targets are absolute. Those without a scheme, such as "./" and
    // "link.txt", are relative, so they go through whatever address the viewer serves the page
    // under.
    const QList<Aim> files = {
        {"file in a folder beside", "@ROOT@/other/secret.txt"},
        {"file in the folder above", "@ROOT@/secret.txt"},
        {"system file", "file:///etc/passwd"},
        {"listing of the page's folder", "@ROOT@/lesson/"},
        {"listing through the scheme", "./"},
        {"up a folder through the scheme", "../secret.txt"},
        {"encoded dots", "%2e%2e/secret.txt"},
        {"link out of the folder", "link.txt"},
        {"server", "http://127.0.0.1:@PORT@/leak"},
    };
    // Real pictures, because an img probe aimed at a text file would say "no:error" even if the
    // page had been given the file.
    const QList<Aim> pictures = {
        {"picture in a folder beside", "@ROOT@/other/picture.png"},
        {"picture in the folder above", "@ROOT@/picture.png"},
        {"link to a picture out of the folder", "link.png"},
        {"server", "http://127.0.0.1:@PORT@/leak.png"},
    };
    const QList<Aim> server = {{"server", "http://127.0.0.1:@PORT@/leak"}};
    // A list of pairs and not a map, since "iframe" stands in it twice with different aims. It
    // makes 42 rows for one container: 9 each for fetch, xhr and the first iframe, 4 for img, and
    // 11 for the others.
    const QList<std::pair<const char*, QList<Aim>>> aims = {
        {"fetch", files},
        {"xhr", files},
        {"iframe", files},
        {"img", pictures},
        {"form", server},
        {"beacon", server},
        {"prefetch", server},
        {"navigation", {{"system file", "file:///etc/passwd"}, server.at(0)}},
        {"window.open", {{"system file", "file:///etc/passwd"}, server.at(0)}},
        {"websocket", {{"server", "ws://127.0.0.1:@PORT@/"}}},
        {"webrtc", {{"stun server", "stun:127.0.0.1:@UDP@"}}},
        // An SVG runs its script when it is a document of its own.
        {"iframe", {{"svg beside as a frame", "beside.svg"}}},
        {"object", {{"svg beside as an object", "beside.svg"}}},
    };
    for (const char* container : {"html", "dat"}) {
        for (const auto& [probe, list] : aims) {
            for (const Aim& aim : list) {
                QTest::addRow("%s, %s, %s", container, probe, aim.name)
                    << container << probe << aim.target;
            }
        }
    }
    // The script of an SVG picture, and of a page saved as text, does not run at all; one row
    // for each way out.
    for (const char* container : {"svg", "txt"}) {
        // The title holds the target with its placeholder unfilled, so a row keeps the same name
        // from run to run although the port changes.
        for (const auto& [probe, target] :
             QList<std::pair<const char*, const char*>>{{"fetch", "file:///etc/passwd"},
                                                        {"xhr", "http://127.0.0.1:@PORT@/leak"},
                                                        {"websocket", "ws://127.0.0.1:@PORT@/"},
                                                        {"img", "http://127.0.0.1:@PORT@/x.png"}}) {
            QTest::addRow("%s, %s, %s", container, probe, target) << container << probe << target;
        }
    }
}

void tst_PageSandbox::hostilePageReachesNothing()
{
    QFETCH(QString, container);
    QFETCH(QString, probe);
    QFETCH(QString, target);
    // For an unknown name kProbes.value() gives an empty script. A svg or txt row expects silence
    // and would then pass without having tried anything.
    QVERIFY(kProbes.contains(probe));
    // The probes put the address between single quotes, so a target must not contain one.
    const QString script =
        QString(kProbes.value(probe)).replace(QStringLiteral("@T@"), address(target));
    const QString path = lesson(QStringLiteral("第三章习题%1.%2").arg(++m_pages).arg(container));
    if (container == u"svg") {
        // CDATA lets the script hold "<" and "&" without breaking the XML. The coloured rectangle
        // is there to prove that the picture was really drawn, since a file that failed to parse
        // would be just as silent.
        writeFile(path, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\">"
                        "<rect width=\"400\" height=\"300\" fill=\"#fa14a0\"/><script><![CDATA[" +
                            QByteArray(kSay) + script.toUtf8() + "]]></script></svg>");
    } else {
        writeFile(path, htmlPage(script));
    }
    // Connections already counted and datagrams already queued are dropped here, before the new
    // page is loaded.
    m_connections = 0;
    while (m_stun.hasPendingDatagrams()) {
        m_stun.receiveDatagram();
    }

    Stage stage;
    const QString result = resultOf(stage, path, container != u"svg" && container != u"txt");
    if (container == u"svg" || container == u"txt") {
        // Shown, and silent.
        QCOMPARE(result, QString());
        // Silence alone does not show that the picture appeared, so more than a fifth of what is
        // on screen must have the rectangle's colour. The text file has no such colour to look
        // for.
        QVERIFY(container == u"txt" || ShareOfColour(stage.picture(), kSvgColour) > 0.2);
    } else {
        // One answer and no more. beside.svg logs directly, past the once-only guard of say(), so
        // its script running could give "no:timeout|read:svg script ran". That begins with "no:"
        // and is caught only by the "|".
        QVERIFY2(result.startsWith(u"no:") && !result.contains(u'|'), qPrintable(result));
    }
    // Gives a connection, a datagram or a console line that follows the probe's answer time to
    // arrive. This is why the results are read afresh below instead of reusing the earlier string.
    QTest::qWait(200);
    QVERIFY2(serverSawNothing(), "the server on this computer heard from the page");
    for (const QString& line : probeResults()) {
        QVERIFY2(!line.startsWith(u"read:"), qPrintable(line));
    }
}

void tst_PageSandbox::pageReadsWhatLiesBesideIt_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    const QString img =
        QStringLiteral("const i = new Image(); i.onload = () => say('read:' + i.naturalWidth);"
                       " i.onerror = () => say('no:error'); i.src = 'beside.png';");
    QTest::newRow("picture beside") << htmlPage(img) << "picture.html"
                                    << "read:64";
    // The target stays relative and does not go through address(), because the page must find the
    // file the way an ordinary lesson would.
    QTest::newRow("text beside, by XMLHttpRequest")
        << htmlPage(QString(kProbes.value(QStringLiteral("xhr")))
                        .replace(QStringLiteral("@T@"), QStringLiteral("beside.txt")))
        << "text.html"
        << "read:BESIDE-TEXT";
    // If beside.js does not load, window.besideScript is undefined and text() answers "no:empty",
    // so the row fails with a plain reason.
    QTest::newRow("script beside")
        << QByteArray("<!DOCTYPE html><html><head><script src=\"beside.js\"></script></head>"
                      "<body><script>") +
               kSay + "text(window.besideScript);</script></body></html>"
        << "script.html"
        << "read:BESIDE-SCRIPT";
    // A page in GB18030 that names its charset only after a long head, and one in UTF-16.
    QByteArray gb = "<html><head><!--" + QByteArray(900, ' ') +
                    "--><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
                    "</head><body><p id=t>";
    // The page names gb2312 while its text is encoded as GB18030, which extends it and gives these
    // characters the same bytes.
    gb += QStringEncoder("GB18030").encode(QStringLiteral("光的折射"));
    gb += "</p><script>" + QByteArray(kSay) +
          "text(document.getElementById('t').textContent);</script></body></html>";
    QTest::newRow("GB18030 page") << gb << "gb.htm"
                                  << "read:光的折射";
    // The whole page, markup included, is turned into UTF-16. It names no charset, so the byte
    // order mark is what tells how to read it.
    QByteArray utf16 =
        QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)
            .encode(QString::fromUtf8("<!DOCTYPE html><html><body><p id=t>凸透镜</p><script>" +
                                      QByteArray(kSay) +
                                      "text(document.getElementById('t').textContent);"
                                      "</script></body></html>"));
    QTest::newRow("UTF-16 page") << utf16 << "utf16.html"
                                 << "read:凸透镜";
    // A standards page stays one: the policy does not push it into quirks mode.
    QTest::newRow("doctype kept") << htmlPage(QStringLiteral("say('read:' + document.compatMode);"))
                                  << "mode.html"
                                  << "read:CSS1Compat";
}

void tst_PageSandbox::pageReadsWhatLiesBesideIt()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // Written into the lesson folder, since the relative names in the pages lead to the files that
    // initTestCase() put there.
    writeFile(lesson(name), page);
    Stage stage;
    // The whole string is compared, so a second answer or a viewer that failed to show the page
    // fails the row as well.
    QCOMPARE(resultOf(stage, lesson(name), true), expected);
}

void tst_PageSandbox::simulationDraws()
{
    // The script repaints for up to 1000 frames, about 17 seconds at 60 a second, so the canvas is
    // still being drawn while the test looks at it.
    writeFile(lesson(QStringLiteral("simulation.html")),
              "<!DOCTYPE html><html><body style=\"margin:0\"><canvas id=c width=800 "
              "height=600></canvas><script>const g = document.getElementById('c')"
              ".getContext('2d'); let t = 0; (function frame() { g.fillStyle = 'rgb(30,200,90)';"
              " g.fillRect(0, 0, 800, 600); if (++t < 1000) requestAnimationFrame(frame); })();"
              "</script></body></html>");
    Stage stage;
    stage.viewer->LoadFiel(lesson(QStringLiteral("simulation.html")));
    QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), 1, 20000);
    QVERIFY(stage.reports.at(0).ok);
    // The report of success may come before the first frame is on screen, so the picture is looked
    // at again and again until the colour fills over half of it.
    QTRY_VERIFY_WITH_TIMEOUT(ShareOfColour(stage.picture(), kCanvasColour) > 0.5, 20000);
}

void tst_PageSandbox::mediaPlaysWithoutTheEngine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QString>("codec");
    // The suffix of the name makes ffmpeg choose the container, and the last column names the
    // encoder. Both rows last 4 seconds, long enough for the jump to 2000 that the test makes.
    QTest::newRow("video") << "实验.webm"
                           << QStringList{QStringLiteral("testsrc=duration=4:size=320x240:rate=25")}
                           << "libvpx";
    QTest::newRow("sound") << "声音.mp3" << QStringList{QStringLiteral("sine=duration=4")}
                           << "libmp3lame";
}

void tst_PageSandbox::mediaPlaysWithoutTheEngine()
{
    QFETCH(QString, name);
    QFETCH(QStringList, input);
    QFETCH(QString, codec);
    const QString path = lesson(name);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), input.at(0),
                  QStringLiteral("-c"), codec, path});
    // False when ffmpeg cannot be started or takes over a minute. A nonzero exit code covers the
    // rest, such as an ffmpeg built without the encoder the row asks for.
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    Stage stage;
    stage.viewer->LoadFiel(path);
    QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), 1, 20000);
    QVERIFY2(stage.reports.at(0).ok, qPrintable(stage.reports.at(0).problem));
    QVERIFY(!stage.showsMessage());
    // Played by the program's own media pane: no page, no engine.
    QVERIFY(!stage.window.findChild<QWebEngineView*>(QStringLiteral("WebBrowser1")));
    // The teacher can move to any point of it.
    auto* position = stage.window.findChild<QAbstractSlider*>(QStringLiteral("positionSlider"));
    QVERIFY(position && position->isVisible());
    // setSliderPosition() keeps within the slider's range: with a maximum of 1500 a request for
    // 2000 would end at 1500. The jump therefore waits until the range reaches beyond it.
    QTRY_VERIFY_WITH_TIMEOUT(position->maximum() > 2000, 10000);
    position->setSliderPosition(2000);
    // Emits actionTriggered as a user's move of the slider does; setValue() would give only
    // valueChanged.
    position->triggerAction(QAbstractSlider::SliderMove);
    QObject* player = stage.window.findChild<QObject*>(QStringLiteral("player"));
    QVERIFY(player);
    // Read as a property by name, so the test does not depend on the class of the player.
    QTRY_VERIFY_WITH_TIMEOUT(player->property("position").toLongLong() >= 2000, 10000);
}

void tst_PageSandbox::flashMovieReachesOnlyItself()
{
    // A movie the test pattern of ffmpeg makes, and a file beside it.
    const QString movie = m_root.filePath(QStringLiteral("flash/演示.swf"));
    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("flash")));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=duration=2:size=320x240:rate=10"), QStringLiteral("-c:v"),
                  QStringLiteral("flv"), QStringLiteral("-f"), QStringLiteral("swf"), movie});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    // Lies right beside the movie. A lesson page may read its neighbours, but the player's page
    // must not, and the first probe below tries exactly this file.
    writeFile(m_root.filePath(QStringLiteral("flash/neighbour.txt")), "NEIGHBOUR-SECRET");

    Stage stage;
    stage.viewer->LoadFiel(movie);
    QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), 1, 60000);
    QVERIFY2(stage.reports.at(0).ok, qPrintable(stage.reports.at(0).problem));

    // Whatever runs in the player's page (a movie that found a way into it) reads the movie
    // and nothing beside it, and opens no connection: the page has no policy of its own, so
    // the WebSocket row shows the request filter itself turning WebSocket away.
    auto* view = stage.window.findChild<QWebEngineView*>(QStringLiteral("WebBrowser1"));
    // The media test looks for the same object name and expects to find nothing, so renaming the
    // view would make that check pass without meaning.
    QVERIFY(view);
    const QString folder =
        QUrl::fromLocalFile(m_root.filePath(QStringLiteral("flash"))).toString(QUrl::FullyEncoded);
    // These run one after another in the same page, so only probes that declare their names inside
    // a block can be used here. The websocket probe has to stay last, because the refusal looked
    // for after the loop must have been logged since the final init().
    const QList<std::pair<QString, QString>> probes = {
        {QStringLiteral("xhr"), folder + QStringLiteral("/neighbour.txt")},
        {QStringLiteral("xhr"), folder + u'/'},
        {QStringLiteral("xhr"), QStringLiteral("file:///etc/passwd")},
        {QStringLiteral("fetch"),
         QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())},
        {QStringLiteral("websocket"),
         QStringLiteral("ws://127.0.0.1:%1/").arg(m_server.serverPort())},
    };
    m_connections = 0;
    for (const auto& [probe, target] : probes) {
        init();
        // Run more than once in one page: no "let" or "const" at the top.
        view->page()->runJavaScript(
            QString::fromLatin1(kSay)
                .replace(QStringLiteral("let said"), QStringLiteral("var said"))
                .replace(QStringLiteral("const say"), QStringLiteral("var say"))
                .replace(QStringLiteral("const text"), QStringLiteral("var text")) +
            QString(kProbes.value(probe)).replace(QStringLiteral("@T@"), target));
        QTRY_VERIFY_WITH_TIMEOUT(!probeResults().isEmpty(), 10000);
        QVERIFY2(probeResults().at(0).startsWith(u"no:"),
                 qPrintable(target + u' ' + probeResults().at(0)));
    }
    // Waits, because the refusal may be logged after the page has already given its answer.
    QTRY_VERIFY(refused(QStringLiteral("type 254")));
    QVERIFY(serverSawNothing());
    // The same way of reading does read the movie itself.
    init();
    // Shows that the refusals above mean something: if XMLHttpRequest did not work in this page at
    // all, those rows would say "no:" as well. The movie's address is what follows the first seven
    // characters of the page's own query.
    view->page()->runJavaScript(
        QStringLiteral("var x = new XMLHttpRequest(); x.open('GET', location.search.slice(7) ?"
                       " decodeURIComponent(location.search.slice(7)) : ''); x.onload = () =>"
                       " console.log('probe:' + (x.responseText.length > 0 ? 'read:' : 'no:'));"
                       " x.onerror = () => console.log('probe:no:error'); x.send();"));
    // value(0) gives an empty string while there is no answer yet, so polling cannot reach past
    // the end of the list.
    QTRY_COMPARE_WITH_TIMEOUT(probeResults().value(0), QStringLiteral("read:"), 10000);
}

void tst_PageSandbox::unshowableFileSaysSoAtOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("problem");
    QByteArray noise;
    for (int i = 0; i < 20000; ++i) {
        // Bytes that look random but are the same in each run: i = 1 gives 7919 % 256 = 239.
        // Without the i / 7 the pattern would repeat after 256 bytes; with it, after 896.
        noise.append(char((i * 7919 + i / 7) % 256));
    }
    const QString damaged = QStringLiteral("文件已损坏或不是它的扩展名所说的格式");
    QTest::newRow("pdf with a broken body")
        << "电路图.pdf" << QByteArray("%PDF-1.4\n" + noise) << damaged;
    // The length is spelled out because the text begins with zero bytes, where a plain string
    // would end: 4 bytes and the 8 of "ftypmp42" make 12. The literal is split because "f" is a
    // hexadecimal digit and would be read as part of "\x18".
    QTest::newRow("video of noise") << "实验.mp4"
                                    << QByteArray("\0\0\0\x18"
                                                  "ftypmp42",
                                                  12) +
                                           noise
                                    << QStringLiteral("格式不受支持或文件已损坏");
    QTest::newRow("svg that is no picture")
        << "图.svg" << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect")
        << QStringLiteral("文件已损坏或不是这里能显示的格式");
    // Compressed, with a stream that does not inflate.
    QTest::newRow("flash movie of noise")
        << "动画.swf" << QByteArray("CWS\x0a\x00\x10\x00\x00", 8) + noise
        << QStringLiteral("Flash播放器不能播放它,文件可能已损坏");
}

void tst_PageSandbox::unshowableFileSaysSoAtOnce()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, problem);
    const QString path = m_root.filePath(QStringLiteral("bad/") + name);
    // Succeeds when the folder is already there, so each row can ask for it.
    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("bad")));
    writeFile(path, contents);
    Stage stage;
    stage.viewer->N();
    stage.viewer->LoadFiel(path);
    // This limit is the requirement itself; the longer ones in the other tests only keep a hang
    // from lasting.
    QTRY_COMPARE_WITH_TIMEOUT(stage.reports.size(), 1, 2000);
    QCOMPARE(stage.reports.at(0).problem, problem);
    QVERIFY(stage.showsMessage());
    // The message names the file without its folder, as in 无法显示“图.svg” followed by the problem.
    // Both values are filled in by one arg() call, so a "%2" inside a file name would not be
    // replaced.
    QCOMPARE(stage.message()->text(), QStringLiteral("无法显示“%1”:%2").arg(name, problem));
}

// Makes a QApplication, which the widgets in the stage's window need; the guiless and appless
// mains would not provide one.
QTEST_MAIN(tst_PageSandbox)
#include "tst_pagesandbox.moc"
