#pragma once

// Backups a school can make while the library is in use, and trust when it needs them: the
// database as it stood at one moment, the stored files its rows name, and a manifest of
// checksums (BackupManifest). A backup folder holds "Data.mdb" (an SQLite library, whichever
// engine the library ran on), "Attachment/" and the manifest, readable by its maker only.

#include "core/Result.h"

#include <QString>
#include <QStringList>
#include <functional>

// The file in a backup folder that lists the rows whose stored files the library did not have
// when it was backed up; only in such a backup, and under its manifest.
QString MissingListName();

struct BackupReport
{
    int items = 0;            // rows of tblAttachment in the backup
    int files = 0;            // stored files copied
    QStringList missingNames; // rows whose stored file was not in the library folder
};

using BackupProgress = std::function<void(const QString&)>;

// Backs up the library of database (a file or server address) with its libraryFolder into
// destination, which must be new or an empty folder. What a failed backup wrote is taken away again
// (a backup killed half way has no manifest and is never taken for a sound one). Finding none of
// the files the rows name (a library folder that is empty or not mounted) is such a failure. Rows
// whose file is missing from the library folder are in report.missingNames, and listed in the
// backup (MissingListName()).
Result<> BackupLibrary(const QString& database, const QString& libraryFolder,
                       const QString& destination, BackupReport& report,
                       const BackupProgress& progress = {});

struct RestoreReport
{
    int items = 0;            // rows of tblAttachment restored
    QStringList problems;     // what is wrong with a damaged backup
    QStringList missingNames; // rows whose stored file the backup did not hold either
};

// Restores the backup in backupFolder as a new library: target is a database file that does
// not exist yet, or an empty server database; targetFolder its library folder, missing or
// empty. A backup whose files do not match its manifest is refused before anything is
// written.
Result<> RestoreLibrary(const QString& backupFolder, const QString& target,
                        const QString& targetFolder, RestoreReport& report,
                        const BackupProgress& progress = {});
