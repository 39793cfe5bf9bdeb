#pragma once

// A library opened without its file-name index or folder lists (made by hand, or by a
// version before them) gets them as it opens, when it is small enough to index in a moment
// and this connection may change its tables; a wait box shows meanwhile. A larger one is
// left to `kelvastra-db reindex`, which the super administrator hears about once per
// library: indexing a million items holds the library's write lock for most of a minute.
// Until then find and browse read the whole table and find the same items.

// The most items a library may have to be indexed as it opens: a second or two.
inline constexpr int kIndexOnOpenItems = 50000;

void BuildMissingIndexesOnOpen(bool superAdmin, int upToItems = kIndexOnOpenItems);
