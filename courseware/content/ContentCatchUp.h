#pragma once

// Reads the texts of the items that have none yet, in batches: each batch's files are read on
// worker threads, and what was read is written in one transaction, so that a stop or a kill
// loses at most the batch being read, and the next run goes on where this one ended. An item
// imported meanwhile is found by the next batch.

#include "storage/SqlDialect.h"

#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <functional>

namespace ContentCatchUp {

// Files read per batch.
constexpr int kBatch = 64;

struct Outcome
{
    qint64 read = 0; // items whose text was written
    bool stopped = false;
    QString error; // the engine's words when a batch could not be written
};

// Reads batch after batch until no item waits, stop is set, or a batch fails. told hears how
// many items still wait after each batch.
Outcome run(const QSqlDatabase& db, const SqlDialect& dialect, const QString& attachmentFolder,
            const std::atomic_bool& stop, const std::function<void(qint64 waiting)>& told = {});

} // namespace ContentCatchUp
