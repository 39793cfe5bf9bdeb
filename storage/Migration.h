#pragma once

// Moving a whole library from one database to another (a file to a server or back): the
// users, the items, the usage log, and the items' stored files into the target's library
// folder. The target must be new or empty; the rows are written in one transaction, and a
// failure leaves the target as it was.

#include "core/Result.h"
#include "storage/TableRows.h"

#include <QString>
#include <QStringList>
#include <functional>

struct MigrationReport
{
    int users = 0;
    int items = 0;
    int usageRows = 0;
    int files = 0;              // stored files copied
    int missingFiles = 0;       // items whose stored file was not in the source folder
    QStringList missingNames;   // their stored names, exactly as the rows hold them
    int checksumMismatches = 0; // copies that do not read back byte for byte
    QStringList orphanNames;    // files of the source folder that no item names (not copied)
};

// The rows of the three tables of a library, read from wherever they come from.
struct LibraryRows
{
    TableRows users;
    TableRows items;
    TableRows usage;
};

// Copies the library of `from`, with its stored files in fromFolder, into `to` and toFolder;
// the source is only read.
// progress gets one line per step.
Result<> MigrateLibrary(const QString& from, const QString& fromFolder, const QString& to,
                        const QString& toFolder, MigrationReport& report,
                        const std::function<void(const QString&)>& progress = {});

// Copies the stored files of names from one library folder into another, each under a
// temporary name first, checked byte for byte and then renamed; a file already there with the
// same bytes counts as copied, one with other bytes stops the copy. A name whose file is not
// in the source folder is counted in report and skipped. copied lists the files this call
// made (for the caller to take back), whether it succeeds or fails.
Result<> CopyStoredFiles(const QStringList& names, const QString& fromFolder,
                         const QString& toFolder, MigrationReport& report, QStringList& copied,
                         const std::function<void(const QString&)>& progress = {});

// Writes the rows into `to` (new or empty, as above) and copies the stored files the items
// name from fromFolder into toFolder; the same folder for both keeps the files where they
// are. Only the library's own columns are written; one the rows lack stays empty.
Result<> WriteLibrary(const LibraryRows& rows, const QString& fromFolder, const QString& to,
                      const QString& toFolder, MigrationReport& report,
                      const std::function<void(const QString&)>& progress = {});

// The name in the target folder under which a stored file is copied before it takes its own
// name; one left behind by a run that was stopped is replaced by the next run.
QString UnfinishedCopyName(const QString& storedName);

// The library folder of a database path: "Attachment" beside a file; for a server
// database there is none to derive (empty text).
QString DefaultLibraryFolder(const QString& databasePath);
