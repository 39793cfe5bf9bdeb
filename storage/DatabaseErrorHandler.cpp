#include "storage/DatabaseErrorHandler.h"

namespace {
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
    return g_handler ? g_handler->handle(failure) : false;
}
