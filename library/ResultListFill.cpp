#include "library/ResultListFill.h"

#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"

#include <QMutex>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <deque>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// A slice leaves the window time to paint and to answer the user between slices.
constexpr qint64 kSliceMilliseconds = 30;
// The rows of one batch from the reading thread: small enough that the list takes one well
// within a slice, large enough that handing them over costs nothing beside reading them.
constexpr int kBatchRows = 2048;
// Rows the reading thread hands over before it waits for the list to take them: a reader
// faster than the list never holds the whole result a second time.
constexpr qsizetype kMaxWaitingRows = 64 * kBatchRows;

using Batch = RowPreparer::Batch;

} // namespace

// What the window's thread and the reading thread share.
struct ResultListFill::Handoff
{
    QMutex mutex;
    QWaitCondition room; // the list took rows, or the reading is to stop
    std::deque<Batch> batches;
    qsizetype waitingRows = 0;
    bool told = false; // the window's thread has been told of batches and has not seen all yet
    bool done = false; // the reader has handed over its last batch
    QString error;     // the engine's text when the reading failed on the way
    std::atomic<bool> cancel = false;
};

ResultListFill::ResultListFill(ResultListModel* model, QObject* parent)
    : QObject(parent), m_model(model)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &ResultListFill::nextSlice);
}

ResultListFill::~ResultListFill()
{
    endReader();
    m_query = QSqlQuery();
}

DatabaseConnection& ResultListFill::connection()
{
    DatabaseConnection& shared = CurrentDb();
    if (!m_own || m_own->databasePath() != shared.databasePath() || !m_own->isOpen()) {
        m_query = QSqlQuery();
        m_own.reset();
        m_backend = 0;
        if (shared.isOpen()) {
            m_own = std::make_unique<DatabaseConnection>(shared.databasePath());
            if (m_own->isOpen() && m_own->dialect().engine() == SqlDialect::PostgreSQL) {
                QSqlQuery q(m_own->conn());
                if (q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next()) {
                    m_backend = q.value(0).toLongLong();
                }
            }
        }
    }
    if (!m_own || !m_own->isOpen()) {
        m_own.reset();
        return shared; // it reports its own failure to open
    }
    m_own->setReportErrors(shared.reportsErrors());
    return *m_own;
}

bool ResultListFill::start(const QString& sql, const QVariantList& params)
{
    stop();
    m_stopped = false;
    m_read = 0;
    m_model->clear();
    m_db = &connection();
    if (!m_db->StartQuery(m_query, sql, params)) {
        m_query = QSqlQuery();
        return false;
    }
    m_folder = Shared().AttachmentFolder;
    const QSqlRecord r = m_query.record();
    auto find = [&r](const char* name) {
        for (int i = 0; i < r.count(); ++i) {
            if (r.fieldName(i).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                return i;
            }
        }
        return -1;
    };
    m_cSave = find("SaveFileName");
    m_cName = find("FileName");
    m_cFolder = find("FolderName");
    m_cUser = find("CurrentUser");
    m_cDate = find("Date");
    m_reading = true;
    if (!readSlice(kFirstRows, -1)) {
        const bool ok = !m_query.lastError().isValid();
        end(false);
        return ok;
    }
    if (m_db == m_own.get()) {
        startReader();
    } else {
        // The shared connection serves the windows meanwhile: it is never lent, and the rest
        // is read here in slices.
        m_timer.start();
    }
    Q_EMIT progressed(m_read);
    return true;
}

void ResultListFill::startReader()
{
    auto handoff = std::make_shared<Handoff>();
    m_handoff = handoff;
    m_texts.clear();
    QSqlDriver* driver = m_query.driver() ? const_cast<QSqlDriver*>(m_query.driver()) : nullptr;
    QThread* home = thread();
    const int columns[5] = {m_cSave, m_cName, m_cFolder, m_cUser, m_cDate};
    m_reader = QThread::create([handoff, driver, home, columns, this,
                                query = std::move(m_query)]() mutable {
        // Hands a batch over; false when the reading is to stop meanwhile.
        auto handOver = [&](Batch&& batch) {
            QMutexLocker lock(&handoff->mutex);
            while (!handoff->cancel && handoff->waitingRows >= kMaxWaitingRows) {
                handoff->room.wait(&handoff->mutex);
            }
            if (handoff->cancel) {
                return false;
            }
            handoff->waitingRows += batch.rows.size();
            handoff->batches.push_back(std::move(batch));
            if (!std::exchange(handoff->told, true)) {
                QMetaObject::invokeMethod(this, &ResultListFill::takeBatches, Qt::QueuedConnection);
            }
            return true;
        };
        RowPreparer rows(kBatchRows);
        bool more = true;
        while (more && !handoff->cancel.load(std::memory_order_relaxed)) {
            more = query.next();
            if (more) {
                // A missing value shows as empty text and never stops the filling.
                rows.append(query.value(columns[0]), query.value(columns[1]),
                            query.value(columns[2]), query.value(columns[3]),
                            query.value(columns[4]));
            }
            if ((rows.size() == kBatchRows || (!more && rows.size() > 0)) &&
                !handOver(rows.takeBatch())) {
                break;
            }
        }
        const QString error = query.lastError().isValid() ? query.lastError().text() : QString();
        query.finish();
        query = QSqlQuery();
        if (driver) {
            driver->moveToThread(home); // the connection is the window thread's again
        }
        QMutexLocker lock(&handoff->mutex);
        handoff->done = true;
        handoff->error = error;
        if (!handoff->cancel && !std::exchange(handoff->told, true)) {
            QMetaObject::invokeMethod(this, &ResultListFill::takeBatches, Qt::QueuedConnection);
        }
    });
    m_query = QSqlQuery(); // the moved-from query is not one to use
    // The connection belongs to the thread of its driver: the reader uses it as its own.
    if (driver) {
        driver->moveToThread(m_reader);
    }
    m_reader->start();
}

void ResultListFill::takeBatches()
{
    if (!m_handoff) {
        return; // told of a reading that has ended since
    }
    QElapsedTimer clock;
    clock.start();
    Handoff& h = *m_handoff;
    bool done = false;
    QString error;
    for (;;) {
        Batch batch;
        {
            QMutexLocker lock(&h.mutex);
            if (h.batches.empty()) {
                h.told = false; // the next batch tells again
                done = h.done;
                error = h.error;
                break;
            }
            batch = std::move(h.batches.front());
            h.batches.pop_front();
            h.waitingRows -= batch.rows.size();
            h.room.wakeOne();
        }
        m_model->beginFetching(m_folder, batch.rows.size());
        m_read += int(batch.rows.size());
        m_model->appendPrepared(batch, m_texts);
        if (clock.elapsed() >= kSliceMilliseconds) {
            // More after the window's events; the reader is not told again meanwhile.
            publish(false);
            m_timer.start();
            Q_EMIT progressed(m_read);
            return;
        }
    }
    if (!done) {
        publish(false);
        Q_EMIT progressed(m_read);
        return;
    }
    endReader();
    if (!error.isEmpty()) {
        m_db->reportError(QStringLiteral("读取数据时出错"), error);
    }
    end(false);
}

void ResultListFill::endReader()
{
    if (!m_reader) {
        return;
    }
    bool running;
    {
        QMutexLocker lock(&m_handoff->mutex);
        m_handoff->cancel = true;
        m_handoff->room.wakeAll();
        running = !m_handoff->done;
    }
    // A server's result is read to its end before its connection takes the next statement:
    // the server stops sending it instead, told through the shared connection to the same
    // database. A cancel that comes after the statement ended does nothing.
    const DatabaseConnection* shared = Shared().currentDb.get();
    if (running && m_backend != 0 && m_own && shared && shared->isOpen() &&
        shared->databasePath() == m_own->databasePath()) {
        QSqlQuery cancel(shared->conn());
        cancel.exec(QStringLiteral("SELECT pg_cancel_backend(%1)").arg(m_backend));
    }
    m_reader->wait();
    delete m_reader;
    m_reader = nullptr;
    m_handoff.reset(); // with the rows not taken yet
}

bool ResultListFill::readSlice(int rows, qint64 milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    // Each row goes into the list as it is read: the values the driver made for it are still
    // at hand, and their memory serves the next row.
    m_model->beginFetching(m_folder, rows == INT_MAX ? 0 : rows);
    ResultListModel::Fetched row;
    bool more = true;
    for (int n = 0; n < rows; ++n) {
        if (!m_query.next()) {
            more = false;
            break;
        }
        // A missing value shows as empty text and never stops the filling.
        ++m_read;
        row.storedName = m_query.value(m_cSave);
        row.fileName = m_query.value(m_cName);
        row.folder = m_query.value(m_cFolder);
        row.user = m_query.value(m_cUser);
        row.date = m_query.value(m_cDate);
        m_model->appendFetched(row);
        if (milliseconds >= 0 && (n & 255) == 255 && clock.elapsed() >= milliseconds) {
            break;
        }
    }
    publish(!more);
    if (!more && m_query.lastError().isValid()) {
        m_db->reportError(QStringLiteral("读取数据时出错"), m_query.lastError().text());
    }
    return more;
}

void ResultListFill::publish(bool all)
{
    // With 20000 rows listed, 10000 must be waiting before the next step; below 10000 listed,
    // kFirstRows is the floor.
    if (all || m_model->heldBack() >= std::max(kFirstRows, m_model->count() / 2)) {
        m_model->publish();
    }
}

void ResultListFill::nextSlice()
{
    if (m_reader) {
        m_timer.stop();
        takeBatches();
    } else if (readSlice(INT_MAX, kSliceMilliseconds)) {
        Q_EMIT progressed(m_read);
    } else {
        end(false);
    }
}

void ResultListFill::stop()
{
    if (m_reading) {
        endReader();
        end(true);
    }
}

void ResultListFill::end(bool stopped)
{
    publish(true); // a stop keeps every row read so far
    m_timer.stop();
    m_reading = false;
    m_stopped = stopped;
    m_query.finish();
    m_query = QSqlQuery();
#ifdef __GLIBC__
    if (m_read > kFirstRows) {
        // The slices' values, read and dropped, leave free memory that the list does not
        // need again: the system gets it back.
        malloc_trim(0);
    }
#endif
    Q_EMIT finished(m_read, stopped);
}
