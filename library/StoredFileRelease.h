#pragma once

// Removing an item's stored file once its row no longer names it. One file may be named by
// several rows (an item whose stored name another row shares, or names the file system does
// not tell apart), so the file goes only when no row names it any more.

#include <QString>

class DatabaseConnection;

struct StoredFileRelease
{
    enum Result
    {
        Removed,
        NothingThere, // no such file, or a name that would lead out of the library folder
        StillNamed,   // another row still names the file: it stays
        Failed,       // the file or the check failed; the file stays
    };
    Result result = NothingThere;
    QString path;  // the file concerned
    QString error; // for Failed: why
};

enum class TrimmedVariant
{
    Ignore,
    // When no file bears exactly the stored name, the name less its leading and trailing
    // blanks is tried: libraries written by other programs hold rows whose names gained
    // blanks that the file's name never had.
    TryWhenExactIsMissing,
};

// Removes the file in folder (ending in a separator) that a row's former stored name stood
// for, unless a row of tblAttachment still names it. Call it after the row has been changed
// or deleted.
StoredFileRelease ReleaseStoredFile(DatabaseConnection& db, const QString& folder,
                                    const QString& storedName, TrimmedVariant trimmed);
