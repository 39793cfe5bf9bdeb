/*
 * The constructor runs the dialect's opening statements in order, and m_active, set only after the
 * last succeeds, decides whether commit() and rollback() have anything to end.
 */
#include "storage/TableWriteTransaction.h"

#include <QSqlError>
#include <QSqlQuery>

TableWriteTransaction::TableWriteTransaction(const QSqlDatabase& db, const SqlDialect& dialect,
                                             const QString& table)
    : m_db(db)
{
    QSqlQuery q(m_db);
    const QStringList statements = dialect.beginWriting(dialect.quote(table));
    for (const QString& sql : statements) {
        if (!q.exec(sql)) {
            m_error = q.lastError().text();
            // A failed first statement began nothing. A later one fails inside the open
            // transaction, which must not stay on the connection.
            if (sql != statements.first()) {
                QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
            }
            return;
        }
    }
    m_active = true;
}

TableWriteTransaction::~TableWriteTransaction()
{
    rollback();
}

bool TableWriteTransaction::commit()
{
    if (!m_active) {
        return false;
    }
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("COMMIT"))) {
        m_error = q.lastError().text();
        // m_error already holds the reason COMMIT failed, and rollback() leaves it alone.
        rollback();
        return false;
    }
    m_active = false;
    return true;
}

void TableWriteTransaction::rollback()
{
    if (m_active) {
        m_active = false;
        // A connection that went away took its transaction with it.
        if (m_db.isOpen()) {
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        }
    }
}
