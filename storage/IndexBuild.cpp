#include "storage/IndexBuild.h"

#include "storage/DatabaseConnection.h"
#include "storage/FolderLists.h"
#include "storage/Schema.h"
#include "storage/SearchIndex.h"

#include <QMutex>
#include <QPromise>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>
#include <QUuid>
#include <atomic>
#include <functional>
#include <sqlite3.h>

// What the worker and the caller's thread share.
struct IndexBuild::State
{
    QMutex mutex;              // guards what follows, and the interrupting of the worker
    sqlite3* handle = nullptr; // the worker's SQLite connection while it may be interrupted
    qint64 backend = 0;        // the worker's server process while it may be cancelled
    std::atomic_bool stopRequested{false};
    bool succeeded = false;
    bool stopped = false;
    QString error;
};

namespace {

// The share of the progress that each part takes, roughly as long as each takes.
constexpr int kOwnerIndexShare = 5;
constexpr int kTableIndexesShare = 15;
constexpr int kSearchIndexShare = 70;
constexpr int kFolderListsShare = 10;

// The statements of the items' table's own indexes: the one of the import's duplicate test
// (owner) or the others.
QStringList tableStatements(const SqlDialect& dialect, bool concurrently, bool owner)
{
    const QString ownerName = Schema::indexNames().first();
    QStringList chosen;
    for (const QString& statement : Schema::indexStatements(dialect, concurrently)) {
        if (statement.contains(ownerName, Qt::CaseInsensitive) == owner) {
            chosen << statement;
        }
    }
    return chosen;
}

class Worker
{
public:
    Worker(const QSqlDatabase& db, const SqlDialect& dialect, IndexBuild::Parts parts,
           IndexBuild::State& state, QPromise<void>& promise)
        : m_db(db), m_dialect(dialect), m_parts(parts), m_state(state), m_promise(promise)
    {
        m_total = (parts.ownerIndex ? kOwnerIndexShare : 0) +
                  (parts.tableIndexes ? kTableIndexesShare : 0) +
                  (parts.searchIndex ? kSearchIndexShare : 0) +
                  (parts.folderLists ? kFolderListsShare : 0);
    }

    bool run(QString& error)
    {
        return m_dialect.engine() == SqlDialect::PostgreSQL ? runServer(error) : runSqlite(error);
    }

    // No more interrupting: what follows puts things back and must run to its end.
    void beginCleaning()
    {
        const QMutexLocker lock(&m_state.mutex);
        m_state.handle = nullptr;
        m_state.backend = 0;
    }

    bool dropHalfBuilt(QString& error)
    {
        const Result<> dropped = IndexBuild::dropHalfBuilt(m_db, m_dialect);
        error = dropped.error();
        return dropped.ok();
    }

private:
    bool exec(const QString& sql, QString& error)
    {
        if (m_state.stopRequested) {
            error = QStringLiteral("stopped");
            return false;
        }
        QSqlQuery q(m_db);
        if (!q.exec(sql)) {
            error = q.lastError().text();
            return false;
        }
        return true;
    }

    bool execAll(const QStringList& statements, int share, QString& error)
    {
        for (int i = 0; i < statements.size(); ++i) {
            if (!exec(statements.at(i), error)) {
                return false;
            }
            report(share, i + 1, int(statements.size()));
        }
        m_done += share;
        return true;
    }

    // Tells that a part of this share is (done of total) done.
    void report(int share, int done, int total)
    {
        const int value =
            m_total > 0 ? (m_done + share * done / std::max(total, 1)) * 100 / m_total : 100;
        m_promise.setProgressValue(std::min(value, 99));
    }

    // The progress of a build that tells it (done, total), within this share.
    std::function<void(int, int)> part(int share)
    {
        return [this, share](int done, int total) { report(share, done, total); };
    }

    bool buildPart(Result<> (*build)(const QSqlDatabase&, const SqlDialect&,
                                     const std::function<void(int, int)>&),
                   int share, QString& error)
    {
        if (m_state.stopRequested) {
            error = QStringLiteral("stopped");
            return false;
        }
        if (const Result<> built = build(m_db, m_dialect, part(share)); !built) {
            error = built.error();
            return false;
        }
        m_done += share;
        return true;
    }

    bool runSqlite(QString& error)
    {
        // Room for the indexes' sorting in memory: they are built with fewer passes.
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA cache_size = -131072"));
        if (!m_db.transaction()) {
            error = m_db.lastError().text();
            return false;
        }
        const bool built =
            (!m_parts.ownerIndex ||
             execAll(tableStatements(m_dialect, false, true), kOwnerIndexShare, error)) &&
            (!m_parts.tableIndexes ||
             execAll(tableStatements(m_dialect, false, false), kTableIndexesShare, error)) &&
            (!m_parts.searchIndex || buildPart(&SearchIndex::build, kSearchIndexShare, error)) &&
            (!m_parts.folderLists || buildPart(&FolderLists::build, kFolderListsShare, error));
        // Once committed the work is done: a stop from here on leaves it finished.
        if (built && !m_state.stopRequested && m_db.commit()) {
            // Fresh statistics, so that the engine chooses the new indexes; from a sample of
            // each, since the grams alone are tens of millions of rows at a million items. A
            // stop meanwhile only leaves them out.
            QSqlQuery statistics(m_db);
            statistics.exec(QStringLiteral("PRAGMA analysis_limit = 1000"));
            statistics.exec(QStringLiteral("ANALYZE"));
            beginCleaning();
            return true;
        }
        if (built) {
            error = m_state.stopRequested ? QStringLiteral("stopped") : m_db.lastError().text();
        }
        beginCleaning();
        m_db.rollback();
        return false;
    }

    bool runServer(QString& error)
    {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("SELECT pg_backend_pid()")) || !q.next()) {
            error = q.lastError().text();
            return false;
        }
        {
            const QMutexLocker lock(&m_state.mutex);
            m_state.backend = q.value(0).toLongLong();
        }
        q.finish();
        // Room for sorting the index entries in memory, for this connection only.
        q.exec(QStringLiteral("SET maintenance_work_mem = '256MB'"));
        // What an earlier build left half-made goes first, or IF NOT EXISTS would keep it.
        bool built = dropHalfBuilt(error) &&
                     (!m_parts.ownerIndex ||
                      execAll(tableStatements(m_dialect, true, true), kOwnerIndexShare, error)) &&
                     (!m_parts.tableIndexes || execAll(tableStatements(m_dialect, true, false),
                                                       kTableIndexesShare, error)) &&
                     (!m_parts.searchIndex ||
                      execAll(SearchIndex::concurrentServerStatements(), kSearchIndexShare, error));
        if (built && m_parts.folderLists) {
            // Writers wait while the lists are counted and their triggers made (a second or
            // two at a million items); readers go on.
            built = m_db.transaction() &&
                    exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE")
                             .arg(m_dialect.quote(Schema::tblAttachment)),
                         error) &&
                    buildPart(&FolderLists::build, kFolderListsShare, error) &&
                    !m_state.stopRequested && m_db.commit();
            if (!built) {
                if (error.isEmpty()) {
                    error =
                        m_state.stopRequested ? QStringLiteral("stopped") : m_db.lastError().text();
                }
                beginCleaning();
                m_db.rollback();
            }
        }
        if (built) {
            // A stop meanwhile only leaves the statistics as they were.
            QSqlQuery(m_db).exec(QStringLiteral("ANALYZE ") +
                                 m_dialect.quote(Schema::tblAttachment));
            beginCleaning();
            return true;
        }
        beginCleaning();
        QString ignored;
        dropHalfBuilt(ignored); // else the next build drops it
        return false;
    }

    QSqlDatabase m_db;
    const SqlDialect m_dialect;
    const IndexBuild::Parts m_parts;
    IndexBuild::State& m_state;
    QPromise<void>& m_promise;
    int m_total = 0;
    int m_done = 0;
};

// The worker's SQLite connection, for interrupting it from another thread.
sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        return *static_cast<sqlite3* const*>(handle.constData());
    }
    return nullptr;
}

void work(const QString& mainConnection, const SqlDialect& dialect, IndexBuild::Parts parts,
          IndexBuild::State& state, QPromise<void>& promise)
{
    const QString name = QStringLiteral("kelvastra-index-") + QUuid::createUuid().toString();
    QString error;
    bool built = false;
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(mainConnection, name);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            if (dialect.engine() == SqlDialect::SQLite) {
                const QMutexLocker lock(&state.mutex);
                state.handle = sqliteHandle(db);
            }
            Worker worker(db, dialect, parts, state, promise);
            built = worker.run(error);
            worker.beginCleaning();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    const QMutexLocker lock(&state.mutex);
    state.succeeded = built;
    state.stopped = !built && state.stopRequested;
    state.error = built ? QString() : error;
}

} // namespace

Result<> IndexBuild::dropHalfBuilt(const QSqlDatabase& db, const SqlDialect& dialect)
{
    if (dialect.engine() != SqlDialect::PostgreSQL) {
        return Ok();
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = "
                               "i.indexrelid WHERE i.indrelid = to_regclass('%1') AND NOT "
                               "i.indisvalid")
                    .arg(Schema::tblAttachment.toLower()))) {
        return Fail(q.lastError().text());
    }
    QStringList names;
    while (q.next()) {
        names << q.value(0).toString();
    }
    for (const QString& name : names) {
        if (!q.exec(QStringLiteral("DROP INDEX CONCURRENTLY IF EXISTS ") + dialect.quote(name))) {
            return Fail(q.lastError().text());
        }
    }
    return Ok();
}

IndexBuild::IndexBuild(DatabaseConnection& db, Parts parts)
    : m_db(db), m_parts(parts), m_state(std::make_shared<State>())
{
}

IndexBuild::~IndexBuild()
{
    m_done.waitForFinished();
}

QFuture<void> IndexBuild::start()
{
    auto promise = std::make_shared<QPromise<void>>();
    m_done = promise->future();
    promise->setProgressRange(0, 100);
    promise->start();
    promise->setProgressValue(0);
    QThreadPool::globalInstance()->start([promise, state = m_state, parts = m_parts,
                                          connection = m_db.conn().connectionName(),
                                          dialect = m_db.dialect()] {
        work(connection, dialect, parts, *state, *promise);
        promise->setProgressValue(100);
        promise->finish();
    });
    return m_done;
}

void IndexBuild::stop()
{
    m_state->stopRequested = true;
    const QMutexLocker lock(&m_state->mutex);
    if (m_state->handle) {
        sqlite3_interrupt(m_state->handle);
    } else if (m_state->backend != 0) {
        QSqlQuery q(m_db.conn());
        q.exec(QStringLiteral("SELECT pg_cancel_backend(%1)").arg(m_state->backend));
    }
}

bool IndexBuild::succeeded() const
{
    const QMutexLocker lock(&m_state->mutex);
    return m_state->succeeded;
}

bool IndexBuild::wasStopped() const
{
    const QMutexLocker lock(&m_state->mutex);
    return m_state->stopped;
}

QString IndexBuild::error() const
{
    const QMutexLocker lock(&m_state->mutex);
    return m_state->error;
}
