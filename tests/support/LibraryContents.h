#pragma once

#include <QString>
#include <QStringList>

// What a library holds, as sorted lines that two libraries can be compared by: every user,
// every item with its date and the digest of its stored file in `folder`, every usage row.
// A password that is a hash shows as "hash" when hashesAlike is set (two hashes of one
// password differ by their salt).
QStringList LibraryContents(const QString& database, const QString& folder,
                            bool hashesAlike = false);

// The SHA-256 of a file's bytes, in hex; empty for a file that cannot be read.
QString FileDigest(const QString& file);

// Every file of a folder, hidden ones too, with its digest: "name digest", by name.
QStringList FolderState(const QString& folder);
