#include "storage/RecordsetModel.h"

RecordsetModel::RecordsetModel(QObject* parent) : QAbstractTableModel(parent) {}

void RecordsetModel::setRecordset(const Recordset& recordset)
{
    beginResetModel();
    m_rs = recordset;
    m_shown = visibleRows();
    endResetModel();
}

RecordsetModel::Rows RecordsetModel::visibleRows() const
{
    const int count = m_rs.RecordCount();
    const int columns = int(m_rs.columns().size());
    Rows rows(count);
    for (int r = 0; r < count; ++r) {
        rows[r].reserve(columns);
        for (int c = 0; c < columns; ++c) {
            rows[r].append(m_rs.value(r, c));
        }
    }
    return rows;
}

void RecordsetModel::reload()
{
    Rows now = visibleRows();
    const int was = int(m_shown.size());
    const int is = int(now.size());
    // The rows before and after the change that are still the same, in the same places.
    int head = 0;
    while (head < was && head < is && m_shown.at(head) == now.at(head)) {
        ++head;
    }
    int tail = 0;
    while (tail < was - head && tail < is - head &&
           m_shown.at(was - 1 - tail) == now.at(is - 1 - tail)) {
        ++tail;
    }
    const int gone = was - head - tail;
    const int come = is - head - tail;
    if (gone == 0 && come == 0) {
        return;
    }
    if (gone == 1 && come == 1) {
        m_shown[head] = std::move(now[head]);
        if (columnCount() > 0) {
            Q_EMIT dataChanged(index(head, 0), index(head, columnCount() - 1));
        }
    } else if (come == 0) {
        beginRemoveRows({}, head, head + gone - 1);
        m_shown = std::move(now);
        endRemoveRows();
    } else if (gone == 0) {
        beginInsertRows({}, head, head + come - 1);
        m_shown = std::move(now);
        endInsertRows();
    } else {
        beginResetModel();
        m_shown = std::move(now);
        endResetModel();
    }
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
    const QStringList all = m_columns.isEmpty() ? m_rs.columns() : m_columns;
    return section >= 0 && section < all.size() ? all.at(section) : QString();
}

int RecordsetModel::recordsetColumn(int section) const
{
    // Engines differ in the letter case of the names they report.
    const QString name = columnName(section);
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
    return parent.isValid() ? 0 : int(m_shown.size());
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
    if (role == Qt::DisplayRole && m_overrides.contains(name)) {
        return m_overrides.value(name);
    }
    if (role == Qt::EditRole && m_overrides.contains(name)) {
        return QString(); // a masked value is entered anew, never shown for editing
    }
    const int column = recordsetColumn(index.column());
    const QVector<QVariant>& row = m_shown.at(index.row());
    const QVariant value = column >= 0 && column < row.size() ? row.at(column) : QVariant();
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
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) {
        return false;
    }
    QVariant v = value;
    const QString name = columnName(index.column());
    if (m_editHook && !m_editHook(index.row(), name, v)) {
        return false;
    }
    const bool stored = m_rs.setValue(index.row(), recordsetColumn(index.column()), v);
    // A stored value may move the row out of a filter, and a refused one may have had the
    // rows read afresh: show the rows as they now are.
    reload();
    return stored;
}
