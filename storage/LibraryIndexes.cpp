#include "storage/LibraryIndexes.h"

#include "storage/FolderLists.h"
#include "storage/SearchIndex.h"

#include <algorithm>

namespace LibraryIndexes {

bool build(const QSqlDatabase& db, const SqlDialect& dialect, QString& error,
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
    return SearchIndex::build(db, dialect, error, part(0, 90)) &&
           FolderLists::build(db, dialect, error, part(90, 10));
}

bool isPresent(DatabaseConnection& db)
{
    return SearchIndex::isPresent(db) && FolderLists::isPresent(db);
}

} // namespace LibraryIndexes
