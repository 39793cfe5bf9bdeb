/*
 * Routes storage failures, waits and notices through one process-wide handler, with a fallback
 * when none is set.
 */
#include "storage/DatabaseErrorHandler.h"

namespace {
// Nothing here deletes the handler, so it must outlive its installation.
DatabaseErrorHandler* g_handler = nullptr;
}

DatabaseErrorHandler* DatabaseErrorHandler::installed()
{
    return g_handler;
}

void DatabaseErrorHandler::install(DatabaseErrorHandler* handler)
{
    g_handler = handler;
}

bool TellDatabaseFailure(const DatabaseFailure& failure)
{
    // False also ends DatabaseConnection's retry loops, which repeat a busy statement while this
    // returns true.
    return g_handler ? g_handler->handle(failure) : false;
}

bool WaitForDatabaseWork(const QString& text, QFuture<void> work)
{
    if (g_handler) {
        return g_handler->wait(text, work);
    }
    // Blocks the calling thread; nobody can give up, hence true.
    work.waitForFinished();
    return true;
}

void TellDatabaseNotice(const QString& text, int icon)
{
    if (g_handler) {
        g_handler->notify(text, icon);
    }
}
