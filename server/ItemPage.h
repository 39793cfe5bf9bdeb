#pragma once

// One page of a list of items that the desktop's queries make (find, a browsed folder), and
// how many items the whole list has: a browser asks for a page at a time, so that a search
// over a million items answers as quickly as one over a hundred. The page is cut by the
// database from the query's own order, so that the pages together are exactly the desktop's
// rows.

#include "library/LibraryQueries.h"
#include "server/ItemRow.h"
#include "storage/LibraryContext.h"

#include <QVector>
#include <optional>

struct ItemPage
{
    qint64 total = 0;      // the rows of the whole list
    QVector<ItemRow> rows; // at most limit of them, from offset on
};

// The rows offset .. offset + limit - 1 of query (made by FindQuery or FolderItemsQuery for
// library's database) and the count of all; nothing when the database failed (its text is in
// the connection's lastError()).
std::optional<ItemPage> ReadItemPage(const LibraryContext& library, const ItemQuery& query,
                                     qint64 offset, int limit);
