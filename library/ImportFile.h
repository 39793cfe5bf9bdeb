#pragma once

// Bringing one file into the library: a copy in the library folder under a generated,
// unique stored name, and a row of tblAttachment recording where it came from.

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

// Imports the file at path with the given kind code and title for the current user. Asks
// (through the dialogs) when the same user already imported a file of that name from that
// folder: overwrite it, or import under another name.
ImportOutcome ImportFileEx(const QString& path, int kind, const QString& title,
                           const ImportProgress& progress = {});

// True when the file was recorded; false when the user declined or it failed (a failure
// has been reported to the user).
bool ImportFile(const QString& path, int kind, const QString& title);
