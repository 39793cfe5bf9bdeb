#pragma once

// The rows a recordset and its clones share.

#include "storage/Recordset.h"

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
    QVector<QVector<QVariant>> rows;
    QVector<QVariant> keys;
    QVector<bool> deleted;
    quint64 version = 0; // grows with every change that alters which rows exist

    int columnIndex(const QString& name) const;
};
