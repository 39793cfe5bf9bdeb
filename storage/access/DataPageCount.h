#pragma once

// The rows a table's data pages hold, counted from the pages themselves. libmdb's row
// fetching takes a page it cannot read for the end of the table, and passes over a row it
// cannot take apart, without a word; what it fetched is held against this count (and the
// count the table definition keeps) before a table counts as read whole. The pages are the
// ones the table's usage map names, each read here with its read checked; the rows are
// those libmdb would fetch: on the table's own data pages, not flagged as deleted.

#include "core/Result.h"

#include <QString>
#include <mdbtools.h>

// The rows on the data pages of table, or what could not be read, naming the table and the
// page.
Result<int> DataPageRowCount(MdbTableDef* table, const QString& tableName);
