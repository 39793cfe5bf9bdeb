#pragma once

// Where a library's database is: an SQLite file (a path), or a PostgreSQL server database
// (an address "postgresql://user@host:port/dbname?option=value"). The server's password is
// never part of the address: libpq finds it in ~/.pgpass, PGPASSFILE or a service file.

#include "core/Result.h"

#include <QString>

class QSqlDatabase;

bool IsServerAddress(const QString& path);

// The folder of a database path, up to and including its last separator (empty when none).
QString DatabaseFolderOf(const QString& databasePath);

// The database as shown to the user: a file in the system's notation, an address as it is.
QString ShownDatabase(const QString& path);

// Sets up a connection (already made with the right driver) for a server address, or says why
// the address cannot be used.
Result<> ConfigureServerConnection(QSqlDatabase& db, const QString& address);
