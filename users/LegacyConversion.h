#pragma once

#include <QString>

// The library's database file turned out to be the first program's Access database (a school
// moving over keeps its Data.mdb where it was). Asks whether to convert it; on Yes the old
// file is kept beside it as NAME.access, the converted library takes its name, and the
// library folder stays as it is. Returns whether `path` now holds a library of ours; when it
// does not, the user has been told why (and how to convert it with kelvastra-db) and the
// program has been ended.
bool ConvertLegacyDatabase(const QString& path);
