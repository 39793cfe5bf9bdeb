#pragma once

// Writes the usage-time row of every session that has ended (logout, running out, its user
// deleted), as the desktop writes one for every run: from the login to the end, with the
// minutes between and the user's name. The rows are written on a worker, so that no request
// waits for them.

#include "server/SessionStore.h"

#include <QFuture>
#include <QList>

class WorkerPool;

class UsageRecorder
{
public:
    explicit UsageRecorder(WorkerPool* pool = nullptr) : m_pool(pool) {}
    void setPool(WorkerPool* pool) { m_pool = pool; }

    // Finishes once every row is written (or failed; the failure goes to the library's
    // error handler, and the session stays ended).
    QFuture<void> record(const QList<SessionStore::Session>& ended) const;

private:
    WorkerPool* m_pool;
};
