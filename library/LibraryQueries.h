#pragma once

// The statements that list library items, written once for every window that lists them.

#include "storage/SqlDialect.h"

class DatabaseConnection;

#include <QString>
#include <QVariantList>

struct ItemQuery
{
    QString sql;
    QVariantList params;
};

// The find command of the find window and the builders, in the library of db (whose indexes
// it looks at to pick the fastest statement): by a part of the file name
// (optionally of one kind, named by its kind text), when the condition is exactly
// ContentCondition() by a part of the text read from the item's file (of one kind too), or,
// when the condition is exactly "用户名", by a part of the importing user's name. exercisesOnly
// restricts both to the items titled "习题". "%" and "_" typed in the text keep their wildcard
// meaning. "内容": the condition of a find by the items' texts.
QString ContentCondition();

ItemQuery FindQuery(DatabaseConnection& db, const QString& condition, const QString& content,
                    const QString& kindText, bool exercisesOnly = false);

// What a browse window lists: by kind code (kind > 0) or else by title.
struct BrowseChoice
{
    int kind = 0;
    QString title;
};

// Browse's list of folders: the distinct non-empty folder names of the chosen items, sorted.
ItemQuery FolderListQuery(DatabaseConnection& db, const BrowseChoice& choice);
// Browse's items of one folder (an exact name, "_" and "%" being plain characters), or of
// every folder when allFolders is set, in import order.
ItemQuery FolderItemsQuery(const SqlDialect& dialect, const BrowseChoice& choice,
                           const QString& folder, bool allFolders);

// The columns a result list reads, for "SELECT <these> FROM ...": the stored name that keys
// a row (and that the item commands open, save and delete by), the file name, the folder, the
// user and the date, under their own names, in the forms the lists read fastest (bytes or
// text). Only these: the driver converts every column of every row it reads.
QString ItemListColumns(const SqlDialect& dialect);

// "ORDER BY ..." for lists of items in the order they were imported, the same on either
// engine: by the date of the import, then by the stored name, whose stem is the time of
// the import and grows by a "1" for each later import of that second that would have
// taken the same name. An overwritten item keeps its date and takes a new stored name.
QString ItemOrderBy(const SqlDialect& dialect);
