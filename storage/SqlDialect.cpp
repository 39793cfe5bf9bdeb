#include "storage/SqlDialect.h"

QString SqlDialect::driverName() const
{
    return m_engine == PostgreSQL ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
}

QString SqlDialect::quote(const QString& identifier) const
{
    // PostgreSQL folds names written without quotes to lower case; the server schema is made
    // in lower case, so that statements written either way find the same tables and columns.
    QString inner = m_engine == PostgreSQL ? identifier.toLower() : identifier;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

QString SqlDialect::textEquals(const QString& column) const
{
    if (m_engine == PostgreSQL) {
        return QStringLiteral("lower(%1) = lower(?)").arg(quote(column));
    }
    return QStringLiteral("%1 = ? COLLATE NOCASE").arg(quote(column));
}

QString SqlDialect::textLike(const QString& column) const
{
    if (m_engine == PostgreSQL) {
        // PostgreSQL treats "\" as an escape in LIKE patterns unless told otherwise.
        return QStringLiteral("%1 ILIKE ? ESCAPE ''").arg(quote(column));
    }
    return QStringLiteral("%1 LIKE ?").arg(quote(column));
}

QString SqlDialect::rowKey() const
{
    return m_engine == PostgreSQL ? QStringLiteral("ctid") : QStringLiteral("rowid");
}

QString SqlDialect::rowKeyMatch() const
{
    return m_engine == PostgreSQL ? QStringLiteral("ctid = CAST(? AS tid)")
                                  : QStringLiteral("rowid = ?");
}

QVariant SqlDialect::dateTimeValue(const QDateTime& when) const
{
    if (!when.isValid()) {
        return QVariant(QMetaType::fromType<QString>());
    }
    if (m_engine == PostgreSQL) {
        return when;
    }
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString SqlDialect::exactEquals(const QString& column) const
{
    if (m_engine == PostgreSQL) {
        return QStringLiteral("%1 = ?").arg(quote(column));
    }
    return QStringLiteral("%1 = ? COLLATE BINARY").arg(quote(column));
}
