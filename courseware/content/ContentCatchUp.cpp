#include "courseware/content/ContentCatchUp.h"

#include "courseware/content/ItemText.h"
#include "storage/ContentTable.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

namespace ContentCatchUp {

namespace {

QVector<ContentTable::Entry> marked(const QVector<ContentTable::Pending>& items,
                                    ContentTable::State state)
{
    QVector<ContentTable::Entry> entries;
    for (const ContentTable::Pending& item : items) {
        entries.push_back({item.savedName, state, QString(), QString()});
    }
    return entries;
}

// Writes what was read in one transaction, or, when the database refuses one of the texts,
// each alone, that one marked unreadable with the database's words: one file must not hold
// up the reading of the rest.
bool storeEach(const QSqlDatabase& db, const SqlDialect& dialect,
               const QVector<ContentTable::Entry>& entries, QString& error)
{
    if (ContentTable::store(db, dialect, entries)) {
        return true;
    }
    for (const ContentTable::Entry& entry : entries) {
        const Result<> alone = ContentTable::store(db, dialect, {entry});
        if (alone) {
            continue;
        }
        const ContentTable::Entry refused{
            entry.savedName, ContentTable::Unreadable,
            QStringLiteral("数据库不接受这个文件的文字:") + alone.error(), QString()};
        if (const Result<> marked = ContentTable::store(db, dialect, {refused}); !marked) {
            error = marked.error();
            return false;
        }
    }
    return true;
}

} // namespace

Outcome run(const QSqlDatabase& db, const SqlDialect& dialect, const QString& attachmentFolder,
            const std::atomic_bool& stop, const std::function<void(qint64)>& told)
{
    Outcome outcome;
    // Reading files is the work: a few threads, leaving the rest of the computer to the
    // teacher.
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
    const auto read = [&](const QVector<ContentTable::Pending>& items, ContentTable::State mark) {
        // Marked first, so that a file that ends the reading is known by the next reader.
        if (const Result<> marking = ContentTable::store(db, dialect, marked(items, mark));
            !marking) {
            outcome.error = marking.error();
            return false;
        }
        const QVector<ContentTable::Entry> entries = QtConcurrent::blockingMapped(
            &pool, items, [&attachmentFolder, &stop](const ContentTable::Pending& item) {
                // A stop leaves the rest waiting, as they were.
                if (stop) {
                    return ContentTable::Entry{item.savedName, ContentTable::Waiting, QString(),
                                               QString()};
                }
                return ItemText::read(item, attachmentFolder);
            });
        if (!storeEach(db, dialect, entries, outcome.error)) {
            return false;
        }
        outcome.read += std::count_if(entries.begin(), entries.end(), [](const auto& e) {
            return e.state != ContentTable::Waiting;
        });
        if (told) {
            told(ContentTable::waitingCount(db, dialect));
        }
        return true;
    };
    if (const Result<> marking = ContentTable::markEndedWhileReading(db, dialect); !marking) {
        outcome.error = marking.error();
        return outcome;
    }
    // The items of a batch that an earlier reader did not finish, one at a time; then the
    // rest in batches.
    for (const auto& [limit, state] :
         {std::pair{1, ContentTable::Reading}, std::pair{kBatch, ContentTable::Waiting}}) {
        while (!stop) {
            const Result<QVector<ContentTable::Pending>> pending =
                ContentTable::waiting(db, dialect, limit, state);
            if (!pending) {
                outcome.error = pending.error();
                return outcome;
            }
            if (pending->isEmpty()) {
                break;
            }
            if (!read(*pending, state == ContentTable::Reading ? ContentTable::ReadingAlone
                                                               : ContentTable::Reading)) {
                return outcome;
            }
        }
    }
    outcome.stopped = stop;
    return outcome;
}

} // namespace ContentCatchUp
