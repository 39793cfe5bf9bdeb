#pragma once

// The names under which a file is written into a library folder before it takes its own
// stored name. A run that is killed half way leaves such a file behind; the library check
// recognises all of them, so every writer takes its name from here.

#include <QString>

// Where an import copies a file before it replaces its reserved stored name: unique to this
// process and attempt, so that two imports never write into one temporary file.
QString ImportCopyName(const QString& storedName);

// Where a migration or a restore copies a stored file: it depends on the stored name alone,
// so that a later run finds and replaces what an earlier run left.
QString MigrationCopyName(const QString& storedName);

// Whether a name in a library folder is one of the above.
bool IsUnfinishedCopyName(const QString& name);
