// Connecting to a database server: the windows go on working while the server takes its time,
// the user can give up waiting, and the program connects once, not once to look and once more
// to work.

#include "core/Messages.h"
#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"
#include "storage/NewLibrary.h"
#include "storage/Settings.h"
#include "storage/SharedState.h"
#include "support/PgServer.h"
#include "support/TestWorld.h"
#include "users/LocateDatabase.h"
#include "users/LoginCheck.h"

#include <QAtomicInt>
#include <QDir>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

const QString kPrompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");

// A TCP server on 127.0.0.1, in a thread of its own so that it works whatever the test's own
// thread is doing, counting the connections that reach it. Silent, it accepts connections and
// never says a word, like a server that hangs; given a port, it passes the bytes both ways to
// the server there.
class CountingServer
{
public:
    explicit CountingServer(quint16 forwardTo = 0)
    {
        m_thread.start();
        m_server = new QTcpServer;
        m_server->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_server,
            [this, forwardTo] {
                QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this, forwardTo] {
                    while (QTcpSocket* client = m_server->nextPendingConnection()) {
                        m_accepted.fetchAndAddRelaxed(1);
                        m_open.fetchAndAddRelaxed(1);
                        QObject::connect(client, &QTcpSocket::disconnected, client,
                                         [this] { m_open.fetchAndAddRelaxed(-1); });
                        if (forwardTo != 0) {
                            pass(client, forwardTo);
                        }
                    }
                });
                m_server->listen(QHostAddress::LocalHost);
                m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~CountingServer()
    {
        // Closing the accepted connections ends any attempt still waiting for an answer.
        m_server->deleteLater();
        m_thread.quit();
        m_thread.wait();
    }

    quint16 port() const { return m_port; }
    int accepted() const { return m_accepted.loadRelaxed(); }
    int open() const { return m_open.loadRelaxed(); }
    QString address(const QString& database, const QString& options = {}) const
    {
        return QStringLiteral("postgresql://kelvastra@127.0.0.1:%1/%2%3")
            .arg(m_port)
            .arg(database, options);
    }

private:
    static void pass(QTcpSocket* client, quint16 port)
    {
        auto* upstream = new QTcpSocket(client);
        upstream->connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(client, &QTcpSocket::readyRead, upstream,
                         [client, upstream] { upstream->write(client->readAll()); });
        QObject::connect(upstream, &QTcpSocket::readyRead, client,
                         [client, upstream] { client->write(upstream->readAll()); });
        QObject::connect(client, &QTcpSocket::disconnected, upstream,
                         &QTcpSocket::disconnectFromHost);
        QObject::connect(upstream, &QTcpSocket::disconnected, client,
                         &QTcpSocket::disconnectFromHost);
    }

    QThread m_thread;
    QTcpServer* m_server = nullptr; // lives in m_thread
    quint16 m_port = 0;
    QAtomicInt m_accepted;
    QAtomicInt m_open;
};

} // namespace

class tst_ServerConnect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void silentServer_data();
    void silentServer();
    void reachedServerIsConnectedOnce_data();
    void reachedServerIsConnectedOnce();
};

void tst_ServerConnect::silentServer_data()
{
    QTest::addColumn<QString>("through");
    QTest::addColumn<bool>("giveUp");
    QTest::newRow("remembered address, timed out") << "remembered" << false;
    QTest::newRow("remembered address, given up") << "remembered" << true;
    QTest::newRow("typed address, given up") << "typed" << true;
    QTest::newRow("connection, timed out") << "connection" << false;
    QTest::newRow("connection, given up") << "connection" << true;
}

// A server that accepts the connection and never answers: while the program waits for it the
// event loop keeps running (a timer of the test ticks), the wait can be given up, and the
// server sees one attempt only.
void tst_ServerConnect::silentServer()
{
    QFETCH(QString, through);
    QFETCH(bool, giveUp);
    CountingServer server;
    TestWorld world;
    const QString address =
        server.address(QStringLiteral("x"), QStringLiteral("?connect_timeout=3"));

    // Ticks only while the server holds the program's connection: a wait that blocked the
    // thread would let none through.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (server.open() > 0 && ++ticks == 3 && giveUp) {
            world.dialogs.cancelWaiting();
        }
    });
    timer.start();

    if (through == QStringLiteral("connection")) {
        DatabaseConnection db(address);
        const int ticksWhileOpening = ticks;
        timer.stop();
        QCOMPARE(server.accepted(), 1);
        QVERIFY(ticksWhileOpening >= 3);
        QVERIFY(!db.isOpen());
        QCOMPARE(db.openCancelled(), giveUp);
        QCOMPARE(world.dialogs.waits.size(), 1);
        QVERIFY(world.dialogs.waits.first().contains(address));
        QVERIFY(world.dialogs.shown.isEmpty()); // nothing is said while opening
        // The next use tells which database failed and why.
        QCOMPARE(db.OpenRecordset(QStringLiteral("tblUser")).State(), int(adStateClosed));
        QCOMPARE(world.dialogs.shown.size(), 1);
        QCOMPARE(world.dialogs.last().buttons, int(Msg::Critical));
        QVERIFY(world.dialogs.last().prompt.startsWith(QStringLiteral("无法打开数据库")));
        QVERIFY(world.dialogs.last().prompt.contains(address));
        if (giveUp) {
            QVERIFY(world.dialogs.last().prompt.contains(QStringLiteral("已取消连接数据库")));
        }
        return;
    }

    if (through == QStringLiteral("remembered")) {
        WriteSetting(QStringLiteral("DataBaseFilePath"), address);
    } else {
        world.dialogs.answerInput(address);
    }
    world.dialogs.cancelInput();
    QVERIFY(LocateDatabase().isEmpty());
    const int ticksWhileLocating = ticks;
    timer.stop();
    QCOMPARE(server.accepted(), 1);
    QVERIFY(ticksWhileLocating >= 3);
    QVERIFY(world.platform.ended());
    QVERIFY(!HasCurrentDb());

    QStringList expected;
    if (through == QStringLiteral("typed")) {
        expected << kPrompt;
    }
    if (!giveUp) {
        expected << QStringLiteral("无法连接数据库“%1”:").arg(address); // and the engine's words
    }
    expected << kPrompt; // asked once more, proposing the address given
    QCOMPARE(world.dialogs.shown.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QVERIFY2(world.dialogs.shown.at(i).prompt.startsWith(expected.at(i)),
                 qPrintable(world.dialogs.shown.at(i).prompt));
    }
    QCOMPARE(world.dialogs.last().defaultText, address);
    if (!giveUp) {
        QCOMPARE(world.dialogs.shown.at(expected.size() - 2).buttons, int(Msg::Exclamation));
    }
}

void tst_ServerConnect::reachedServerIsConnectedOnce_data()
{
    QTest::addColumn<bool>("remembered");
    QTest::newRow("remembered address") << true;
    QTest::newRow("typed address") << false;
}

// The connection that found the server is the one the program works on: locating the library
// and logging in cost one connection, used from the window thread without complaint.
void tst_ServerConnect::reachedServerIsConnectedOnce()
{
    QFETCH(bool, remembered);
    PgServer* pg = PgServer::instance();
    QVERIFY2(pg, qPrintable(PgServer::startError()));
    const QUrl real(pg->createDatabase());
    CountingServer server(quint16(real.port()));
    TestWorld world;
    QVERIFY(CreateLibrary(real.toString(), QStringLiteral("admin"),
                          HashPassword(QStringLiteral("secret")))
                .ok());
    const QString address = server.address(real.path().mid(1));
    const QString folder = world.path(QStringLiteral("share/Attachment"));
    if (remembered) {
        world.rememberServerLibrary(address, folder);
    } else {
        QDir().mkpath(folder);
        world.dialogs.answerInput(address);
        world.dialogs.answerInput(folder);
    }

    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    QCOMPARE(LocateDatabase(), address);
    QVERIFY(CheckLogin(CurrentDb(), QStringLiteral("admin"), QStringLiteral("secret")).accepted);
    QVERIFY(CurrentDb().Execute(QStringLiteral("UPDATE tblUser SET UserLevel = UserLevel")));
    QCOMPARE(server.accepted(), 1);
    QCOMPARE(world.dialogs.waits.size(), 1);
}

QTEST_GUILESS_MAIN(tst_ServerConnect)
#include "tst_serverconnect.moc"
