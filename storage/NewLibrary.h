#pragma once

#include "core/Result.h"

#include <QString>

// Makes a new, empty library: the database file at databasePath with every table, one
// super administrator with the given name and password hash (HashPassword), and the
// library folder "Attachment" beside it. An existing file is never replaced. A failure
// names what failed and leaves nothing.
Result<> CreateLibrary(const QString& databasePath, const QString& adminName,
                       const QString& passwordHash);

// Makes the tables of a library and nothing else (for a library that is filled from
// another one). A file is made anew and never replaces one; a server database must hold
// no library yet.
Result<> CreateLibraryTables(const QString& databasePath);
