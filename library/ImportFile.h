#pragma once

// Bringing one file into the library: a copy in the library folder under a generated,
// unique stored name, and a row of tblAttachment recording where it came from.

#include "storage/LibraryContext.h"

#include <QDateTime>
#include <QString>
#include <functional>

// The stored name's stem for a moment: year, month, day, hour, minute, second, then the
// month and the second again without leading zeros ("2011030514070939").
QString NameStem(const QDateTime& when);

// The folder part of a path: everything before its last separator; empty without one.
// A file in the root folder gives the root itself ("/" here, "D:" for a drive).
QString ParentFolderOf(const QString& path);

struct ImportOutcome
{
    enum Result
    {
        Recorded, // a new row, or an existing item overwritten
        Declined, // the user would neither overwrite nor give another name
        Failed,   // the copy or the database failed; nothing was recorded
    };
    Result result = Failed;
    QString storedName; // SaveFileName of the recorded item
    QString error;      // for Failed: what failed and why, naming the file
};

using ImportProgress = std::function<void(qint64 done, qint64 total)>;

// What the import knows when the same user has already imported a file of the same name from
// the same folder.
struct DuplicateQuestion
{
    QString fileName;   // the name that is taken: the source's own, or the last new name given
    QString sourceName; // the source file's own name
    QString extension;  // the source's extension; a new name gets "." and it appended
    int round = 1;      // 1 for the source's own name, 2 once a new name was taken too, ...
};

struct DuplicateAnswer
{
    enum Choice
    {
        Overwrite, // the existing item takes the new file
        Rename,    // import as a new item named newName + "." + extension
        Skip,      // import nothing
    };
    Choice choice = Skip;
    QString newName; // for Rename: the name without the extension; no folder in it
};

// Decides about an existing item of the same user, name and folder. It is asked again, with
// the next round, for as long as the new name given is taken as well.
using DuplicateResolver = std::function<DuplicateAnswer(const DuplicateQuestion&)>;

// Whether a typed name can be a file name of its own: it may not reach into other folders,
// since it is used as one later on (saving an item back out).
bool IsUsableNewName(const QString& name);

// The program's way of deciding: asks the user whether to overwrite ("库里已经有同名文件 ..."),
// and on No for a new name, asking again while the name typed would reach into a folder.
// An empty name (or Cancel) skips the file.
DuplicateAnswer AskUserAboutDuplicate(const DuplicateQuestion& question);

// Imports the file at path into library with the given kind code and title, in the name of
// the library's user; resolve decides when the same user already imported a file of that name
// from that folder.
ImportOutcome ImportFileEx(const LibraryContext& library, const QString& path, int kind,
                           const QString& title, const DuplicateResolver& resolve,
                           const ImportProgress& progress = {});

// How an item is recorded when the file imported is not where it came from: a file sent to the
// web server arrives as a part file of the server's own, and is recorded under the teacher's
// own file name and folder, so that its duplicates are found as for the same file imported at
// the desktop.
struct ImportedAs
{
    QString fileName;   // the source's own name, with its extension
    QString folderName; // the folder it came from
};

// Imports the file at path as ImportFileEx does, but recorded as `as` names it.
ImportOutcome ImportFileAsEx(const LibraryContext& library, const QString& path,
                             const ImportedAs& as, int kind, const QString& title,
                             const DuplicateResolver& resolve, const ImportProgress& progress = {});

// The same for a file named by the bytes the system holds, which need not be UTF-8: the
// name recorded is read as UTF-8 where valid and as GB18030 otherwise (DecodeNativeName).
ImportOutcome ImportNativeFileEx(const LibraryContext& library, const QByteArray& nativePath,
                                 int kind, const QString& title, const DuplicateResolver& resolve,
                                 const ImportProgress& progress = {});

// The import as the program's windows use it: into CurrentLibrary(), duplicates are decided by the
// user (AskUserAboutDuplicate). True when the file was recorded; false when the user declined or it
// failed (a failure has been reported to the user).
bool ImportFile(const QString& path, int kind, const QString& title);
