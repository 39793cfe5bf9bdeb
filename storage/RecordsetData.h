#pragma once

// The rows a recordset and its clones share.

#include "storage/Recordset.h"

#include <QVariantList>

class QSqlQuery;

struct Recordset::Data
{
    bool open = false;
    QString connectionName; // reached by name, so a closed connection is noticed
    QString databasePath;   // named in failure messages
    bool reportErrors = true;
    SqlDialect dialect;
    QString table; // unquoted name of the one table the rows come from
    bool editable = false;
    QStringList columns;
    QString statement;   // what read the rows, to read them afresh
    QVariantList params; // its bound values
    Recordset::WriteRule rule;
    QVector<QVector<QVariant>> rows;
    QVector<bool> deleted;
    quint64 version = 0; // grows with every change that alters which rows exist

    int columnIndex(const QString& name) const;
    // Runs a statement with its values bound. A server prepares only queries and row
    // changes, so a statement without values (a schema change, say) runs as it is.
    static bool execWith(QSqlQuery& q, const QString& sql, const QVariantList& params);
    // Reads every row of a query that ran, or gives the engine's words for why it could not.
    static Result<QVector<QVector<QVariant>>> readAll(QSqlQuery& q);
};
