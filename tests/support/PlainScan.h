#pragma once

// What a search of the current library finds without any index: the plain LIKE over every
// row, in the order of the program's lists. The suites of the file-name and content indexes
// compare the rows of the find command with it.

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace PlainScan {

// The stored names of the rows a statement reads, in its order.
QStringList savedNames(const QString& sql, const QVariantList& params);

// The stored names of the items for which condition (an SQL condition on the items' table with
// one placeholder, bound to content between two "%") holds, of the kind given (0: any), in the
// order of the program's lists.
QStringList items(const QString& condition, const QString& content, int kind = 0);

} // namespace PlainScan
