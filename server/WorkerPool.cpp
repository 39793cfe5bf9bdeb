#include "server/WorkerPool.h"

#include "storage/DatabaseConnection.h"

#include <memory>

namespace {

// A worker thread's connection, closed in the thread itself when the thread ends (a Qt SQL
// connection belongs to the thread that opened it).
struct ThreadConnection
{
    QString library;
    std::unique_ptr<DatabaseConnection> db;
};
thread_local ThreadConnection t_connection;

} // namespace

WorkerPool::WorkerPool(const QString& library, const QString& attachmentFolder, int workers)
    : m_library(library), m_attachmentFolder(attachmentFolder)
{
    // Threads never expire: each would take its connection with it.
    m_pool.setMaxThreadCount(qMax(1, workers));
    m_pool.setExpiryTimeout(-1);
    m_loginPool.setMaxThreadCount(2);
    m_loginPool.setExpiryTimeout(-1);
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::stop()
{
    m_pool.waitForDone();
    m_loginPool.waitForDone();
}

LibraryContext WorkerPool::threadLibrary() const
{
    ThreadConnection& c = t_connection;
    if (!c.db || c.library != m_library || !c.db->isOpen()) {
        c.db.reset();
        c.db = std::make_unique<DatabaseConnection>(m_library);
        c.library = m_library;
    }
    LibraryContext context;
    context.db = c.db.get();
    context.attachmentFolder = m_attachmentFolder;
    return context;
}
