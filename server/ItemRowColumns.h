#pragma once

// The columns the server reads for each item it describes, and the item they make: the
// columns of the desktop's result lists (library/LibraryQueries ItemListColumns, in the
// forms the drivers hand over fastest) followed by the kind and the title, which a browser
// needs to show a row without asking again.

#include "server/ItemRow.h"

#include <QString>

class QSqlQuery;
class SqlDialect;

// For "SELECT <these> FROM tblAttachment ...".
QString ItemRowColumns(const SqlDialect& dialect);

// The item of the current row of a query that selected ItemRowColumns, its file looked for in
// libraryFolder (ending in a separator).
ItemRow ReadItemRow(const QSqlQuery& query, const QString& libraryFolder);
