#pragma once

// A table model over a recordset, for a grid whose edits reach the table. It keeps the rows
// as its views last heard of them, so that a change is told to them as what it is (a row
// changed, removed or added) and their current row and selection stay where they were.

#include "storage/Recordset.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <functional>

class RecordsetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit RecordsetModel(QObject* parent = nullptr);

    void setRecordset(const Recordset& recordset);
    Recordset& recordset() { return m_rs; }

    // Columns shown, in order (all columns of the recordset when never set).
    void setVisibleColumns(const QStringList& columns);
    void setHeaderCaption(const QString& column, const QString& caption);
    void setReadOnly(bool readOnly);
    void setColumnEditable(const QString& column, bool editable);
    // What a cell shows instead of its stored value (a password shown as "*", say).
    void setDisplayOverride(const QString& column, const QString& text);
    // How a cell of a column is shown (a code shown by its name, say); editing keeps the value.
    using DisplayFunction = std::function<QString(const QVariant& value)>;
    void setDisplayFunction(const QString& column, DisplayFunction show);
    // Called before an edit is stored: may change the value, or refuse the edit (false).
    using EditHook = std::function<bool(int row, const QString& column, QVariant& value)>;
    void setEditHook(EditHook hook) { m_editHook = std::move(hook); }

    QString columnName(int section) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Call after the recordset changed rows behind the model's back (through another
    // recordset on the same rows, say). A change that one step explains is told as a changed
    // row, a run of removed rows or a run of added rows; rows read afresh with changes all
    // over reset the model.
    void reload();

private:
    using Rows = QVector<QVector<QVariant>>;
    Rows visibleRows() const;
    int recordsetColumn(int section) const;

    Recordset m_rs;
    Rows m_shown; // every column of the visible rows, as the views know them
    QStringList m_columns;
    QHash<QString, QString> m_captions;
    QHash<QString, QString> m_overrides;
    QHash<QString, DisplayFunction> m_displays;
    QSet<QString> m_readOnlyColumns;
    bool m_readOnly = false;
    EditHook m_editHook;
};
