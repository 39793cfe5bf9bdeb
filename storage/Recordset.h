#pragma once

// A client-side, static set of rows, as the program has always used them: every row is at
// hand once the statement ran; a walk goes from the first row until EOF; fields are read
// and written by column name; new and changed rows are stored by Update, the current row
// removed by Delete, and a filter on one column narrows what is visible. A clone shares the
// rows but not the filter.
//
// Rows from a single table (a bare table name or a plain SELECT ... FROM table) can be
// changed; others are read-only, and a change on them is refused with an error.
//
// Changes are optimistic: a row is found again by every value it had when it was read, so
// a row that another connection changed or deleted in the meantime is never written over,
// and neither is a row that has taken its place. Such a write is refused with a message,
// and the rows are read afresh so that the user sees what the table now holds. Of rows
// that agree in every value, a write changes exactly one.

#include "core/Result.h"
#include "core/Seams.h"
#include "storage/SqlDialect.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

// Cursor, lock and state codes as callers pass and read them.
enum CursorTypeEnum
{
    adOpenForwardOnly = 0,
    adOpenKeyset = 1,
    adOpenDynamic = 2,
    adOpenStatic = 3
};
enum LockTypeEnum
{
    adLockReadOnly = 1,
    adLockPessimistic = 2,
    adLockOptimistic = 3
};
enum ObjectStateEnum
{
    adStateClosed = 0,
    adStateOpen = 1
};

class Recordset
{
public:
    Recordset(); // closed and empty

    struct Data;

    int State() const;
    void Close();

    int RecordCount() const;
    bool Eof() const;
    bool Bof() const;
    void MoveFirst();
    void MoveNext();
    // Position of the current row among the visible rows (0-based); -1 when none.
    int AbsolutePosition() const;
    void Move(int visibleRow);

    QStringList columns() const;
    bool hasColumn(const QString& column) const;
    // Index of a column, its name compared ignoring letter case; -1 when there is none.
    int columnIndex(const QString& column) const;
    // The field of the current row (a pending new row after AddNew); invalid when none.
    QVariant Fields(const QString& column) const;
    // Sets a field of the current row (or the pending new row); stored by Update.
    bool setField(const QString& column, const QVariant& value);

    void AddNew();
    // Stores the pending new row or the changes of the current row. False on failure,
    // with lastError() saying why; the row is then left as it was in the table.
    bool Update();
    void CancelUpdate();
    // Removes the current row from the table at once.
    bool Delete();

    // A rule that a change must keep, checked inside the change's own transaction, which
    // holds the right to write the table from before the check, so that no other connection
    // can make the check untrue before the write. It gets the columns, the row's values as
    // read (empty for a new row) and as they are to be stored (empty for a delete); a
    // failure refuses the change, which writes nothing and is not reported here: refusal()
    // gives its text. The rule must not wait for the user, since others wait
    // for the table meanwhile. Shared with clones.
    using WriteRule =
        std::function<Result<>(const QStringList& columns, const QVector<QVariant>& before,
                               const QVector<QVariant>& after)>;
    void setWriteRule(WriteRule rule);
    // Why the rule refused the last change; empty when it did not.
    QString refusal() const { return m_refusal; }

    // Only rows whose column equals value (text ignoring letter case) stay visible;
    // an invalid value clears the filter.
    void setFilter(const QString& column, const QVariant& value);
    void clearFilter();
    bool isFiltered() const;

    Recordset Clone() const;

    bool isEditable() const;
    QString tableName() const;
    QString lastError() const;

    // Reads a value of row `visibleRow` directly (for models and lists).
    QVariant value(int visibleRow, int column) const;
    bool setValue(int visibleRow, int column, const QVariant& value);

private:
    friend class DatabaseConnection;
    void refreshView() const;
    int rowIndex(int visibleRow) const;
    bool fail(const QString& what, const QString& engineText, int icon = Msg::Critical);
    bool storeRow(int row, const QVector<QVariant>& values, const QVector<bool>& changed);
    // The condition that finds one row with the values of row `row` as read.
    QString rowMatch(int row, QVariantList& binds) const;
    // Reports that the row is no longer as it was read, after reading the rows afresh.
    bool conflict();
    bool refuse(const QString& why);
    void reread();

    std::shared_ptr<Data> m_data;
    QString m_filterColumn;
    QVariant m_filterValue;
    mutable QVector<int> m_visible;
    mutable quint64 m_viewVersion = ~0ull;
    int m_pos = 0;
    bool m_adding = false;
    QVector<QVariant> m_pending;
    QVector<bool> m_changed;
    QString m_error;
    QString m_refusal;
};
