#pragma once

// Bringing over a library of the first program: its Access database (tblUser, tblAttachment
// and 使用时间) and the library folder beside it, into a new library of ours. The old files
// are only read, never changed.

#include "core/Result.h"
#include "storage/Migration.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct LegacyImportReport : MigrationReport
{
    // Users whose old password was empty: they still log in with an empty password, until
    // someone gives them one.
    QStringList blankPasswordUsers;
};

// The three tables of an old Access database, or why the file cannot be read or which of
// them it lacks.
Result<LibraryRows> ReadAccessLibrary(const QString& accessPath);

// Writes the old rows into the new library `target` (a file that does not exist yet, or an
// empty server database) and copies the items' stored files from oldFolder into
// targetFolder under the same stored names. Passwords kept in clear text become hashes;
// dates stay as they were. On failure the target is left as it was.
Result<> ImportLegacyLibrary(const LibraryRows& old, const QString& oldFolder,
                             const QString& target, const QString& targetFolder,
                             LegacyImportReport& report,
                             const std::function<void(const QString&)>& progress = {});

// Both steps for an Access file.
Result<> ImportAccessLibrary(const QString& accessPath, const QString& oldFolder,
                             const QString& target, const QString& targetFolder,
                             LegacyImportReport& report,
                             const std::function<void(const QString&)>& progress = {});
