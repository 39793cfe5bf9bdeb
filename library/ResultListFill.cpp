#include "library/ResultListFill.h"

#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"

#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// A slice leaves the window time to paint and to answer the user between slices.
constexpr qint64 kSliceMilliseconds = 30;

} // namespace

ResultListFill::ResultListFill(ResultListModel* model, QObject* parent)
    : QObject(parent), m_model(model)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &ResultListFill::nextSlice);
}

ResultListFill::~ResultListFill()
{
    m_query = QSqlQuery();
}

DatabaseConnection& ResultListFill::connection()
{
    DatabaseConnection& shared = CurrentDb();
    if (!m_own || m_own->databasePath() != shared.databasePath() || !m_own->isOpen()) {
        m_query = QSqlQuery();
        m_own.reset();
        if (shared.isOpen()) {
            m_own = std::make_unique<DatabaseConnection>(shared.databasePath());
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
    if (!readSlice(kFirstRows, -1)) {
        const bool ok = !m_query.lastError().isValid();
        end(false);
        return ok;
    }
    m_timer.start();
    Q_EMIT progressed(m_read);
    return true;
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
    if (all || m_model->heldBack() >= std::max(kFirstRows, m_model->count() / 2)) {
        m_model->publish();
    }
}

void ResultListFill::nextSlice()
{
    if (readSlice(INT_MAX, kSliceMilliseconds)) {
        Q_EMIT progressed(m_read);
    } else {
        end(false);
    }
}

void ResultListFill::stop()
{
    if (m_timer.isActive()) {
        end(true);
    }
}

void ResultListFill::end(bool stopped)
{
    publish(true); // a stop keeps every row read so far
    m_timer.stop();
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
