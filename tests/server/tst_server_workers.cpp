// The worker pool of kelvastra-server on a real library (SQLite, and PostgreSQL in the _pg
// run): every thread queries through a connection of its own, logins are not held up by busy
// queries, and a handler's answer that comes back from a worker goes out like any other, with
// the security headers.

#include "HttpConnection.h"
#include "server/JsonReply.h"
#include "server/KelvastraServer.h"
#include "server/RouteModule.h"
#include "server/WorkerPool.h"
#include "storage/DatabaseConnection.h"
#include "storage/Recordset.h"
#include "support/TestWorld.h"

#include <QHttpServer>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// What one job reports about where it ran. The defaults are failing values, so a Ran that was
// never filled in cannot pass the checks on users, db and open.
struct Ran
{
    QThread* thread = nullptr;
    DatabaseConnection* db = nullptr;
    int users = -1;
    bool open = false;
};

// It has the shape of a pool job, so runLogin takes it directly. COUNT(*) gives one row even for
// an empty table, so -1 means that the query returned no row at all, while 0 would be a table
// without users.
int CountUsers(const LibraryContext& library)
{
    Recordset rs =
        library.database().OpenRecordset(QStringLiteral("SELECT COUNT(*) AS n FROM tblUser"));
    return rs.Eof() ? -1 : rs.Fields(QStringLiteral("n")).toInt();
}

class CountRoute final : public RouteModule
{
public:
    void addRoutes(QHttpServer& main, QHttpServer&, ServerServices& s) override
    {
        // The handler returns the pool's future, not a finished response, and the answer goes out
        // once the worker is done. The services are captured by reference, so they have to outlive
        // the route.
        main.route(QStringLiteral("/count"), [&s] {
            return s.pool->run<QHttpServerResponse>([](const LibraryContext& library) {
                return JsonReply({{QStringLiteral("users"), CountUsers(library)}});
            });
        });
    }
};

QString FolderOf(const QString& library)
{
    return QFileInfo(library).absolutePath() + QStringLiteral("/Attachment/");
}

} // namespace

class tst_ServerWorkers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachThreadKeepsItsConnection();
    void loginsAreNotHeldUpByQueries();
    void answersFromWorkersCarryTheHeaders();
};

void tst_ServerWorkers::eachThreadKeepsItsConnection()
{
    TestWorld world;
    const QString library = world.makeLibrary();
    WorkerPool pool(library, FolderOf(library), 3);
    QList<QFuture<Ran>> futures;
    // 24 jobs on 3 threads come to about 8 for each, so threads come round again and a connection
    // that changed between two jobs would show.
    for (int i = 0; i < 24; ++i) {
        futures << pool.run<Ran>([](const LibraryContext& context) {
            QThread::msleep(10); // long enough for the threads to run side by side
            return Ran{QThread::currentThread(), context.db, CountUsers(context),
                       context.db->isOpen()};
        });
    }
    QHash<QThread*, DatabaseConnection*> connectionOf;
    for (QFuture<Ran>& f : futures) {
        const Ran r = f.result();
        QCOMPARE(r.users, 1);
        QVERIFY(r.db && r.open);
        // A thread always uses its own connection, and no other thread uses it.
        QCOMPARE(connectionOf.value(r.thread, r.db), r.db);
        // For a thread's first result the lookup above falls back to r.db and passes; the entry
        // made here is what its later results are compared with.
        connectionOf.insert(r.thread, r.db);
    }
    // An upper bound only, as one thread may happen to get no job.
    QVERIFY(connectionOf.size() <= 3);
    // A set drops duplicates: three threads sharing two connections would give 2 against 3.
    QCOMPARE(QSet<DatabaseConnection*>(connectionOf.cbegin(), connectionOf.cend()).size(),
             connectionOf.size());
}

void tst_ServerWorkers::loginsAreNotHeldUpByQueries()
{
    TestWorld world;
    const QString library = world.makeLibrary();
    WorkerPool pool(library, FolderOf(library), 2);
    QSemaphore release;
    QList<QFuture<int>> busy;
    // Twice as many jobs as workers, each blocked until it gets a permit, so ordinary work is held
    // up completely.
    for (int i = 0; i < 4; ++i) {
        busy << pool.run<int>([&release](const LibraryContext&) {
            release.acquire();
            return 0;
        });
    }
    // The permits are released only further down, so a login that needed one of the blocked
    // workers would make the wait below hang.
    QFuture<int> login = pool.runLogin<int>(CountUsers);
    login.waitForFinished();
    QCOMPARE(login.result(), 1);
    QVERIFY(!busy.first().isFinished());
    release.release(4);
    // The jobs hold the semaphore by reference, and it is destroyed before the pool, being
    // declared after it. They must all be done before the function returns.
    for (QFuture<int>& f : busy) {
        f.waitForFinished();
    }
}

void tst_ServerWorkers::answersFromWorkersCarryTheHeaders()
{
    TestWorld world;
    const QString library = world.makeLibrary();
    ServerOptions o;
    o.library = library;
    o.attachments = FolderOf(library);
    o.listenAddress = o.contentAddress = QHostAddress(QHostAddress::LocalHost);
    // Port 0 lets the system choose a free port; mainPort() tells which one it was.
    o.listenPort = o.contentPort = 0;
    o.stateFolder = world.path(QStringLiteral("state"));
    o.workers = 2;
    o.insecureHttp = true;
    o.hostName = QStringLiteral("127.0.0.1");
    KelvastraServer server(o);
    server.add(std::make_unique<CountRoute>());
    QVERIFY(server.start().ok());

    HttpConnection c;
    c.connectPlain(server.mainPort());
    for (int i = 0; i < 3; ++i) { // one connection, answers in turn
        c.get("/count");
        QVERIFY(c.waitForAnswer());
        QCOMPARE(c.answer().status, 200);
        QCOMPARE(QJsonDocument::fromJson(c.answer().body)["users"].toInt(), 1);
        // CountRoute sets no headers itself, so the ones checked here must have been added on the
        // way out.
        QCOMPARE(c.answer().headers.value("x-content-type-options"), QByteArray("nosniff"));
        QCOMPARE(c.answer().headers.value("cache-control"), QByteArray("no-store"));
        QVERIFY(c.answer().headers.value("content-security-policy").contains("frame-ancestors"));
    }
}

QTEST_GUILESS_MAIN(tst_ServerWorkers)
#include "tst_server_workers.moc"
