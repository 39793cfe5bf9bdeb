/*
 * Runs one statement on the caller's query, prepared only when there are values to bind, and
 * leaves any rows there for the caller to step through.
 */
#include "storage/BoundStatement.h"

#include <QSqlError>
#include <QSqlQuery>

namespace BoundStatement {

bool run(QSqlQuery& q, const QString& sql, const QVariantList& params, QString& error)
{
    bool ok = false;
    if (params.isEmpty()) {
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        // After a failed prepare nothing is bound or executed, so lastError still tells why.
        for (int i = 0; ok && i < params.size(); ++i) {
            q.bindValue(i, params.at(i));
        }
        ok = ok && q.exec();
    }
    if (!ok) {
        error = q.lastError().text();
    }
    return ok;
}

qint64 number(QSqlQuery& q, const QString& sql, QString& error, const QVariantList& params)
{
    if (!run(q, sql, params, error) || !q.next()) {
        return -1;
    }
    return q.value(0).toLongLong();
}

} // namespace BoundStatement
