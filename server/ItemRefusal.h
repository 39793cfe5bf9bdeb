#pragma once

// The item a route names by its id, found on a worker through FindItem, so that every route
// refuses a missing one, or an id that is no stored name, with the same answer.

#include "server/ItemRow.h"
#include "storage/LibraryContext.h"

#include <QHttpServerResponse>
#include <QString>
#include <optional>

// 503 when the library cannot be reached (LibraryRefusal), 404 when id names no item of it,
// or none with item filled.
std::optional<QHttpServerResponse> ItemRefusal(const LibraryContext& library, const QString& id,
                                               ItemRow& item);
