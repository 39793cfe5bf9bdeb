/*
 * Keeps the rows of a query in memory and writes each change to the database before it changes
 * them. Rows, delete marks and a version counter sit in a Data object that clones share; position,
 * filter and the edit under way belong to each Recordset. Readers go from a visible row number
 * through refreshView's list to an index into the rows. setField and AddNew fill a pending row
 * that Update or a move hands to storeRow, while setValue goes there directly. Changes and
 * deletions look for the row by its old values, which is how another user's change is noticed.
 */
#include "storage/Recordset.h"

#include "storage/DatabaseErrorHandler.h"
#include "storage/RecordsetData.h"
#include "storage/TableWriteTransaction.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <optional>

// The first match wins, without regard to case; -1 means there is no such column.
int Recordset::Data::columnIndex(const QString& name) const
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

Recordset::Recordset() : m_data(std::make_shared<Data>()) {}

int Recordset::State() const
{
    return m_data->open ? adStateOpen : adStateClosed;
}

void Recordset::Close()
{
    // Clones keep their rows; this one lets go of them.
    m_data = std::make_shared<Data>();
    m_visible.clear();
    // A number the version counter does not reach in practice, so the next reading rebuilds the
    // visible list.
    m_viewVersion = ~0ull;
    m_pos = 0;
    m_adding = false;
    m_pending.clear();
    m_changed.clear();
}

// Rebuilds the list of visible rows when the shared data has a newer version than the list. With
// five rows of which row 2 is deleted, the list is 0, 1, 3, 4, so visible row 2 is row 3 of the
// data.
void Recordset::refreshView() const
{
    if (m_viewVersion == m_data->version) {
        return;
    }
    m_visible.clear();
    // An invalid filter value means "no filter". A filter on a column that does not exist hides
    // every row.
    const int filterColumn = m_filterValue.isValid() ? m_data->columnIndex(m_filterColumn) : -1;
    const QString wanted = m_filterValue.toString();
    for (int r = 0; r < m_data->rows.size(); ++r) {
        if (m_data->deleted.at(r)) {
            continue;
        }
        if (m_filterValue.isValid()) {
            // Compared as text without regard to case, so the number 5 also matches the text "5".
            if (filterColumn < 0 || m_data->rows.at(r)
                                            .at(filterColumn)
                                            .toString()
                                            .compare(wanted, Qt::CaseInsensitive) != 0) {
                continue;
            }
        }
        m_visible.append(r);
    }
    m_viewVersion = m_data->version;
}

int Recordset::rowIndex(int visibleRow) const
{
    refreshView();
    return visibleRow >= 0 && visibleRow < m_visible.size() ? m_visible.at(visibleRow) : -1;
}

int Recordset::RecordCount() const
{
    refreshView();
    return int(m_visible.size());
}

// The position may stand one past the last row, which is the end. An empty set is at Eof and Bof
// at once.
bool Recordset::Eof() const
{
    return m_pos >= RecordCount();
}

bool Recordset::Bof() const
{
    return m_pos < 0 || RecordCount() == 0;
}

// Moving stores a pending edit first, as the other moves do. The move goes ahead whatever Update
// returns; lastError then holds the reason.
void Recordset::MoveFirst()
{
    if (!m_pending.isEmpty()) {
        Update();
    }
    m_pos = 0;
}

void Recordset::MoveNext()
{
    if (!m_pending.isEmpty()) {
        Update();
    }
    if (m_pos < RecordCount()) {
        ++m_pos;
    }
}

int Recordset::AbsolutePosition() const
{
    return Eof() || Bof() ? -1 : m_pos;
}

void Recordset::Move(int visibleRow)
{
    if (!m_pending.isEmpty()) {
        Update();
    }
    // The upper bound is the place after the last row: with three rows, 10 becomes 3, which is
    // Eof, and -2 becomes 0.
    m_pos = qBound(0, visibleRow, RecordCount());
}

QStringList Recordset::columns() const
{
    return m_data->columns;
}

bool Recordset::hasColumn(const QString& column) const
{
    return m_data->columnIndex(column) >= 0;
}

int Recordset::columnIndex(const QString& column) const
{
    return m_data->columnIndex(column);
}

QVariant Recordset::Fields(const QString& column) const
{
    const int c = m_data->columnIndex(column);
    if (c < 0) {
        return {};
    }
    // While an edit is under way the whole pending row is read, so a new row gives invalid values
    // for the columns not set yet.
    if (!m_pending.isEmpty()) {
        return m_pending.at(c);
    }
    return value(m_pos, c);
}

// Reads the stored rows and ignores a pending edit, unlike Fields. A row or column out of range
// gives an invalid value.
QVariant Recordset::value(int visibleRow, int column) const
{
    const int r = rowIndex(visibleRow);
    if (r < 0 || column < 0 || column >= m_data->columns.size()) {
        return {};
    }
    return m_data->rows.at(r).at(column);
}

bool Recordset::setField(const QString& column, const QVariant& value)
{
    const int c = m_data->columnIndex(column);
    if (c < 0) {
        m_error = QStringLiteral("没有名为“%1”的字段").arg(column);
        return false;
    }
    // An empty m_pending means that no edit is under way. The first field set copies the current
    // row, and m_changed records which columns storeRow has to write.
    if (m_pending.isEmpty()) {
        const int r = rowIndex(m_pos);
        if (r < 0) {
            m_error = QStringLiteral("没有当前记录");
            return false;
        }
        m_pending = m_data->rows.at(r);
        m_changed = QVector<bool>(m_data->columns.size(), false);
    }
    m_pending[c] = value;
    m_changed[c] = true;
    return true;
}

// Only columns set afterwards go into the INSERT; the others are left to the database's defaults.
void Recordset::AddNew()
{
    if (!m_pending.isEmpty()) {
        Update();
    }
    m_adding = true;
    m_pending = QVector<QVariant>(m_data->columns.size());
    m_changed = QVector<bool>(m_data->columns.size(), false);
}

void Recordset::CancelUpdate()
{
    m_adding = false;
    m_pending.clear();
    m_changed.clear();
}

bool Recordset::Update()
{
    if (m_pending.isEmpty()) {
        return true;
    }
    const bool adding = m_adding;
    const int row = adding ? -1 : rowIndex(m_pos);
    const QVector<QVariant> values = m_pending;
    const QVector<bool> changed = m_changed;
    // The edit ends before the write is tried, so a failed one is dropped and not tried again by
    // the next move. That is why the values were copied above.
    CancelUpdate();
    if (!storeRow(row, values, changed)) {
        return false;
    }
    if (adding) {
        // The new row becomes the current one, as a walk would find it.
        refreshView();
        // storeRow appends a new row at the end, so with five rows afterwards its index is 4. If
        // the filter hides it, the position stays where it was.
        const int pos = int(m_visible.indexOf(int(m_data->rows.size()) - 1));
        m_pos = pos >= 0 ? pos : m_pos;
    }
    return true;
}

// Writes one cell at once, without touching the current position or a pending edit.
bool Recordset::setValue(int visibleRow, int column, const QVariant& value)
{
    const int r = rowIndex(visibleRow);
    if (r < 0 || column < 0 || column >= m_data->columns.size()) {
        return false;
    }
    QVector<QVariant> values = m_data->rows.at(r);
    QVector<bool> changed(values.size(), false);
    values[column] = value;
    changed[column] = true;
    return storeRow(r, values, changed);
}

namespace {

const QString kConflict = QStringLiteral("这条记录已被别人修改或删除");

} // namespace

bool Recordset::Data::execWith(QSqlQuery& q, const QString& sql, const QVariantList& params)
{
    if (params.isEmpty()) {
        return q.exec(sql);
    }
    if (!q.prepare(sql)) {
        return false;
    }
    for (const QVariant& v : params) {
        q.addBindValue(v);
    }
    return q.exec();
}

// Expects a query that has been executed. next() returns false both at the end and on an error, so
// the error is looked at after the loop; otherwise a broken read would pass for a short result.
Result<QVector<QVector<QVariant>>> Recordset::Data::readAll(QSqlQuery& q)
{
    QVector<QVector<QVariant>> rows;
    const int n = q.record().count();
    while (q.next()) {
        QVector<QVariant> row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            row.append(q.value(i));
        }
        rows.append(std::move(row));
    }
    if (q.lastError().isValid()) {
        return Fail(q.lastError().text());
    }
    return rows;
}

// The condition that finds a row again: every column must still hold the value last read. The
// values are appended to binds, so whatever stands earlier in the statement must have been bound
// before this call.
QString Recordset::rowMatch(int row, QVariantList& binds) const
{
    const Data& d = *m_data;
    QStringList all;
    for (int c = 0; c < d.columns.size(); ++c) {
        all << d.dialect.sameValue(d.columns.at(c), d.rows.at(row).at(c), binds);
    }
    return d.dialect.oneRowOf(d.dialect.quote(d.table), all.join(QStringLiteral(" AND ")));
}

// Kept in the shared data, so the rule holds for every clone as well.
void Recordset::setWriteRule(WriteRule rule)
{
    m_data->rule = std::move(rule);
}

// Runs the original statement again and replaces the rows for all clones. Row indexes taken before
// the call are no longer valid, so callers must return without using them.
void Recordset::reread()
{
    Data& d = *m_data;
    // The false keeps Qt from opening a closed connection again.
    QSqlDatabase db = QSqlDatabase::database(d.connectionName, false);
    if (!db.isOpen()) {
        return;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Should the table be out of reach now, the rows stay as they were: the failed change
    // has been reported already.
    if (!Data::execWith(q, d.statement, d.params)) {
        return;
    }
    Result<QVector<QVector<QVariant>>> rows = Data::readAll(q);
    if (!rows) {
        return;
    }
    // Replaced only after the reading has succeeded as a whole. The new version makes each clone
    // rebuild its list; only this one's position is brought back into range here.
    d.rows = std::move(rows).value();
    d.deleted = QVector<bool>(d.rows.size(), false);
    ++d.version;
    m_pos = qBound(0, m_pos, RecordCount());
}

bool Recordset::conflict()
{
    reread();
    // Not a fault of the database: the user decides again on the rows as they now are.
    return fail(kConflict, {}, Msg::Exclamation);
}

// For a change that the write rule turned down. Unlike fail, it shows no message: the reason is
// left in m_error and m_refusal for the caller.
bool Recordset::refuse(const QString& why)
{
    reread();
    m_error = why;
    m_refusal = why;
    return false;
}

// Writes one row and then takes it over into memory. row is an index into the data's rows, not a
// visible number, and a negative one means a new row; values and changed need one entry per
// column.
bool Recordset::storeRow(int row, const QVector<QVariant>& values, const QVector<bool>& changed)
{
    Data& d = *m_data;
    m_refusal.clear();
    if (!d.open) {
        return fail(QStringLiteral("记录集已关闭"), {});
    }
    if (!d.editable) {
        return fail(QStringLiteral("这组记录不能修改"), {});
    }
    QSqlDatabase db = QSqlDatabase::database(d.connectionName, false);
    if (!db.isOpen()) {
        return fail(QStringLiteral("数据库连接已关闭"), {});
    }
    const SqlDialect& dl = d.dialect;
    const QString table = dl.quote(d.table);

    QStringList names;
    QVariantList binds;
    for (int c = 0; c < d.columns.size(); ++c) {
        if (changed.at(c)) {
            names << dl.quote(d.columns.at(c));
            binds << values.at(c);
        }
    }
    // A change that touches no column is a success without a statement. A new row without values
    // goes on and becomes DEFAULT VALUES.
    if (row >= 0 && names.isEmpty()) {
        return true;
    }
    QStringList all;
    for (const QString& c : d.columns) {
        all << dl.quote(c);
    }

    QString sql;
    if (row < 0) {
        if (names.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
        } else {
            QStringList marks;
            for (qsizetype i = 0; i < names.size(); ++i) {
                marks << QStringLiteral("?");
            }
            sql =
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        }
    } else {
        QStringList sets;
        for (const QString& n : names) {
            sets << n + QStringLiteral(" = ?");
        }
        // The new values are in binds already and rowMatch adds the old ones behind them, the same
        // order as the question marks in SET and WHERE.
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                  .arg(table, sets.join(QStringLiteral(", ")), rowMatch(row, binds));
    }
    // The row comes back as stored, with what the database fills in itself (the date of a
    // new item): exactly the values a later change finds it by.
    sql += QStringLiteral(" RETURNING ") + all.join(QStringLiteral(", "));

    // Stays empty when there is no rule. With one, the check and the write share a transaction, so
    // each failure below has to roll it back before anything is reported.
    std::optional<TableWriteTransaction> guard;
    if (d.rule) {
        guard.emplace(db, dl, d.table);
        if (!guard->isActive()) {
            return fail(QStringLiteral("无法保存记录"), guard->error());
        }
        // An empty old row tells the rule that this is a new record.
        const Result<> allowed =
            d.rule(d.columns, row < 0 ? QVector<QVariant>() : d.rows.at(row), values);
        if (!allowed) {
            guard->rollback();
            return refuse(allowed.error());
        }
    }

    QVector<QVector<QVariant>> returned;
    {
        QSqlQuery q(db);
        Result<QVector<QVector<QVariant>>> read =
            Data::execWith(q, sql, binds) ? Data::readAll(q) : Fail(q.lastError().text());
        if (!read) {
            const QString text = read.error();
            q.finish();
            if (guard) {
                guard->rollback(); // before the message, which waits for the user
            }
            return fail(QStringLiteral("无法保存记录"), text);
        }
        returned = std::move(read).value();
        q.finish(); // a statement still open would keep its change from being committed
    }
    // No row back means that none holds the old values any more: somebody changed or deleted it
    // since it was read.
    if (returned.size() != 1) {
        if (guard) {
            guard->rollback();
        }
        return conflict();
    }
    if (guard && !guard->commit()) {
        return fail(QStringLiteral("无法保存记录"), guard->error());
    }
    // Memory is changed only after the database has accepted the write, so a failure leaves the
    // rows as they were read. The returned row has the order of d.columns, because RETURNING lists
    // them so.
    if (row < 0) {
        d.rows.append(returned.first());
        d.deleted.append(false);
    } else {
        d.rows[row] = returned.first();
    }
    ++d.version; // a new row, or a changed value that may leave or join a filter
    return true;
}

// Returns false in every case, so that callers can end with it. The text is always kept for
// lastError; the message goes out only if reportErrors is set.
bool Recordset::fail(const QString& what, const QString& engineText, int icon)
{
    m_error = engineText.isEmpty() ? what : what + u'\n' + engineText;
    if (m_data->reportErrors) {
        TellDatabaseFailure({m_data->databasePath, what, engineText, icon});
    }
    return false;
}

bool Recordset::Delete()
{
    Data& d = *m_data;
    // A pending edit is dropped, not stored, as its row is about to go.
    CancelUpdate();
    m_refusal.clear();
    const int r = rowIndex(m_pos);
    if (r < 0) {
        return fail(QStringLiteral("没有当前记录"), {});
    }
    if (!d.editable) {
        return fail(QStringLiteral("这组记录不能修改"), {});
    }
    QSqlDatabase db = QSqlDatabase::database(d.connectionName, false);
    if (!db.isOpen()) {
        return fail(QStringLiteral("数据库连接已关闭"), {});
    }
    std::optional<TableWriteTransaction> guard;
    if (d.rule) {
        guard.emplace(db, d.dialect, d.table);
        if (!guard->isActive()) {
            return fail(QStringLiteral("无法删除记录"), guard->error());
        }
        // Empty new values tell the rule that this is a deletion.
        const Result<> allowed = d.rule(d.columns, d.rows.at(r), {});
        if (!allowed) {
            guard->rollback();
            return refuse(allowed.error());
        }
    }
    QVariantList binds;
    const QString sql =
        QStringLiteral("DELETE FROM %1 WHERE %2").arg(d.dialect.quote(d.table), rowMatch(r, binds));
    int affected = 0;
    {
        QSqlQuery q(db);
        if (!Data::execWith(q, sql, binds)) {
            const QString text = q.lastError().text();
            if (guard) {
                guard->rollback(); // before the message, which waits for the user
            }
            return fail(QStringLiteral("无法删除记录"), text);
        }
        affected = q.numRowsAffected();
    }
    // Zero rows means the record no longer holds the values last read, just as in storeRow.
    if (affected != 1) {
        if (guard) {
            guard->rollback();
        }
        return conflict();
    }
    if (guard && !guard->commit()) {
        return fail(QStringLiteral("无法删除记录"), guard->error());
    }
    // The row is marked and not removed, so the indexes of the other rows stay valid. The position
    // is unchanged and now stands on the next visible row, or at Eof.
    d.deleted[r] = true;
    ++d.version;
    return true;
}

void Recordset::setFilter(const QString& column, const QVariant& value)
{
    m_filterColumn = column;
    m_filterValue = value;
    // Only this Recordset's list is out of date; raising the shared version would make the clones
    // rebuild theirs for nothing.
    m_viewVersion = ~0ull;
    m_pos = 0;
}

void Recordset::clearFilter()
{
    setFilter(QString(), QVariant());
}

bool Recordset::isFiltered() const
{
    return m_filterValue.isValid();
}

// The copy shares the rows, so a change through either is seen by both. It starts at the first
// row, without the filter or the pending edit.
Recordset Recordset::Clone() const
{
    Recordset copy;
    copy.m_data = m_data;
    return copy;
}

bool Recordset::isEditable() const
{
    return m_data->editable;
}

QString Recordset::tableName() const
{
    return m_data->table;
}

// The text of the latest failure. A later success does not clear it, so it has a meaning only
// right after a call that returned false.
QString Recordset::lastError() const
{
    return m_error;
}
