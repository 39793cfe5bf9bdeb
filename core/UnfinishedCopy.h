#pragma once

// The names under which a file is written into a library folder before it takes its own
// stored name. A run that is killed half way leaves such a file behind; the library check
// recognises all of them, so every writer takes its name from here.

#include <QString>

// Where an import writes a copy in full before linking it to the first free stored name:
// unique to this process and attempt.
QString StoreCopyName();

// Where a migration or a restore copies a stored file: it depends on the stored name alone,
// so that a later run finds and replaces what an earlier run left.
QString MigrationCopyName(const QString& storedName);

// Whether a name in a library folder is one of the above, or what an import of an earlier
// version left (".NAME.part-PID-HEX", copied before it replaced its reserved name).
bool IsUnfinishedCopyName(const QString& name);

// Whether a temporary name carries the process id of its writer (the names above but a
// migration's, and a database being made, "NAME.creating-PID") and no process of that id
// runs on this computer: then nobody is writing it any more. Only meaningful for a folder on
// this computer's own disks; a writer on another computer has an id of its own there.
bool WriterOfNameHasEnded(const QString& name);
