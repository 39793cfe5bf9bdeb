/*
 * Tests logins, sessions, user management and the usage log over real HTTP against a server in the
 * test's own process. Each test that needs a server builds a ServedLibrary, which fills a new
 * database and starts the server, and talks to it through Browser objects that keep the cookie and
 * token of their last successful login. Tests about time set the fake platform's clock by hand
 * instead of waiting, and set it before the request that is to record it. Since every test has its
 * own library, they share no state and need no order.
 */
#include "core/PasswordHash.h"
#include "server/AuthRoutes.h"
#include "server/AuthTexts.h"
#include "server/KelvastraServer.h"
#include "server/ServerOptions.h"
#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"
#include "support/ServerTestLibrary.h"
#include "support/TestWorld.h"
#include "users/LoginCheck.h"
#include "users/SuperAdminRule.h"
#include "users/UserTexts.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// The browser's own cookie handling stays out: every test says which cookie it sends.
class NoCookies final : public QNetworkCookieJar
{
public:
    // With nothing returned here, the manager adds no Cookie header of its own to the one a test
    // sets.
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The parts of an HTTP answer the tests compare. Without any HTTP answer, as after a timeout,
// status is 0; a body that is not a JSON object leaves json empty, and error() is then an empty
// string, as it is for a success.
struct Answer
{
    int status = 0;
    QJsonObject json;
    QList<QByteArray> setCookies;
    QString error() const { return json.value(QStringLiteral("error")).toString(); }
};

// A browser on the loopback: its own connections, and the session it logged into.
class Browser
{
public:
    explicit Browser(quint16 port) : m_base(QStringLiteral("http://127.0.0.1:%1").arg(port))
    {
        // The manager takes ownership of the jar.
        m_net.setCookieJar(new NoCookies);
    }

    QByteArray origin() const { return m_base.toLatin1(); }
    // Before a login the value is empty, so the server gets a cookie that names no session.
    QByteArray cookie() const { return "kv_session=" + m_session; }

    // What our own page sends with a change: the cookie, the token, the page's origin.
    Headers own() const
    {
        // The order matters: forgedChangesRefused takes the token from position 2 of this list.
        return {{"Origin", origin()}, {"Cookie", cookie()}, {"X-CSRF-Token", m_csrf}};
    }

    // Starts a request and returns without waiting, so that several can be under way at once. GET
    // and DELETE go out without the body, which lets a table of routes pass the same one to each
    // method. The caller hands the reply to wait(), which also disposes of it.
    QNetworkReply* send(const QByteArray& method, const QString& path, const QJsonObject& body,
                        const Headers& headers)
    {
        QNetworkRequest request(QUrl(m_base + path));
        // A redirect is not followed, so a test sees its status instead of the target's.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        for (const auto& [name, value] : headers) {
            request.setRawHeader(name, value);
        }
        QByteArray data;
        if (method != "GET" && method != "DELETE") {
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            data = QJsonDocument(body).toJson(QJsonDocument::Compact);
        }
        return m_net.sendCustomRequest(request, method, data);
    }

    static Answer wait(QNetworkReply* reply)
    {
        // finished is not emitted again for a reply that is already done, and waiting for it would
        // last until the timer. The timer ends the loop after 30 seconds, and read() then reports
        // status 0.
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(30000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return read(reply);
    }

    static Answer read(QNetworkReply* reply)
    {
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.json = QJsonDocument::fromJson(reply->readAll()).object();
        for (const auto& [name, value] : reply->rawHeaderPairs()) {
            if (name.compare("set-cookie", Qt::CaseInsensitive) == 0) {
                // Qt joins repeated Set-Cookie headers into one value with newlines between them,
                // so each cookie becomes an entry of its own.
                a.setCookies += value.split('\n');
            }
        }
        // The reply is deleted once control returns to the event loop, so it must not be read a
        // second time.
        reply->deleteLater();
        return a;
    }

    Answer call(const QByteArray& method, const QString& path, const QJsonObject& body,
                const Headers& headers)
    {
        return wait(send(method, path, body, headers));
    }
    // A change or a look from our own page, in the session.
    Answer call(const QByteArray& method, const QString& path, const QJsonObject& body = {})
    {
        return call(method, path, body, own());
    }

    // Sends the page's origin but neither cookie nor token, since a login comes before there is a
    // session. It does not wait, which the flood test needs.
    QNetworkReply* sendLogin(const QString& name, const QString& password)
    {
        return send("POST", QStringLiteral("/api/login"),
                    {{QStringLiteral("name"), name}, {QStringLiteral("password"), password}},
                    {{"Origin", origin()}});
    }
    // Logs in; the session is kept when it succeeds.
    Answer login(const QString& name, const QString& password)
    {
        const Answer a = wait(sendLogin(name, password));
        // A refused login leaves the earlier session in place, so a browser can go on with it
        // afterwards.
        if (a.status == 200) {
            for (const QByteArray& c : a.setCookies) {
                if (c.startsWith("kv_session=")) {
                    // "kv_session=" has 11 characters. In "kv_session=abc; Path=/" the semicolon
                    // is at 14, so 14 - 11 = 3 characters, "abc", are taken.
                    m_session = c.mid(11, c.indexOf(';') - 11);
                }
            }
            m_csrf = a.json.value(QStringLiteral("csrf")).toString().toLatin1();
        }
        return a;
    }

private:
    QString m_base;
    QNetworkAccessManager m_net;
    QByteArray m_session;
    QByteArray m_csrf;
};

// The library of one test served in-process over plain HTTP on the loopback, with a teacher
// and a student beside the super administrator admin/secret.
class ServedLibrary
{
public:
    // Adds the users while no server is running yet, then starts it and asks for its port, which
    // is known only after the start. The passwords are the name with "-pw", and the level also
    // serves as the UserID: wang has 2 and xiao 3.
    ServedLibrary()
    {
        m_address = m_world.makeLibrary();
        DatabaseConnection db(m_address);
        for (const auto& [name, level] :
             {std::pair<QString, int>{QStringLiteral("wang"), 2}, {QStringLiteral("xiao"), 3}}) {
            db.Execute(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserLevel, UserID) "
                                      "VALUES (?, ?, ?, ?)"),
                       {name, HashPassword(name + QStringLiteral("-pw")), level, level});
        }
        m_server = std::make_unique<KelvastraServer>(LibraryServerOptions(
            m_address, Shared().AttachmentFolder, m_world.path(QStringLiteral("state")), 2));
        auto routes = std::make_unique<AuthRoutes>();
        // The pointer is taken before the move, because the server owns the routes from then on.
        m_routes = routes.get();
        m_server->add(std::move(routes));
        const Result<> started = m_server->start();
        QVERIFY2(started.ok(), qPrintable(started.error()));
        m_port = m_server->mainPort();
    }

    TestWorld& world() { return m_world; }
    QString address() const { return m_address; }
    // Destroys the server together with its routes, so routes() must not be used afterwards.
    void stop() { m_server.reset(); }
    quint16 port() const { return m_port; }
    AuthRoutes& routes() { return *m_routes; }
    // The usage rows as a super administrator reads them.
    QJsonArray usageRows()
    {
        // Each call logs in anew and leaves that session open. Rows are written when a session
        // ends, so reading the log adds none to what is read.
        Browser admin(m_port);
        admin.login(QStringLiteral("admin"), QStringLiteral("secret"));
        return admin.call("GET", QStringLiteral("/api/usage-log")).json.value("rows").toArray();
    }

private:
    // Declared before the server, so it is destroyed after it and the library's files outlast the
    // server that uses them.
    TestWorld m_world;
    QString m_address;
    std::unique_ptr<KelvastraServer> m_server;
    AuthRoutes* m_routes = nullptr;
    quint16 m_port = 0;
};

QStringList userNames(Browser& admin)
{
    QStringList names;
    // Needs the session of a super administrator; a refused request gives an empty list, which no
    // expected list in these tests equals.
    const Answer a = admin.call("GET", QStringLiteral("/api/users"));
    for (const QJsonValue& u : a.json.value(QStringLiteral("users")).toArray()) {
        names << u.toObject().value(QStringLiteral("name")).toString();
    }
    return names;
}

// Clients that each send the request and leave at once, long before its answer can be there.
void sendAndLeave(quint16 port, const QByteArray& request, int clients)
{
    // The waits of QTcpSocket block without running this thread's event loop, so nothing that
    // depends on that loop can handle the request before the socket is closed.
    for (int i = 0; i < clients; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        QVERIFY(socket.waitForConnected(5000));
        socket.write(request);
        QVERIFY(socket.waitForBytesWritten(5000));
        socket.disconnectFromHost();
    }
}

} // namespace

class tst_ServerAuth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loginAnswers_data();
    void loginAnswers();
    void forgedChangesRefused_data();
    void forgedChangesRefused();
    void sessionReplayedAfterLogoutRefused();
    void loginFloodThrottledWhileOthersAnswer();
    void expiredSessionWritesItsUsageRow();
    void stoppingServerWritesTheOpenSessionsRows();
    void teacherAndStudentRefusedTheUserRoutes_data();
    void teacherAndStudentRefusedTheUserRoutes();
    void newUsersFollowTheUserWindowsRules_data();
    void newUsersFollowTheUserWindowsRules();
    void lastSuperAdminKept();
    void passwordChangeAndDeletionLogTheUserOut();
    void clientsLeavingBeforeTheirAnswerLeaveTheServerWhole_data();
    void clientsLeavingBeforeTheirAnswerLeaveTheServerWhole();
};

// A wrong password, an unknown name and an empty password expect the same status and text, so the
// answer does not tell which names exist. Each row has a new server, so no earlier failures count.
// The level in the refused rows is not compared.
void tst_ServerAuth::loginAnswers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("error");
    QTest::newRow("right") << "admin"
                           << "secret" << 200 << 1 << "";
    QTest::newRow("name in other letter case") << "WANG"
                                               << "wang-pw" << 200 << 2 << "";
    QTest::newRow("wrong password") << "admin"
                                    << "Secret" << 401 << 0 << WrongLoginMessage(9);
    QTest::newRow("unknown name") << "nobody"
                                  << "secret" << 401 << 0 << WrongLoginMessage(9);
    QTest::newRow("empty password") << "xiao"
                                    << "" << 401 << 0 << WrongLoginMessage(9);
}

void tst_ServerAuth::loginAnswers()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(int, level);
    QFETCH(QString, error);
    ServedLibrary library;
    Browser browser(library.port());
    const Answer a = browser.login(name, password);
    QCOMPARE(a.status, status);
    QCOMPARE(a.error(), error);
    // A refusal must set no cookie, and the browser, which still has no session, is unknown to the
    // session route.
    if (status != 200) {
        QVERIFY(a.setCookies.isEmpty());
        QCOMPARE(browser.call("GET", QStringLiteral("/api/session")).status, 401);
        return;
    }
    const QJsonObject user = a.json.value(QStringLiteral("user")).toObject();
    // The name comes back as it was typed: the row that logs in as WANG expects WANG, although the
    // library holds wang.
    QCOMPARE(user.value(QStringLiteral("name")).toString(), name);
    QCOMPARE(user.value(QStringLiteral("level")).toInt(), level);
    const QString csrf = a.json.value(QStringLiteral("csrf")).toString();
    QVERIFY(csrf.size() >= 43);

    QCOMPARE(a.setCookies.size(), 1);
    QList<QByteArray> attributes = a.setCookies.first().split(';');
    const QByteArray pair = attributes.takeFirst();
    QVERIFY(pair.startsWith("kv_session="));
    // The 11 characters of the name and its equals sign, and at least 43 of the session's value.
    QVERIFY(pair.size() >= 11 + 43);
    // The token is handed to the page's script, while the cookie is HttpOnly. If one contained the
    // other, the script could read the session.
    QVERIFY(!pair.contains(csrf.toLatin1()));
    // Lower case and sorting make the comparison independent of how the server writes and orders
    // the attributes. Comparing the whole list also fails on an additional one.
    QStringList seen;
    for (const QByteArray& attr : attributes) {
        seen << QString::fromLatin1(attr.trimmed()).toLower();
    }
    seen.sort();
    // Plain HTTP on the loopback: no Secure, which the browser would keep from being sent.
    QCOMPARE(seen, (QStringList{QStringLiteral("httponly"), QStringLiteral("max-age=43200"),
                                QStringLiteral("path=/"), QStringLiteral("samesite=strict")}));

    const Answer session = browser.call("GET", QStringLiteral("/api/session"));
    QCOMPARE(session.status, 200);
    // The session route repeats the user and the same token, so a page loaded again can go on
    // making changes without a new login.
    QCOMPARE(session.json.value(QStringLiteral("user")).toObject(), user);
    QCOMPARE(session.json.value(QStringLiteral("csrf")).toString(), csrf);
}

void tst_ServerAuth::forgedChangesRefused_data()
{
    QTest::addColumn<bool>("cookie");
    QTest::addColumn<QByteArray>("token");  // "own": the session's
    QTest::addColumn<QByteArray>("origin"); // "own": the page's; empty: none sent
    QTest::addColumn<QByteArray>("referer");
    QTest::addColumn<int>("status");
    QTest::newRow("own page") << true << QByteArray("own") << QByteArray("own") << QByteArray()
                              << 200;
    // Without an Origin header the Referer can name the page; the row "token, no page named" shows
    // that a request with neither is refused.
    QTest::newRow("own page named only by its referer")
        << true << QByteArray("own") << QByteArray() << QByteArray("own") << 200;
    QTest::newRow("no token") << true << QByteArray() << QByteArray("own") << QByteArray() << 403;
    QTest::newRow("another token")
        << true << QByteArray("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA") << QByteArray("own")
        << QByteArray() << 403;
    QTest::newRow("token, foreign origin")
        << true << QByteArray("own") << QByteArray("http://evil.example") << QByteArray() << 403;
    QTest::newRow("token, origin null")
        << true << QByteArray("own") << QByteArray("null") << QByteArray() << 403;
    QTest::newRow("token, no page named")
        << true << QByteArray("own") << QByteArray() << QByteArray() << 403;
    QTest::newRow("token, foreign referer")
        << true << QByteArray("own") << QByteArray() << QByteArray("http://evil.example/") << 403;
    // This expects 401 rather than 403: without a session the token counts for nothing.
    QTest::newRow("token without the cookie")
        << false << QByteArray("own") << QByteArray("own") << QByteArray() << 401;
}

void tst_ServerAuth::forgedChangesRefused()
{
    QFETCH(bool, cookie);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, referer);
    QFETCH(int, status);
    ServedLibrary library;
    Browser admin(library.port());
    QCOMPARE(admin.login(QStringLiteral("admin"), QStringLiteral("secret")).status, 200);

    Headers headers;
    // The headers are put together one by one instead of using own() as a whole, so that each row
    // can leave out or replace a single one.
    const Headers own = admin.own();
    if (cookie) {
        headers.append({"Cookie", admin.cookie()});
    }
    if (!token.isEmpty()) {
        headers.append({"X-CSRF-Token", token == "own" ? own.at(2).second : token});
    }
    if (!origin.isEmpty()) {
        headers.append({"Origin", origin == "own" ? admin.origin() : origin});
    }
    if (!referer.isEmpty()) {
        // The own referer carries a path, as a browser sends it, so the server has to compare its
        // origin part and not the whole text.
        headers.append({"Referer", referer == "own" ? admin.origin() + "/app/" : referer});
    }
    const Answer a = admin.call("POST", QStringLiteral("/api/users"),
                                {{QStringLiteral("name"), QStringLiteral("mallory")},
                                 {QStringLiteral("password"), QStringLiteral("x")},
                                 {QStringLiteral("level"), 1}},
                                headers);
    QCOMPARE(a.status, status);
    // The status alone would not show that a refused request wrote nothing, so the list of users
    // is read as well. It is read with the same session, which a refused request must leave
    // usable.
    QCOMPARE(userNames(admin).contains(QStringLiteral("mallory")), status == 200);
    if (status == 403) {
        QCOMPARE(a.error(), kForeignRequest);
    }
}

void tst_ServerAuth::sessionReplayedAfterLogoutRefused()
{
    ServedLibrary library;
    // Set before the login, because the session takes its start from this clock.
    library.world().platform.clock = QDateTime(QDate(2026, 9, 1), QTime(8, 0));
    Browser teacher(library.port());
    QCOMPARE(teacher.login(QStringLiteral("wang"), QStringLiteral("wang-pw")).status, 200);
    // A copy of cookie and token, made while the session is still alive.
    const Headers stolen = teacher.own();
    library.world().platform.clock = QDateTime(QDate(2026, 9, 1), QTime(8, 45));
    const Answer out = teacher.call("POST", QStringLiteral("/api/logout"));
    QCOMPARE(out.status, 200);
    QCOMPARE(out.setCookies.size(), 1);
    // An empty value and Max-Age=0 make a browser drop the cookie.
    QVERIFY(out.setCookies.first().startsWith("kv_session=;"));
    QVERIFY(out.setCookies.first().contains("Max-Age=0"));

    // The cookie and token copied before the logout are worth nothing after it.
    Browser thief(library.port());
    QCOMPARE(thief.call("GET", QStringLiteral("/api/session"), {}, stolen).status, 401);
    QCOMPARE(thief
                 .call("PUT", QStringLiteral("/api/users/wang/password"),
                       {{QStringLiteral("password"), QStringLiteral("mine")}}, stolen)
                 .status,
             401);
    // A second logout with the dead session is refused too, and so adds no second row to the log
    // checked below.
    QCOMPARE(thief.call("POST", QStringLiteral("/api/logout"), {}, stolen).status, 401);

    const QJsonArray rows = library.usageRows();
    QCOMPARE(rows.size(), 1);
    const QJsonObject row = rows.first().toObject();
    QCOMPARE(row.value(QStringLiteral("user")).toString(), QStringLiteral("wang"));
    QCOMPARE(row.value(QStringLiteral("login")).toString(), QStringLiteral("2026-09-01 08:00:00"));
    QCOMPARE(row.value(QStringLiteral("leave")).toString(), QStringLiteral("2026-09-01 08:45:00"));
    // From 08:00 to 08:45.
    QCOMPARE(row.value(QStringLiteral("minutes")).toInt(), 45);
}

void tst_ServerAuth::loginFloodThrottledWhileOthersAnswer()
{
    ServedLibrary library;
    Browser student(library.port());
    QCOMPARE(student.login(QStringLiteral("xiao"), QStringLiteral("xiao-pw")).status, 200);

    // A guesser sends many wrong logins at once; the student goes on working meanwhile.
    Browser guesser(library.port());
    QList<QNetworkReply*> guesses;
    // The replies are only collected, not waited for, so that all 16 logins are on their way
    // before the student asks.
    for (int i = 0; i < 16; ++i) {
        guesses << guesser.sendLogin(QStringLiteral("admin"), QStringLiteral("guess%1").arg(i));
    }
    const Answer meanwhile = student.call("GET", QStringLiteral("/api/session"));
    QCOMPARE(meanwhile.status, 200);
    // If each guess were already answered by now, the student's request would have stood in line
    // behind the whole flood. One unfinished guess is enough to show that it did not.
    int unfinished = 0;
    for (QNetworkReply* r : guesses) {
        unfinished += r->isFinished() ? 0 : 1;
    }
    QVERIFY2(unfinished > 0, "the other route waited for the whole flood");

    QMap<int, int> statuses;
    for (QNetworkReply* r : guesses) {
        // Which guess gets which answer depends on the order in which they are worked off, so only
        // the numbers of each status are compared.
        ++statuses[Browser::wait(r).status];
    }
    // The failure that reaches the limit is itself answered with 429. With a limit of 10, for
    // example, 9 guesses would get 401 and the other 7 would get 429. The two numbers add up to
    // 16, so no guess ends with another status.
    QCOMPARE(statuses.value(401), LoginThrottle::kMaxFailures - 1);
    QCOMPARE(statuses.value(429), 16 - (LoginThrottle::kMaxFailures - 1));

    // Even the right password waits now, from that address; after the wait it is taken.
    const Answer refused = guesser.login(QStringLiteral("admin"), QStringLiteral("secret"));
    QCOMPARE(refused.status, 429);
    QCOMPARE(refused.error(), kLoginThrottled);
    // The clock moves by exactly the length of the refusal, so the login must be accepted at that
    // moment and not just after it.
    library.world().platform.clock =
        library.world().platform.clock.addSecs(LoginThrottle::kRefusalSeconds);
    QCOMPARE(guesser.login(QStringLiteral("admin"), QStringLiteral("secret")).status, 200);
}

void tst_ServerAuth::expiredSessionWritesItsUsageRow()
{
    ServedLibrary library;
    FakePlatform& platform = library.world().platform;
    const QDateTime start(QDate(2026, 9, 1), QTime(8, 0, 30));
    platform.clock = start;
    Browser teacher(library.port());
    QCOMPARE(teacher.login(QStringLiteral("wang"), QStringLiteral("wang-pw")).status, 200);
    // This request at 08:25:30 renews the session, and the idle time counts from here.
    platform.clock = start.addSecs(25 * 60);
    QCOMPARE(teacher.call("GET", QStringLiteral("/api/session")).status, 200);

    // Exactly kIdleSeconds after the last request the session must have ended; the limit itself
    // already counts as expired.
    platform.clock = start.addSecs(25 * 60 + SessionStore::kIdleSeconds);
    QCOMPARE(teacher.call("GET", QStringLiteral("/api/session")).status, 401);
    // The row is written in the background, so the test waits for it before reading the log.
    library.routes().endExpiredSessions().waitForFinished();

    const QJsonArray rows = library.usageRows();
    QCOMPARE(rows.size(), 1);
    const QJsonObject row = rows.first().toObject();
    QCOMPARE(row.value(QStringLiteral("user")).toString(), QStringLiteral("wang"));
    QCOMPARE(row.value(QStringLiteral("login")).toString(), QStringLiteral("2026-09-01 08:00:30"));
    // It ended at its last request, not when it was found to have run out.
    QCOMPARE(row.value(QStringLiteral("leave")).toString(), QStringLiteral("2026-09-01 08:25:30"));
    QCOMPARE(row.value(QStringLiteral("minutes")).toInt(), 25);
}

// Ends the server with two sessions open and reads their rows from the database itself, since
// there is no server left to ask.
void tst_ServerAuth::stoppingServerWritesTheOpenSessionsRows()
{
    ServedLibrary library;
    FakePlatform& platform = library.world().platform;
    const QDateTime start(QDate(2026, 9, 1), QTime(10, 0));
    platform.clock = start;
    Browser teacher(library.port());
    Browser student(library.port());
    QCOMPARE(teacher.login(QStringLiteral("wang"), QStringLiteral("wang-pw")).status, 200);
    QCOMPARE(student.login(QStringLiteral("xiao"), QStringLiteral("xiao-pw")).status, 200);
    platform.clock = start.addSecs(40 * 60);
    QCOMPARE(student.call("GET", QStringLiteral("/api/session")).status, 200);
    platform.clock = start.addSecs(50 * 60);
    // stop() returns when the server is destroyed, and the rows of the open sessions must be in
    // the database by then.
    library.stop();

    DatabaseConnection db(library.address());
    QMap<QString, int> minutes;
    QVERIFY(db.ReadRows(QStringLiteral("SELECT \"用户名\", \"使用分钟\" FROM \"使用时间\""), {},
                        [&minutes](const QSqlQuery& q) {
                            minutes.insert(q.value(0).toString(), q.value(1).toInt());
                        }));
    // Time runs to the last request, not to the stop at 10:50. The teacher sent nothing after the
    // login at 10:00 and gets 0 minutes; the student asked once more at 10:40 and gets 40.
    QCOMPARE(minutes,
             (QMap<QString, int>{{QStringLiteral("wang"), 0}, {QStringLiteral("xiao"), 40}}));
}

void tst_ServerAuth::teacherAndStudentRefusedTheUserRoutes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    const QList<std::tuple<const char*, QByteArray, QString>> routes = {
        {"list users", "GET", QStringLiteral("/api/users")},
        {"add a user", "POST", QStringLiteral("/api/users")},
        {"another's password", "PUT", QStringLiteral("/api/users/admin/password")},
        {"delete a user", "DELETE", QStringLiteral("/api/users/admin")},
        {"read the usage log", "GET", QStringLiteral("/api/usage-log")},
        {"clear the usage log", "DELETE", QStringLiteral("/api/usage-log")},
    };
    // Two users and six routes give twelve rows, named like "wang: list users".
    for (const QString& name : {QStringLiteral("wang"), QStringLiteral("xiao")}) {
        for (const auto& [what, method, path] : routes) {
            QTest::addRow("%s: %s", qPrintable(name), what) << name << method << path;
        }
    }
}

void tst_ServerAuth::teacherAndStudentRefusedTheUserRoutes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    ServedLibrary library;
    Browser user(library.port());
    QCOMPARE(user.login(name, name + QStringLiteral("-pw")).status, 200);
    // The first session ends here and writes its row. The second stays open during the attempt, so
    // the log must still hold exactly one row at the end.
    user.call("POST", QStringLiteral("/api/logout")); // one usage row to keep
    QCOMPARE(user.login(name, name + QStringLiteral("-pw")).status, 200);

    // The body belongs to adding a user; for the other routes it is either not sent or holds a
    // password that must not be taken over.
    const Answer a = user.call(method, path,
                               {{QStringLiteral("name"), QStringLiteral("mallory")},
                                {QStringLiteral("password"), QStringLiteral("x")},
                                {QStringLiteral("level"), 1}});
    QCOMPARE(a.status, 403);
    QCOMPARE(a.error(), kSuperAdminOnly);
    Browser nobody(library.port());
    // Without a session the answer is 401, not 403: the server first asks who it is and then what
    // that user may do.
    QCOMPARE(nobody.call(method, path, {}, {{"Origin", nobody.origin()}}).status, 401);

    // Nothing changed: the old password still works, everybody is still there, the log kept.
    Browser admin(library.port());
    // This login would fail if the refused change of admin's password had been carried out.
    QCOMPARE(admin.login(QStringLiteral("admin"), QStringLiteral("secret")).status, 200);
    QCOMPARE(userNames(admin), (QStringList{QStringLiteral("admin"), QStringLiteral("wang"),
                                            QStringLiteral("xiao")}));
    QCOMPARE(library.usageRows().size(), 1);
}

void tst_ServerAuth::newUsersFollowTheUserWindowsRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    // A JSON value rather than an int, so that a row can also give a fraction or the level's name
    // as text.
    QTest::addColumn<QJsonValue>("level");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("teacher") << "李老师"
                             << "lao-shi" << QJsonValue(2) << 200 << "";
    QTest::newRow("super administrator by the level's name")
        << "boss"
        << "b0ss" << QJsonValue(QStringLiteral("超级管理员")) << 200 << "";
    QTest::newRow("no name") << ""
                             << "pw" << QJsonValue(3) << 400 << kRequired;
    QTest::newRow("no password") << "zhao"
                                 << "" << QJsonValue(3) << 400 << kRequired;
    QTest::newRow("level 4") << "zhao"
                             << "pw" << QJsonValue(4) << 400 << kBadLevel;
    QTest::newRow("level 0") << "zhao"
                             << "pw" << QJsonValue(0) << 400 << kBadLevel;
    // Must not be cut down to 1, which would make the new user a super administrator.
    QTest::newRow("level 1.5") << "zhao"
                               << "pw" << QJsonValue(1.5) << 400 << kBadLevel;
    // A taken name is a conflict with what the library holds and gets 409; values that are wrong
    // in themselves get 400.
    QTest::newRow("name taken in other letter case") << "Wang"
                                                     << "pw" << QJsonValue(3) << 409 << kNameTaken;
    QTest::newRow("super administrator with blanks for a password")
        << "boss"
        << "   " << QJsonValue(1) << 400 << BlankSuperAdminPasswordRefusal();
}

void tst_ServerAuth::newUsersFollowTheUserWindowsRules()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QJsonValue, level);
    QFETCH(int, status);
    QFETCH(QString, error);
    ServedLibrary library;
    Browser admin(library.port());
    QCOMPARE(admin.login(QStringLiteral("admin"), QStringLiteral("secret")).status, 200);
    const Answer a = admin.call("POST", QStringLiteral("/api/users"),
                                {{QStringLiteral("name"), name},
                                 {QStringLiteral("password"), password},
                                 {QStringLiteral("level"), level}});
    QCOMPARE(a.status, status);
    QCOMPARE(a.error(), error);
    Browser newcomer(library.port());
    // The new user can log in exactly when the request was accepted. In the row with the taken
    // name, the login as Wang fails because wang keeps the old password.
    QCOMPARE(newcomer.login(name, password).status == 200, status == 200);
    // The library starts with admin, wang and xiao, so an accepted user makes four.
    QCOMPARE(userNames(admin).size(), status == 200 ? 4 : 3);
}

void tst_ServerAuth::lastSuperAdminKept()
{
    ServedLibrary library;
    Browser admin(library.port());
    QCOMPARE(admin.login(QStringLiteral("admin"), QStringLiteral("secret")).status, 200);
    // With one super administrator in the library, even that user's own request to be deleted is
    // refused.
    Answer a = admin.call("DELETE", QStringLiteral("/api/users/admin"));
    QCOMPARE(a.status, 409);
    QCOMPARE(a.error(), kOnlySuperAdminRefusal);

    QCOMPARE(admin
                 .call("POST", QStringLiteral("/api/users"),
                       {{QStringLiteral("name"), QStringLiteral("boss")},
                        {QStringLiteral("password"), QStringLiteral("b0ss")},
                        {QStringLiteral("level"), 1}})
                 .status,
             200);
    Browser boss(library.port());
    QCOMPARE(boss.login(QStringLiteral("boss"), QStringLiteral("b0ss")).status, 200);
    // Each of the two deletes the other: the second is refused.
    QCOMPARE(boss.call("DELETE", QStringLiteral("/api/users/ADMIN")).status, 200);
    // Deleting admin also ends admin's open session. The name was given as ADMIN, so the route
    // must find the user without regard to letter case.
    QCOMPARE(admin.call("GET", QStringLiteral("/api/session")).status, 401);
    // boss is now the only super administrator left, and the rule protects this user as it did
    // admin.
    a = boss.call("DELETE", QStringLiteral("/api/users/boss"));
    QCOMPARE(a.status, 409);
    QCOMPARE(a.error(), kOnlySuperAdminRefusal);
    // An unknown name gives 404; the rule about the last super administrator does not come into
    // it.
    QCOMPARE(boss.call("DELETE", QStringLiteral("/api/users/nobody")).status, 404);
    QCOMPARE(userNames(boss),
             (QStringList{QStringLiteral("boss"), QStringLiteral("wang"), QStringLiteral("xiao")}));
}

void tst_ServerAuth::passwordChangeAndDeletionLogTheUserOut()
{
    ServedLibrary library;
    Browser admin(library.port());
    QCOMPARE(admin.login(QStringLiteral("admin"), QStringLiteral("secret")).status, 200);
    // A name outside ASCII stands percent-encoded as UTF-8 in the path, so the routes have to
    // decode it before looking for the user.
    const QString chinese = QStringLiteral("李老师");
    QCOMPARE(admin
                 .call("POST", QStringLiteral("/api/users"),
                       {{QStringLiteral("name"), chinese},
                        {QStringLiteral("password"), QStringLiteral("one")},
                        {QStringLiteral("level"), 2}})
                 .status,
             200);
    // Two sessions of the same user at the same time, to tell the one that makes the change from
    // the others.
    Browser li(library.port());
    Browser liElsewhere(library.port());
    QCOMPARE(li.login(chinese, QStringLiteral("one")).status, 200);
    QCOMPARE(liElsewhere.login(chinese, QStringLiteral("one")).status, 200);

    // The user's own change: the other session of the user ends, this one stays.
    const QString path = QStringLiteral("/api/users/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(chinese)) +
                         QStringLiteral("/password");
    QCOMPARE(li.call("PUT", path, {{QStringLiteral("password"), QStringLiteral("two")}}).status,
             200);
    QCOMPARE(li.call("GET", QStringLiteral("/api/session")).status, 200);
    QCOMPARE(liElsewhere.call("GET", QStringLiteral("/api/session")).status, 401);
    Browser check(library.port());
    // The old password must fail and the new one work, which shows that the change reached the
    // library and not just the sessions.
    QCOMPARE(check.login(chinese, QStringLiteral("one")).status, 401);
    QCOMPARE(check.login(chinese, QStringLiteral("two")).status, 200);

    // A super administrator's change logs the user out everywhere.
    QCOMPARE(
        admin.call("PUT", path, {{QStringLiteral("password"), QStringLiteral("three")}}).status,
        200);
    QCOMPARE(li.call("GET", QStringLiteral("/api/session")).status, 401);
    QCOMPARE(check.call("GET", QStringLiteral("/api/session")).status, 401);
    // li logs in a second time here; this session is the one that the deletion below has to end.
    QCOMPARE(li.login(chinese, QStringLiteral("three")).status, 200);

    // A super administrator's password is never blanks.
    const Answer blank = admin.call("PUT", QStringLiteral("/api/users/admin/password"),
                                    {{QStringLiteral("password"), QStringLiteral(" ")}});
    // The same refusal as for a new super administrator with a blank password, although this
    // request comes from an existing one.
    QCOMPARE(blank.status, 400);
    QCOMPARE(blank.error(), BlankSuperAdminPasswordRefusal());

    // Deleted: logged out, with the usage rows of every session that ended.
    QCOMPARE(admin
                 .call("DELETE", QStringLiteral("/api/users/") +
                                     QString::fromLatin1(QUrl::toPercentEncoding(chinese)))
                 .status,
             200);
    QCOMPARE(li.call("GET", QStringLiteral("/api/session")).status, 401);
    // A deleted user gets the same 401 as a wrong password.
    QCOMPARE(li.login(chinese, QStringLiteral("three")).status, 401);
    int liRows = 0;
    for (const QJsonValue& row : library.usageRows()) {
        liRows += row.toObject().value(QStringLiteral("user")).toString() == chinese ? 1 : 0;
    }
    // One row for each session that ended: liElsewhere at the user's own change, li and check at
    // the administrator's change, and li's second session at the deletion. The refused logins in
    // between write none.
    QCOMPARE(liRows, 4);

    // Clearing leaves the log empty, although the administrator who clears it is logged in: open
    // sessions have no row yet.
    QCOMPARE(admin.call("DELETE", QStringLiteral("/api/usage-log")).status, 200);
    QVERIFY(library.usageRows().isEmpty());
}

void tst_ServerAuth::clientsLeavingBeforeTheirAnswerLeaveTheServerWhole_data()
{
    // The request is sent as raw bytes, so the table gives its method, path and body in the form
    // in which they go out.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    // A login's password check takes its time on the login workers, a list of the users a
    // worker's query: pages closed meanwhile.
    QTest::newRow("login") << QByteArray("POST") << QByteArray("/api/login")
                           << QByteArray(R"({"name":"admin","password":"secret"})");
    QTest::newRow("user list") << QByteArray("GET") << QByteArray("/api/users") << QByteArray();
}

void tst_ServerAuth::clientsLeavingBeforeTheirAnswerLeaveTheServerWhole()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    ServedLibrary library;
    Browser admin(library.port());
    QCOMPARE(admin.login(QStringLiteral("admin"), QStringLiteral("secret")).status, 200);
    // Written by hand, because the client has to leave without reading an answer. It carries the
    // cookie and the origin but no token: one row is a login and the other changes nothing.
    // Content-Length is taken from the body, so the server sees a whole request and starts to work
    // on it.
    const QByteArray request =
        method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(library.port()) +
        "\r\nOrigin: " + admin.origin() + "\r\nCookie: " + admin.cookie() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\n\r\n" + body;
    sendAndLeave(library.port(), request, 6);

    // The next clients are answered; the second round waits for every answer of the leavers
    // to have been worked out, on workers that take their work in turn.
    for (int round = 0; round < 2; ++round) {
        // The list needs a query and the login a password check, so both kinds of work that the
        // leavers started are tried again in each round.
        QCOMPARE(userNames(admin), (QStringList{QStringLiteral("admin"), QStringLiteral("wang"),
                                                QStringLiteral("xiao")}));
        Browser next(library.port());
        QCOMPARE(next.login(QStringLiteral("wang"), QStringLiteral("wang-pw")).status, 200);
    }
}

// No windows are involved; a QCoreApplication gives the event loop that the network and the server
// need.
QTEST_GUILESS_MAIN(tst_ServerAuth)
#include "tst_server_auth.moc"
