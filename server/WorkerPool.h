#pragma once

// The threads that do whatever is too slow for the one thread that runs every HTTP handler:
// database queries, reading files' texts, rendering. Each thread keeps a connection of its
// own to the library, opened when it first needs one and kept for its life, so a query never
// waits for a connection nor shares one. The work gets the library without a user (the route
// fills a copy with the request's user before calling a rule that needs one) and its result
// comes back as a QFuture, which a handler may return as it is.
//
// Logins have two threads of their own: a password check costs about 70 ms and 64 MiB, and a
// crowd logging in at the start of a lesson must not hold up everybody's queries, nor take
// more memory than two checks at a time.

#include "storage/LibraryContext.h"

#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>

class WorkerPool
{
public:
    WorkerPool(const QString& library, const QString& attachmentFolder, int workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    template <class T> QFuture<T> run(std::function<T(const LibraryContext&)> work)
    {
        return start<T>(m_pool, std::move(work));
    }
    template <class T> QFuture<T> runLogin(std::function<T(const LibraryContext&)> work)
    {
        return start<T>(m_loginPool, std::move(work));
    }

    // Lets the running work finish and ends the threads (and their connections).
    void stop();

private:
    template <class T>
    QFuture<T> start(QThreadPool& pool, std::function<T(const LibraryContext&)> work)
    {
        return QtConcurrent::run(
            &pool, [this, work = std::move(work)]() -> T { return work(threadLibrary()); });
    }
    // The library through the calling thread's own connection (opened now when it has none
    // or its last attempt to open failed: a database that was away may be back).
    LibraryContext threadLibrary() const;

    QString m_library;
    QString m_attachmentFolder;
    QThreadPool m_pool;
    QThreadPool m_loginPool;
};
