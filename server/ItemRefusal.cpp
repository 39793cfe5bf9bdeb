/*
 * Checks the library before looking the id up, so that a library already known to be unreachable
 * is not reported as an unknown item; item is changed only on success.
 */
#include "server/ItemRefusal.h"

#include "server/ItemLookup.h"
#include "server/JsonReply.h"
#include "server/LibraryRefusal.h"

std::optional<QHttpServerResponse> ItemRefusal(const LibraryContext& library, const QString& id,
                                               ItemRow& item)
{
    if (auto refused = LibraryRefusal(library)) {
        return refused;
    }
    std::optional<ItemRow> found = FindItem(library, id);
    if (!found) {
        return ErrorReply(QHttpServerResponse::StatusCode::NotFound,
                          QStringLiteral("积件库中没有这个积件"));
    }
    item = std::move(*found);
    return std::nullopt;
}
