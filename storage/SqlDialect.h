#pragma once

// The one place that knows how the supported database engines differ. Queries are
// written once, with the fragments below where the engines disagree.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

class SqlDialect
{
public:
    enum Engine
    {
        SQLite,
        PostgreSQL
    };

    explicit SqlDialect(Engine engine = SQLite) : m_engine(engine) {}

    Engine engine() const { return m_engine; }
    QString driverName() const;

    // "name" quoted for use as an identifier (Chinese table and column names included).
    QString quote(const QString& identifier) const;
    // column = ?, ignoring letter case whatever the column's own collation is.
    QString textEquals(const QString& column) const;
    // column = ?, letter case included: for stored file names, which name files in a folder
    // where "a.PNG" and "a.png" can be two files.
    QString exactEquals(const QString& column) const;
    // column LIKE ?, ignoring letter case, with "%" and "_" as the only wildcards.
    QString textLike(const QString& column) const;
    // A condition that holds for a row whose column has the value read from it earlier:
    // NULL as NULL, text with its letter case. The values to bind are appended to binds.
    // On the server a date and time is matched to the millisecond, as far as it was read.
    QString sameValue(const QString& column, const QVariant& value, QVariantList& binds) const;
    // A condition choosing exactly one of the rows of quotedTable that meet condition (or
    // none), inside the one statement that uses it: rows that agree in every column are
    // told apart by the engine's own row locator, which is never kept beyond the statement.
    QString oneRowOf(const QString& quotedTable, const QString& condition) const;
    // A query that runs only on a table whose rows oneRowOf() can choose (not on a view).
    QString rowChoiceProbe(const QString& quotedTable) const;
    // The statements that start a transaction holding the right to write quotedTable, taken
    // before anything is read, so that what is checked cannot change before the write.
    QStringList beginWriting(const QString& quotedTable) const;
    // A text column in an order that both engines agree on, whatever the server's locale,
    // characters compared by their codes; NULL first.
    QString textOrder(const QString& column) const;

    // A date and time as the engine stores it, so that values written by the program and
    // those the database fills in itself read the same.
    QVariant dateTimeValue(const QDateTime& when) const;

private:
    Engine m_engine;
};
