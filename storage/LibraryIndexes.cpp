#include "storage/LibraryIndexes.h"

#include "storage/FolderLists.h"
#include "storage/SearchIndex.h"

#include <algorithm>

namespace LibraryIndexes {

Result<> build(const QSqlDatabase& db, const SqlDialect& dialect,
               const std::function<void(int, int)>& progress)
{
    // The file-name index is nearly all of the work; the folder lists take one pass.
    const auto part = [&progress](int from, int share) {
        return [&progress, from, share](int done, int total) {
            if (progress) {
                progress(from + done * share / std::max(total, 1), 100);
            }
        };
    };
    if (Result<> searchIndex = SearchIndex::build(db, dialect, part(0, 90)); !searchIndex) {
        return searchIndex;
    }
    return FolderLists::build(db, dialect, part(90, 10));
}

bool isPresent(DatabaseConnection& db)
{
    return SearchIndex::isPresent(db) && FolderLists::isPresent(db);
}

} // namespace LibraryIndexes
