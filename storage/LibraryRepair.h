#pragma once

// Acts on what the library check found, without ever deleting a stored file: files that no
// row names are moved into the folder "lost+found" inside the library folder, temporary files
// of interrupted copies are removed (and with them the stored names an interrupted import
// gave its unrecorded copies), and rows whose file is missing are left for a person to
// decide. A file written in the last minutes may belong to an import that is running right
// now (its row is not written yet): it is left where it is, unless it is a temporary file
// whose name says which process wrote it and that process has ended (on a folder of this
// computer). Leftovers of interrupted library creation, restore or conversion beside the
// database file are removed under the same rules.

#include "storage/LibraryCheck.h"

#include <QStringList>

struct LibraryRepairReport
{
    QStringList moved;     // names now in lost+found (as they are called there)
    QStringList removed;   // temporary files removed
    QStringList tooRecent; // left alone: written in the last minutes
    QStringList failures;  // what could not be done, and why
    QStringList lines() const;
};

// Seconds a file must be left unchanged before the repair touches it; 0 when the person
// knows that nothing writes to the library now.
constexpr int kRepairQuietSeconds = 10 * 60;

LibraryRepairReport RepairLibrary(const QString& libraryFolder, const LibraryCheckReport& found,
                                  int quietSeconds = kRepairQuietSeconds);
