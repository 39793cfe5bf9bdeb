#include "storage/ServerConnect.h"

#include "storage/DatabaseAddress.h"
#include "storage/DatabaseErrorHandler.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPromise>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>
#include <memory>

namespace {

// What the window thread and the worker share about one attempt.
struct Attempt
{
    QMutex mutex;
    bool finished = false;  // the worker is done with the server
    bool abandoned = false; // the caller stopped waiting before that
    ServerConnectOutcome outcome;
};

// Runs on the worker. Opening a connection is the slow part: name lookup, the TCP
// connection, TLS, the server's log-in; all of it happens here.
Result<> openHere(const QString& name, const QString& address)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    if (!db.isValid()) {
        return Fail(QStringLiteral("缺少数据库驱动 QPSQL"));
    }
    if (Result<> configured = ConfigureServerConnection(db, address); !configured) {
        return configured;
    }
    if (!db.open()) {
        const QString problem = db.lastError().text().trimmed();
        return Fail(problem.isEmpty() ? QStringLiteral("连接失败") : problem);
    }
    // Dates the server fills in are this computer's local time, as with a file database.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT set_config('TimeZone', ?, false)"));
    q.addBindValue(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    q.exec();
    // A lock another computer holds, or a statement that never ends, must not keep the
    // program waiting for good: the statement fails, and the user is told the library is
    // busy and may try again.
    // The notices of schema statements ("... does not exist, skipping") tell nobody anything
    // and would be printed on the terminal.
    q.exec(QStringLiteral("SELECT set_config('lock_timeout', '%1', false), "
                          "set_config('statement_timeout', '%2', false), "
                          "set_config('client_min_messages', 'warning', false)")
               .arg(kServerLockTimeout, kServerStatementTimeout));
    return Ok();
}

void attemptOnWorker(const std::shared_ptr<Attempt>& attempt, const QString& name,
                     const QString& address, QThread* caller)
{
    const Result<> opened = openHere(name, address);
    bool keep = false;
    {
        // No query may stay bound to the connection when its driver changes threads.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        QMutexLocker lock(&attempt->mutex);
        attempt->finished = true;
        if (!attempt->abandoned) {
            if (opened) {
                // A connection belongs to the thread of its driver; once the driver lives in
                // the caller's thread, the caller uses the connection as its own. Nothing else
                // in the driver is bound to a thread as long as nobody asks for notifications.
                db.driver()->moveToThread(caller);
                attempt->outcome.status = ServerConnectOutcome::Opened;
                keep = true;
            } else {
                attempt->outcome = {ServerConnectOutcome::Failed, opened.error()};
            }
        }
        if (!keep && db.isOpen()) {
            db.close();
        }
    }
    if (!keep) {
        // A failed or abandoned connection is never the caller's: the worker removes it.
        QSqlDatabase::removeDatabase(name);
    }
}

} // namespace

ServerConnectOutcome ConnectToServer(const QString& connectionName, const QString& address)
{
    QThread* caller = QThread::currentThread();
    auto attempt = std::make_shared<Attempt>();
    if (!QCoreApplication::instance()) {
        // Nothing to keep going meanwhile.
        attemptOnWorker(attempt, connectionName, address, caller);
        return attempt->outcome;
    }

    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    // A thread of its own, beyond the pool's limit: an attempt the user gave up on may still
    // hold one until its time-out, and the next attempt must not queue behind it. The pool
    // lets the last attempts end before the program's objects go away.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->reserveThread();
    pool->startOnReservedThread([attempt, connectionName, address, caller, promise] {
        attemptOnWorker(attempt, connectionName, address, caller);
        promise->finish();
    });

    const bool waited =
        WaitForDatabaseWork(QStringLiteral("正在连接数据库“%1”...").arg(address), done);
    QMutexLocker lock(&attempt->mutex);
    if (!waited && !attempt->finished) {
        attempt->abandoned = true;
        return {ServerConnectOutcome::Cancelled, QStringLiteral("已取消连接数据库")};
    }
    lock.unlock();
    // The user may have given up just as the attempt ended; what it found stands.
    done.waitForFinished();
    return attempt->outcome;
}
