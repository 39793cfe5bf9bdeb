/*
 * Turns ended sessions into usage rows, either directly through a given library or, with record,
 * on a pool's worker.
 */
#include "server/UsageRecorder.h"

#include "server/WorkerPool.h"
#include "storage/LibraryContext.h"
#include "users/UsageLog.h"

bool UsageRecorder::write(const LibraryContext& library, const QList<SessionStore::Session>& ended)
{
    bool written = true;
    for (const SessionStore::Session& s : ended) {
        LibraryContext own = library;
        own.userName = s.userName;
        own.userLevel = QString::number(s.level);
        // The write stands before the &&, so one failed row doesn't keep the later ones from being
        // written.
        written = WriteUsageRow(own, s.loginTime, s.lastSeen) && written;
    }
    return written;
}

QFuture<bool> UsageRecorder::record(const QList<SessionStore::Session>& ended) const
{
    // Without a pool nothing is written, and the answer is still true.
    if (ended.isEmpty() || !m_pool) {
        return QtFuture::makeReadyFuture(true);
    }
    return m_pool->run<bool>(
        [ended](const LibraryContext& library) { return write(library, ended); });
}
