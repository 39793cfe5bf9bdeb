#pragma once

// Writes the usage-time row of every session that has ended (logout, running out, its user
// deleted or given a new password), as the desktop writes one for every run: from the login
// to the end, with the minutes between and the user's name.

#include "server/SessionStore.h"

#include <QFuture>
#include <QList>

class WorkerPool;
struct LibraryContext;

class UsageRecorder
{
public:
    explicit UsageRecorder(WorkerPool* pool = nullptr) : m_pool(pool) {}
    void setPool(WorkerPool* pool) { m_pool = pool; }

    // Writes the rows through a worker's library, on that worker. False when one could not be
    // written (the failure has gone to the library's error handler; the session stays ended).
    static bool write(const LibraryContext& library, const QList<SessionStore::Session>& ended);
    // Writes them on a worker of its own; the future finishes once they are written.
    QFuture<bool> record(const QList<SessionStore::Session>& ended) const;

private:
    WorkerPool* m_pool;
};
