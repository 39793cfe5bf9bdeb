#pragma once

// A transaction that holds the right to write one table from its start: a rule checked
// inside it sees the table as the write will find it, whatever other connections do in
// the meantime. Rolled back unless committed.

#include "storage/SqlDialect.h"

#include <QSqlDatabase>
#include <QString>

class TableWriteTransaction
{
public:
    TableWriteTransaction(const QSqlDatabase& db, const SqlDialect& dialect, const QString& table);
    ~TableWriteTransaction();
    TableWriteTransaction(const TableWriteTransaction&) = delete;
    TableWriteTransaction& operator=(const TableWriteTransaction&) = delete;

    // Whether the transaction began; error() says why not.
    bool isActive() const { return m_active; }
    bool commit();
    void rollback();
    // The engine's words on what failed.
    QString error() const { return m_error; }

private:
    QSqlDatabase m_db;
    bool m_active = false;
    QString m_error;
};
