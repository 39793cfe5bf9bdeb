#pragma once

// One statement run on a query with its values bound in order, for the index code that
// builds its tables statement by statement: whether it ran, and the engine's text of what
// failed for the caller to pass on.

#include <QString>
#include <QVariantList>

class QSqlQuery;

namespace BoundStatement {

// Runs sql on q, prepared with params bound in order when there are any; false with the
// engine's error in error when it fails.
bool run(QSqlQuery& q, const QString& sql, const QVariantList& params, QString& error);

// The first value of the first row of sql as a number; -1 when it fails or has no row.
qint64 number(QSqlQuery& q, const QString& sql, QString& error, const QVariantList& params = {});

} // namespace BoundStatement
