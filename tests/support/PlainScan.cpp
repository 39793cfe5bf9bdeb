/*
 * Builds a SELECT over the attachment table in the current database's dialect and collects the
 * SaveFileName column of the rows. The condition becomes part of the statement's text, while the
 * content travels as a bound value.
 */
#include "support/PlainScan.h"

#include "library/LibraryQueries.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"
#include "storage/SharedState.h"

#include <QSqlQuery>

namespace PlainScan {

QStringList savedNames(const QString& sql, const QVariantList& params)
{
    QStringList out;
    CurrentDb().ReadRows(sql, params, [&out](const QSqlQuery& q) {
        out << q.value(QStringLiteral("SaveFileName")).toString();
    });
    return out;
}

QStringList items(const QString& condition, const QString& content, int kind)
{
    const SqlDialect& d = CurrentDb().dialect();
    QString sql =
        QStringLiteral("SELECT * FROM %1 WHERE %2").arg(d.quote(Schema::tblAttachment), condition);
    QVariantList params = {u'%' + content + u'%'};
    // The condition's placeholder comes first in the statement, so the kind is bound second.
    if (kind > 0) {
        sql += QStringLiteral(" AND %1 = ?").arg(d.quote(QStringLiteral("tblFileKind")));
        params << kind;
    }
    return savedNames(sql + u' ' + ItemOrderBy(d), params);
}

} // namespace PlainScan
