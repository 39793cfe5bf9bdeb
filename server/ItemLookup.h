#pragma once

// The one way a route of the server turns an item id from a request into an item of the
// library. An id is the item's stored name; it reaches a file only when it is a plain file
// name (nothing that could climb out of the library folder) and a row of the items' table
// holds it, so that a request can never name a file the library did not record. Every
// route that takes an id goes through FindItem.

#include "server/ItemRow.h"
#include "storage/LibraryContext.h"

#include <QString>
#include <optional>

// Whether id has the form of a stored name: not empty, no "/" or "\", no "..", no NUL. Says
// nothing about whether the library holds it.
bool IsItemId(const QString& id);

// The item whose stored name is exactly id, when id has the form of one and the library
// records it (the first row of that name in import order, where an old library has two);
// nothing otherwise, also when the database fails.
std::optional<ItemRow> FindItem(const LibraryContext& library, const QString& id);
