#include "server/UsageRecorder.h"

#include "server/WorkerPool.h"
#include "storage/LibraryContext.h"
#include "users/UsageLog.h"

QFuture<void> UsageRecorder::record(const QList<SessionStore::Session>& ended) const
{
    if (ended.isEmpty() || !m_pool) {
        return QtFuture::makeReadyFuture();
    }
    return m_pool
        ->run<bool>([ended](const LibraryContext& library) {
            bool written = true;
            for (const SessionStore::Session& s : ended) {
                LibraryContext own = library;
                own.userName = s.userName;
                own.userLevel = QString::number(s.level);
                written = WriteUsageRow(own, s.loginTime, s.lastSeen) && written;
            }
            return written;
        })
        .then([](bool) {});
}
