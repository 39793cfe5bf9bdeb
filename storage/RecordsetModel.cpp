/*
 * Presents a recordset to Qt views as a table and passes their edits back to it. A section number
 * is first turned into a column name, and that name is then looked up in the recordset, so the
 * shown order need not match the stored one. Captions, overrides, display functions and column
 * locks are keyed by the lower-cased name, so each lookup must lower-case too.
 */
#include "storage/RecordsetModel.h"

RecordsetModel::RecordsetModel(QObject* parent) : QAbstractTableModel(parent) {}

void RecordsetModel::setRecordset(const Recordset& recordset)
{
    beginResetModel();
    m_rs = recordset;
    endResetModel();
}

void RecordsetModel::reload()
{
    beginResetModel();
    endResetModel();
}

void RecordsetModel::setVisibleColumns(const QStringList& columns)
{
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

void RecordsetModel::setHeaderCaption(const QString& column, const QString& caption)
{
    m_captions.insert(column.toLower(), caption);
}

void RecordsetModel::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

void RecordsetModel::setColumnEditable(const QString& column, bool editable)
{
    // Only the exceptions are kept: a column never named here stays editable unless the whole
    // model or the recordset forbids it.
    if (editable) {
        m_readOnlyColumns.remove(column.toLower());
    } else {
        m_readOnlyColumns.insert(column.toLower());
    }
}

void RecordsetModel::setDisplayFunction(const QString& column, DisplayFunction show)
{
    m_displays.insert(column.toLower(), std::move(show));
}

void RecordsetModel::setDisplayOverride(const QString& column, const QString& text)
{
    m_overrides.insert(column.toLower(), text);
}

QString RecordsetModel::columnName(int section) const
{
    // An empty list stands for all columns, so setting one does not hide everything.
    const QStringList all = m_columns.isEmpty() ? m_rs.columns() : m_columns;
    return section >= 0 && section < all.size() ? all.at(section) : QString();
}

int RecordsetModel::recordsetColumn(int section) const
{
    // Engines differ in the letter case of the names they report.
    const QString name = columnName(section);
    // With recordset columns FileName, Title and visible columns title, filename, section 0 gives
    // 1 and section 1 gives 0.
    const QStringList all = m_rs.columns();
    for (int i = 0; i < all.size(); ++i) {
        if (all.at(i).compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

int RecordsetModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children, so a valid parent must report no rows.
    return parent.isValid() ? 0 : m_rs.RecordCount();
}

int RecordsetModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    return int(m_columns.isEmpty() ? m_rs.columns().size() : m_columns.size());
}

QVariant RecordsetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return {};
    }
    const QString name = columnName(index.column()).toLower();
    // Tested before the recordset is read, so the override wins over a display function and hides
    // empty values too.
    if (role == Qt::DisplayRole && m_overrides.contains(name)) {
        return m_overrides.value(name);
    }
    if (role == Qt::EditRole && m_overrides.contains(name)) {
        return QString(); // a masked value is entered anew, never shown for editing
    }
    const QVariant value = m_rs.value(index.row(), recordsetColumn(index.column()));
    // The edit role skips this and gets the stored value, so the shown text is not written back.
    if (role == Qt::DisplayRole && m_displays.contains(name)) {
        return m_displays.value(name)(value);
    }
    return value;
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Vertical) {
        return section + 1;
    }
    const QString name = columnName(section);
    return m_captions.value(name.toLower(), name);
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && !m_readOnly && m_rs.isEditable() &&
        !m_readOnlyColumns.contains(columnName(index.column()).toLower())) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

bool RecordsetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Code can call this without a view, so the flags are checked here again.
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) {
        return false;
    }
    // A copy, because the hook may change the value through its reference.
    QVariant v = value;
    const QString name = columnName(index.column());
    if (m_editHook && !m_editHook(index.row(), name, v)) {
        return false;
    }
    // Both outcomes reset the model, which invalidates the caller's index; a refusal by the hook
    // returns before that.
    if (!m_rs.setValue(index.row(), recordsetColumn(index.column()), v)) {
        reload(); // a refused change may have read the rows afresh
        return false;
    }
    // A changed value may move the row out of a filter: show the rows as they now are.
    reload();
    return true;
}
