#pragma once

// The engine a benchmark's libraries are made on: the file database, or a throwaway
// PostgreSQL server of the benchmark's own (started on first use).

#include "support/PgServer.h"

#include <QtGlobal>
#include <cstdio>

// Makes the libraries of the benchmark on this engine from now on; false (said on the
// output) when there is no server to make them on.
inline bool UseBenchEngine(bool server)
{
    if (!server) {
        qunsetenv("KELVASTRA_TEST_ENGINE");
        return true;
    }
    qputenv("KELVASTRA_TEST_ENGINE", "postgresql");
    if (!PgServer::instance()) {
        std::printf("\nPostgreSQL: no test server (%s); skipped\n",
                    qPrintable(PgServer::startError()));
        return false;
    }
    return true;
}
