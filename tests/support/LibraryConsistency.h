#pragma once

// What a test finds when it looks at a whole library after something went wrong: whether
// the database opens and is sound, whether every row names a complete stored file, and what
// else the library folder holds. It uses only the program's way of opening the database, so
// that it can judge a library independently of any repair tool.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

struct LibraryInspection
{
    QStringList problems; // empty when the library is consistent
    int rows = 0;
    int leftoverTemporaries = 0;          // copies interrupted under a temporary name
    int unnamedFiles = 0;                 // files under a plain name that no row names
    QSet<QString> items;                  // "user|file name|folder" of every row
    QHash<QString, QString> storedNameOf; // item -> its SaveFileName

    bool consistent() const { return problems.isEmpty(); }
};

// The checksums a row's stored file may have, given the path the row says it came from
// (FolderName + "/" + FileName); an empty set means "whatever that file holds now".
using AcceptedDigests = std::function<QSet<QByteArray>(const QString& source)>;

// Opens the database as the program does and checks: the database is sound
// (integrity_check), no two rows share a stored name or an item, every row's stored file is
// in folder and its checksum is one the row's source accepts. Files the rows do not name are
// counted as leftover temporaries (by the temporary names the import, save as, migration and
// library creation use) or as unnamed files.
LibraryInspection InspectLibrary(const QString& database, const QString& folder,
                                 const AcceptedDigests& accepted = {});

// Whether a file name is one of the temporary names the program copies under.
bool IsTemporaryCopyName(const QString& fileName);

QByteArray FileSha256(const QString& path);
