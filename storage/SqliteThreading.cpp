#include "storage/SqliteThreading.h"

#include <sqlite3.h>

bool PrepareSqliteForThreads()
{
    // The program reads no statistics of SQLite's memory.
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}
