#pragma once

// What the item commands do to one listed item, apart from any window: find the stored file
// behind a list key, open it, save a copy of it elsewhere, delete the item from the library.
// The user is asked and told through the program's message boxes and save dialog.

#include "core/Result.h"
#include "library/StoredFileRelease.h"
#include "storage/LibraryContext.h"

#include <QString>
#include <functional>

// The stored name of a listed item: its key less the library folder. A key from elsewhere
// (a library folder since moved) gives the part after its last separator.
QString StoredNameOfKey(const QString& libraryFolder, const QString& key);

// Whether a stored name names a file directly inside the library folder. Names holding a
// separator, "." or ".." are never used to reach a file: a row written by hand or by a
// damaged library must not lead the commands to files outside the library.
bool IsPlainStoredName(const QString& name);

// The path in the library folder of the stored file behind a key, whether or not a file is
// there; empty when the name would lead elsewhere or no library folder is known.
QString StoredPathOfKey(const QString& libraryFolder, const QString& key);

// Copies source over target: first to a temporary name beside the target, then moved into
// place, so that a copy that fails half way never destroys a file standing at the target.
Result<> CopyReplacing(const QString& source, const QString& target);

enum class ItemResult
{
    Done,    // opened, copied, deleted
    Stopped, // the user cancelled or answered No; nothing changed
    Missing, // the library holds no such file (the user has been told)
    Failed,  // the user has been told what failed
};

// Hands the stored file to the program the system associates with its type.
ItemResult OpenItem(const LibraryContext& library, const QString& key);

// Asks for a target, proposing proposedName, and copies the stored file there, asking
// before replacing a file. chosenTarget receives the dialog's answer (empty when cancelled).
ItemResult SaveItemAs(const LibraryContext& library, const QString& key,
                      const QString& proposedName, QString* chosenTarget = nullptr);

// After the user confirms, deletes every row of the item's stored name and the stored file,
// then runs refresh (which returns false when it failed, after telling the user).
ItemResult DeleteItem(const LibraryContext& library, const QString& key, const QString& text,
                      const std::function<bool()>& refresh);

// What deleting an item did: whether its rows are gone (false: the database failed, and said
// so through its handler; nothing changed), and what became of its stored file.
struct ItemRemoval
{
    bool rowsDeleted = false;
    StoredFileRelease file;
};

// Deletes every row of the stored name and then the stored file, asking nobody: the part of
// DeleteItem after the user confirmed, for callers that confirm in their own way. The caller
// checks MayDelete.
ItemRemoval RemoveItem(const LibraryContext& library, const QString& storedName);

// Students may look at the library but not delete from it.
bool MayDelete(const LibraryContext& library);
