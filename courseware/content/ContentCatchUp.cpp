#include "courseware/content/ContentCatchUp.h"

#include "courseware/content/ItemText.h"
#include "storage/ContentTable.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

namespace ContentCatchUp {

Outcome run(const QSqlDatabase& db, const SqlDialect& dialect, const QString& attachmentFolder,
            const std::atomic_bool& stop, const std::function<void(qint64)>& told)
{
    Outcome outcome;
    // Reading files is the work: a few threads, leaving the rest of the computer to the
    // teacher.
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
    while (!stop) {
        const Result<QVector<ContentTable::Pending>> pending =
            ContentTable::waiting(db, dialect, kBatch);
        if (!pending) {
            outcome.error = pending.error();
            return outcome;
        }
        if (pending->isEmpty()) {
            break;
        }
        const QVector<ContentTable::Entry> entries = QtConcurrent::blockingMapped(
            &pool, *pending, [&attachmentFolder](const ContentTable::Pending& item) {
                return ItemText::read(item, attachmentFolder);
            });
        if (stop) {
            break;
        }
        if (const Result<> stored = ContentTable::store(db, dialect, entries); !stored) {
            outcome.error = stored.error();
            return outcome;
        }
        outcome.read += entries.size();
        if (told) {
            told(ContentTable::waitingCount(db, dialect));
        }
    }
    outcome.stopped = stop;
    return outcome;
}

} // namespace ContentCatchUp
