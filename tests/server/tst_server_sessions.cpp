/*
 * Checks what stands between a browser and a login: the origin check for requests, the throttle
 * for failed logins and the store of open sessions. The throttle and the store are given their
 * clock as a function, so the tests move time by changing a variable and never wait. A login
 * attempt calls begin() and then fail() or succeed(); begin() already takes up one of the tries. A
 * session is made by open() and kept alive by use(), and it ends by close(), closeUser() or by
 * running out, after which takeExpired() hands it over once.
 */
#include "server/LoginThrottle.h"
#include "server/OriginCheck.h"
#include "server/SessionStore.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTest>

namespace {

// A fixed moment in UTC, so the results do not depend on the day, the time zone or a change to
// summer time.
const QDateTime kStart(QDate(2026, 9, 1), QTime(8, 0), Qt::UTC);

} // namespace

// Each test makes its own throttle or store, so no count or session passes from one test to the
// next.
class tst_ServerSessions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void originChecks_data();
    void originChecks();
    void addressesCountedTogether_data();
    void addressesCountedTogether();
    void tenFailuresRefuseForFifteenMinutes();
    void oldFailuresAndSuccessStartAfresh();
    void loginsStillRunningCountAgainstTheTen();
    void tableStaysBounded();
    void sessionExpiry_data();
    void sessionExpiry();
    void expiredSessionEndsAtItsLastRequest();
    void logoutAndUserDeletionEndSessions();
    void idsAndTokensAreLongRandomAndDistinct();
};

void tst_ServerSessions::originChecks_data()
{
    QTest::addColumn<bool>("secure");
    // Empty when the server has not been told its public address; then only the Host header says
    // what its own origin is.
    QTest::addColumn<QString>("publicAddress");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QByteArray>("referer");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("allowed");

    const QByteArray local = "127.0.0.1:8080";
    QTest::newRow("own origin") << false << "" << QByteArray("http://127.0.0.1:8080")
                                << QByteArray() << local << true;
    // 443 is the default port of https, so an origin without a port and a Host with :443 name the
    // same place.
    QTest::newRow("default port written out in Host")
        << true << "" << QByteArray("https://school.lan") << QByteArray()
        << QByteArray("school.lan:443") << true;
    QTest::newRow("letter case of scheme and host")
        << true << "" << QByteArray("HTTPS://School.LAN") << QByteArray()
        << QByteArray("school.lan") << true;
    QTest::newRow("foreign site") << false << "" << QByteArray("http://evil.example")
                                  << QByteArray() << local << false;
    // Browsers send the word null for pages without an origin of their own, such as sandboxed
    // frames.
    QTest::newRow("null") << false << "" << QByteArray("null") << QByteArray() << local << false;
    QTest::newRow("other port") << false << "" << QByteArray("http://127.0.0.1:8081")
                                << QByteArray() << local << false;
    QTest::newRow("plain http to an https server")
        << true << "" << QByteArray("http://school.lan") << QByteArray() << QByteArray("school.lan")
        << false;
    // The foreign host begins with the server's own address, so comparing only the beginning would
    // let it pass.
    QTest::newRow("host as a prefix of another")
        << false << "" << QByteArray("http://127.0.0.1.evil.example:8080") << QByteArray() << local
        << false;
    // A browser's Origin header has no path. One that has a path is refused and not cut to size.
    QTest::newRow("origin with a path")
        << false << "" << QByteArray("http://127.0.0.1:8080/app") << QByteArray() << local << false;
    QTest::newRow("no origin, own page as referer")
        << false << "" << QByteArray() << QByteArray("http://127.0.0.1:8080/app/index.html?x=1")
        << local << true;
    // The server's address appears here only in the path, so searching the text for it would give
    // the wrong answer.
    QTest::newRow("no origin, foreign referer")
        << false << "" << QByteArray() << QByteArray("http://evil.example/127.0.0.1:8080") << local
        << false;
    // The Referer is looked at only when there is no Origin, and cannot outvote it.
    QTest::newRow("foreign origin wins over own referer")
        << false << "" << QByteArray("http://evil.example") << QByteArray("http://127.0.0.1:8080/")
        << local << false;
    QTest::newRow("no page named") << false << "" << QByteArray() << QByteArray() << local << false;
    // With neither a Host nor a known address there is nothing to compare with, and the answer is
    // no.
    QTest::newRow("no Host") << false << "" << QByteArray("http://127.0.0.1:8080") << QByteArray()
                             << QByteArray() << false;
    QTest::newRow("Host with a user part")
        << false << "" << QByteArray("http://127.0.0.1:8080") << QByteArray()
        << QByteArray("evil@127.0.0.1:8080") << false;
    QTest::newRow("known address, its origin")
        << true << "https://physik.school.example" << QByteArray("https://physik.school.example")
        << QByteArray() << QByteArray("10.0.0.5:8443") << true;
    // The known address is accepted besides the one in Host, not in its place, so the server can
    // still be used by its number.
    QTest::newRow("known address, reached by another")
        << true << "https://physik.school.example" << QByteArray("https://10.0.0.5:8443")
        << QByteArray() << QByteArray("10.0.0.5:8443") << true;
    QTest::newRow("known address, foreign origin")
        << true << "https://physik.school.example" << QByteArray("https://evil.example")
        << QByteArray() << QByteArray("10.0.0.5:8443") << false;
    // The known address is enough by itself, so here a missing Host does no harm.
    QTest::newRow("known address, no Host")
        << true << "https://physik.school.example" << QByteArray("https://physik.school.example")
        << QByteArray() << QByteArray() << true;
}

void tst_ServerSessions::originChecks()
{
    QFETCH(bool, secure);
    QFETCH(QString, publicAddress);
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, referer);
    QFETCH(QByteArray, host);
    QFETCH(bool, allowed);
    QCOMPARE(OriginCheck(secure, publicAddress).allows(origin, referer, host), allowed);
}

void tst_ServerSessions::addressesCountedTogether_data()
{
    // The first address uses up all its tries; then the other one asks. If they are counted
    // together, the other is refused at once.
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("shared");
    QTest::newRow("two IPv4 neighbours") << "192.168.1.5"
                                         << "192.168.1.6" << false;
    QTest::newRow("IPv4 and the same mapped into IPv6") << "192.168.1.5"
                                                        << "::ffff:192.168.1.5" << true;
    // The first 64 bits, 2001:db8:1:2, are equal. A single computer can usually take any address
    // within its /64, so counting each address alone would give it new tries without end.
    QTest::newRow("one IPv6 /64") << "2001:db8:1:2:aaaa::1"
                                  << "2001:db8:1:2:bbbb::2" << true;
    QTest::newRow("neighbouring IPv6 /64s") << "2001:db8:1:2::1"
                                            << "2001:db8:1:3::1" << false;
}

void tst_ServerSessions::addressesCountedTogether()
{
    QFETCH(QString, failing);
    QFETCH(QString, other);
    QFETCH(bool, shared);
    // The clock stands still, so no failure can lapse while the tries are being used up.
    LoginThrottle throttle([] { return kStart; });
    for (int i = 0; i < LoginThrottle::kMaxFailures; ++i) {
        QVERIFY(throttle.begin(QHostAddress(failing)));
        throttle.fail(QHostAddress(failing));
    }
    QCOMPARE(throttle.begin(QHostAddress(other)), !shared);
}

void tst_ServerSessions::tenFailuresRefuseForFifteenMinutes()
{
    QDateTime now = kStart;
    LoginThrottle throttle([&now] { return now; });
    const QHostAddress a(QStringLiteral("10.1.2.3"));
    for (int i = 1; i < LoginThrottle::kMaxFailures; ++i) {
        QVERIFY(throttle.begin(a));
        // fail() returns the tries that are left. With ten allowed, the first failure leaves 9 and
        // the ninth leaves 1.
        QCOMPARE(throttle.fail(a), LoginThrottle::kMaxFailures - i);
        now = now.addSecs(30);
    }
    QVERIFY(throttle.begin(a));
    QCOMPARE(throttle.fail(a), 0);
    // The refusal runs from the last failure and not from the first, which lies nine steps of 30
    // seconds, 270 seconds, earlier.
    const QDateTime tenth = now;
    // One second before the end is still refused, and the exact end is allowed again: the two
    // sides of the limit.
    now = tenth.addSecs(LoginThrottle::kRefusalSeconds - 1);
    QVERIFY(!throttle.begin(a));
    now = tenth.addSecs(LoginThrottle::kRefusalSeconds);
    QVERIFY(throttle.begin(a));
    QCOMPARE(throttle.fail(a), LoginThrottle::kMaxFailures - 1); // ten new tries
}

void tst_ServerSessions::oldFailuresAndSuccessStartAfresh()
{
    QDateTime now = kStart;
    LoginThrottle throttle([&now] { return now; });
    const QHostAddress a(QStringLiteral("10.1.2.3"));
    // One failure short of the limit, so the address is never refused and only the lapse of time
    // can bring its tries back.
    for (int i = 0; i < LoginThrottle::kMaxFailures - 1; ++i) {
        QVERIFY(throttle.begin(a));
        throttle.fail(a);
    }
    now = now.addSecs(LoginThrottle::kWindowSeconds);
    QVERIFY(throttle.begin(a));
    // Had the old failures still counted, this one would have left 0.
    QCOMPARE(throttle.fail(a), LoginThrottle::kMaxFailures - 1);

    // One failure is left from above, so these bring the count to one below the limit again, and
    // the next attempt is the last one allowed.
    for (int i = 0; i < LoginThrottle::kMaxFailures - 2; ++i) {
        QVERIFY(throttle.begin(a));
        throttle.fail(a);
    }
    QVERIFY(throttle.begin(a));
    throttle.succeed(a);
    QVERIFY(throttle.begin(a));
    // A success wipes the count: the next failure leaves as many tries as a first one.
    QCOMPARE(throttle.fail(a), LoginThrottle::kMaxFailures - 1);
}

void tst_ServerSessions::loginsStillRunningCountAgainstTheTen()
{
    LoginThrottle throttle([] { return kStart; });
    const QHostAddress a(QStringLiteral("10.1.2.3"));
    // None of these attempts has ended. Each counts as if it could fail, or many guesses sent at
    // the same time would pass before the first failure was recorded.
    for (int i = 0; i < LoginThrottle::kMaxFailures; ++i) {
        QVERIFY(throttle.begin(a));
    }
    QVERIFY(!throttle.begin(a));
    throttle.succeed(a); // one of them was right: the others still run
    // The success frees only its own place: nine still run, this one is the tenth, and the next is
    // refused.
    QVERIFY(throttle.begin(a));
    QVERIFY(!throttle.begin(a));
}

void tst_ServerSessions::tableStaysBounded()
{
    QDateTime now = kStart;
    const int capacity = 4;
    LoginThrottle throttle([&now] { return now; }, capacity);
    const QHostAddress refused(QStringLiteral("10.0.0.1"));
    // Starts with an address that is being refused, so the newcomers meet a table that does not
    // hold only quiet entries.
    for (int i = 0; i < LoginThrottle::kMaxFailures; ++i) {
        QVERIFY(throttle.begin(refused));
        throttle.fail(refused);
    }
    // Many other addresses, each failing once, a second apart: the oldest quiet ones go,
    // and the table never holds more than its capacity.
    for (int i = 2; i < 50; ++i) {
        now = now.addSecs(1);
        const QHostAddress other(QStringLiteral("10.0.1.%1").arg(i));
        QVERIFY(throttle.begin(other));
        throttle.fail(other);
        QVERIFY(throttle.size() <= capacity);
    }
    // Once the failures have run out, the addresses are forgotten on the next newcomer.
    now = now.addSecs(LoginThrottle::kRefusalSeconds + LoginThrottle::kWindowSeconds);
    QVERIFY(throttle.begin(QHostAddress(QStringLiteral("10.0.2.1"))));
    // Only the newcomer is left, so its arrival cleared all the lapsed entries and not just one to
    // make room.
    QCOMPARE(throttle.size(), 1);
}

void tst_ServerSessions::sessionExpiry_data()
{
    QTest::addColumn<int>("sessionHours");
    QTest::addColumn<QList<int>>("usedAtMinutes"); // after the login
    QTest::addColumn<int>("checkedAtMinute");
    QTest::addColumn<bool>("valid");
    // Twelve hours are 720 minutes. Hourly use keeps the idle limit out of play, so minute 719
    // against 720 tests the length of the session alone.
    QTest::newRow("used every hour, before the end")
        << 12 << QList<int>{60, 120, 180, 240, 300, 360, 420, 480, 540, 600, 660} << 719 << true;
    QTest::newRow("used every hour, at the end")
        << 12 << QList<int>{60, 120, 180, 240, 300, 360, 420, 480, 540, 600, 660} << 720 << false;
    // The last use was at minute 30 and the idle limit is 120 minutes, so 149 is still valid and
    // 150 is not.
    QTest::newRow("left alone nearly two hours") << 12 << QList<int>{30} << 149 << true;
    QTest::newRow("left alone two hours") << 12 << QList<int>{30} << 150 << false;
    // Idle for only 20 minutes, but the hour since the login is over: use does not prolong a
    // session past its full length.
    QTest::newRow("one-hour sessions, at the end") << 1 << QList<int>{20, 40} << 60 << false;
    // Never used after the login, the session ran out at minute 120. The use at 200 must not bring
    // it back, so it is still invalid at 201.
    QTest::newRow("used after it ran out") << 12 << QList<int>{200} << 201 << false;
}

void tst_ServerSessions::sessionExpiry()
{
    QFETCH(int, sessionHours);
    QFETCH(QList<int>, usedAtMinutes);
    QFETCH(int, checkedAtMinute);
    QFETCH(bool, valid);
    QDateTime now = kStart;
    SessionStore store(sessionHours, [&now] { return now; });
    const QString id = store.open(QStringLiteral("li"), 2).id;
    for (int minute : usedAtMinutes) {
        now = kStart.addSecs(minute * 60);
        store.use(id);
    }
    now = kStart.addSecs(checkedAtMinute * 60);
    // The check is itself a use(), the same call a request would make.
    QCOMPARE(store.use(id).has_value(), valid);
}

void tst_ServerSessions::expiredSessionEndsAtItsLastRequest()
{
    QDateTime now = kStart;
    SessionStore store(12, [&now] { return now; });
    const QString gone = store.open(QStringLiteral("li"), 2).id;
    now = kStart.addSecs(40 * 60);
    QVERIFY(store.use(gone));
    now = kStart.addSecs(100 * 60);
    const QString kept = store.open(QStringLiteral("wang"), 3).id;
    // Exactly the idle limit after the last use of the first session. The second one was opened
    // later and is still within its limit.
    now = kStart.addSecs(40 * 60 + SessionStore::kIdleSeconds);
    QVERIFY(store.use(kept));
    QVERIFY(!store.use(gone));
    // The refused session is kept until it is collected here, so its end can still be recorded.
    const QList<SessionStore::Session> ended = store.takeExpired();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().userName, QStringLiteral("li"));
    QCOMPARE(ended.first().loginTime, kStart);
    // The last successful use, not the moment of the refused one, counts as the time the session
    // ended.
    QCOMPARE(ended.first().lastSeen, kStart.addSecs(40 * 60));
    // Each ended session is handed over once, so its end cannot be recorded twice.
    QVERIFY(store.takeExpired().isEmpty());
    QVERIFY(store.use(kept));
}

void tst_ServerSessions::logoutAndUserDeletionEndSessions()
{
    QDateTime now = kStart;
    SessionStore store(12, [&now] { return now; });
    const QString a = store.open(QStringLiteral("Li"), 2).id;
    const QString b = store.open(QStringLiteral("li"), 2).id;
    const QString c = store.open(QStringLiteral("wang"), 3).id;
    now = now.addSecs(600);
    const auto out = store.close(c);
    QVERIFY(out);
    // Logging out counts as a last request: the time is that of close(), though the session was
    // not used since it was opened.
    QCOMPARE(out->lastSeen, now);
    QVERIFY(!store.use(c));
    QVERIFY(!store.close(c));
    // The two logins were written Li and li and the call says LI: letter case makes no difference,
    // and all sessions of the user end together.
    QCOMPARE(store.closeUser(QStringLiteral("LI")).size(), 2);
    QVERIFY(!store.use(a));
    QVERIFY(!store.use(b));
}

void tst_ServerSessions::idsAndTokensAreLongRandomAndDistinct()
{
    SessionStore store(12, [] { return kStart; });
    // 43 characters of Base64url without padding are the length of 32 bytes: 256 bits at 6 bits a
    // character.
    const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const SessionStore::Session s = store.open(QStringLiteral("li"), 2);
        QVERIFY2(shape.match(s.id).hasMatch(), qPrintable(s.id));
        QVERIFY(shape.match(s.csrfToken).hasMatch());
        // Ids and tokens go into one set, so a token equal to the id of an earlier session would
        // be noticed too.
        QVERIFY(!seen.contains(s.id) && !seen.contains(s.csrfToken));
        seen << s.id << s.csrfToken;
    }
}

QTEST_GUILESS_MAIN(tst_ServerSessions)
#include "tst_server_sessions.moc"
