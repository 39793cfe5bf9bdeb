#pragma once

// Whether a library's database and its library folder agree: the database is sound as its
// engine checks it (DatabaseIntegrity), every row names a stored file that is there, every
// stored file is named by a row, nothing is left of interrupted copies, and no two rows get
// in each other's way. The check only reads; LibraryRepair acts on what it found.

#include "core/Result.h"
#include "storage/ContentTable.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class DatabaseConnection;

// One row of tblAttachment, as far as the check needs it.
struct CheckedItem
{
    QString fileName;
    QString storedName;
    QString folderName;
    QString user;
};

// A copy under a stored name that has the same file under the temporary name of an
// unfinished copy beside it: an import made it and ended before it recorded it.
struct UnrecordedCopy
{
    QString name;      // the stored name
    QString temporary; // the temporary name of the same file
};

struct LibraryCheckReport
{
    QStringList databaseDamage;               // what the engine's own check found damaged
    QList<CheckedItem> missingFiles;          // rows whose stored file is not there
    QStringList unnamedFiles;                 // files in the folder that no row names
    QStringList unfinishedCopies;             // temporary files of interrupted copies
    QList<UnrecordedCopy> unrecordedCopies;   // files no row names, of interrupted imports
    QList<QList<CheckedItem>> sharedFiles;    // rows naming one stored file, by file
    QList<CheckedItem> emptyNames;            // rows without a file name or stored name
    QList<QList<CheckedItem>> duplicateItems; // rows for one user, file name and folder
    QStringList databaseLeftovers; // paths beside a database file: made, restored or converted
                                   // half way
    QStringList uncheckedParts;    // checks of the database that could not be run (no problem)
    // Items whose files no text could be read from, with the reasons (no problem of the
    // library: find by content does not find them), and how many wait to be read; -1 for a
    // library without the table of texts.
    QList<ContentTable::UnreadableItem> unreadableTexts;
    qint64 textsWaiting = 0;
    int items = 0; // rows read
    int files = 0; // entries of the library folder looked at

    bool isClean() const;
    int problemCount() const;
    // The report for a person, one line each, in the order of the fields above (what could
    // not be checked is not among them: notes()).
    QStringList lines() const;
    // What could not be checked, and the items whose texts could not be read, one line each.
    QStringList notes() const;
};

// Called now and then with the work done so far out of the whole (rows, then files).
using CheckProgress = std::function<void(qint64 done, qint64 total)>;

// Checks the library of db whose folder is libraryFolder. Fails when the library could not be
// read at all (then the report says nothing).
Result<> CheckLibrary(DatabaseConnection& db, const QString& libraryFolder,
                      LibraryCheckReport& report, const CheckProgress& progress = {});

// The folder inside a library folder where files that no row names are put aside.
QString LostAndFoundFolderName();
