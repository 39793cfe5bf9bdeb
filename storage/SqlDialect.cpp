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

QString SqlDialect::sameValue(const QString& column, const QVariant& value,
                              QVariantList& binds) const
{
    const QString name = quote(column);
    if (value.isNull()) {
        return name + QStringLiteral(" IS NULL");
    }
    if (m_engine == PostgreSQL) {
        if (value.metaType().id() == QMetaType::QDateTime) {
            // The server keeps microseconds; what was read is rounded to the millisecond.
            const QDateTime when = value.toDateTime();
            binds << when.addMSecs(-1) << when.addMSecs(1);
            return QStringLiteral("(%1 > ? AND %1 < ?)").arg(name);
        }
        binds << value;
        return name + QStringLiteral(" = ?");
    }
    binds << value;
    if (value.metaType().id() == QMetaType::QString) {
        // The column's own comparison may ignore letter case; the row read had this text.
        return name + QStringLiteral(" = ? COLLATE BINARY");
    }
    return name + QStringLiteral(" = ?");
}

QString SqlDialect::oneRowOf(const QString& quotedTable, const QString& condition) const
{
    const QString locator =
        m_engine == PostgreSQL ? QStringLiteral("ctid") : QStringLiteral("rowid");
    return QStringLiteral("%1 = (SELECT %1 FROM %2 WHERE %3 LIMIT 1)")
        .arg(locator, quotedTable, condition);
}

QString SqlDialect::rowChoiceProbe(const QString& quotedTable) const
{
    const QString locator =
        m_engine == PostgreSQL ? QStringLiteral("ctid") : QStringLiteral("rowid");
    return QStringLiteral("SELECT %1 FROM %2 LIMIT 0").arg(locator, quotedTable);
}

QStringList SqlDialect::beginWriting(const QString& quotedTable) const
{
    if (m_engine == PostgreSQL) {
        // SHARE ROW EXCLUSIVE keeps out every other writer of the table, and every other
        // transaction that wants the same, while plain readers go on reading.
        return {QStringLiteral("BEGIN"),
                QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(quotedTable)};
    }
    // IMMEDIATE takes the write lock at once, not at the first write.
    return {QStringLiteral("BEGIN IMMEDIATE")};
}

QString SqlDialect::textOrder(const QString& column) const
{
    return QStringLiteral("%1 COLLATE %2 NULLS FIRST")
        .arg(quote(column),
             m_engine == PostgreSQL ? QStringLiteral("\"C\"") : QStringLiteral("BINARY"));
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
