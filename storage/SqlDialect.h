#pragma once

// The one place that knows how the supported database engines differ. Queries are
// written once, with the fragments below where the engines disagree.

#include <QDateTime>
#include <QString>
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
    // An expression that identifies a row of a table for updating and deleting it,
    // without needing a key column of ours.
    QString rowKey() const;
    // rowKey() = ?, for a key value read through rowKey().
    QString rowKeyMatch() const;

    // A date and time as the engine stores it, so that values written by the program and
    // those the database fills in itself read the same.
    QVariant dateTimeValue(const QDateTime& when) const;

private:
    Engine m_engine;
};
