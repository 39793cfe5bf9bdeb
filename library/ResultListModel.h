#pragma once

// The list of library items shown by the browse, find and builder windows: four columns
// (file name, source folder, user, date), one row per stored file, keyed by the stored
// path. Built as one model behind a tree view, so that a hundred thousand rows fill and
// sort at once and cost bytes per row, not a widget or a picture per row.

#include "library/FileIcons.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QHash>
#include <QVariantList>
#include <QVector>

class ResultListModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    struct Row
    {
        QString key;      // stored path: library folder + SaveFileName
        QString fileName; // FileName
        QString folder;   // FolderName
        QString user;     // CurrentUser
        QString date;     // Date as text
        bool checked = false;
    };

    explicit ResultListModel(QObject* parent = nullptr);

    void setCheckable(bool checkable);
    bool isCheckable() const { return m_checkable; }

    // Adds a row unless its key is already listed; with sorting on, the row takes its place
    // in the order, else it goes last. Returns whether it was added.
    bool AddResultRow(const QString& storedPath, const QString& fileName, const QString& folderName,
                      const QString& userName, const QString& dateText);
    // Replaces every row by these, skipping repeated keys, in one go.
    void setRows(QVector<Row> rows);
    void clear();

    int count() const { return int(m_rows.size()); }
    const Row& row(int i) const { return m_rows.at(i); }
    int findRow(const QString& key) const; // -1 when not listed
    QStringList checkedKeys() const;
    QString headerCaption(int column) const { return m_captions.value(column); }

    // The header click: markers, sort column and direction, and the sorted flag, as the
    // lists have always done it (the direction alternates with every click).
    void headerClicked(int column);
    bool isSorted() const { return m_sorted; }
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_order; }

    IconStore& icons() { return m_icons; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static const QString& columnText(const Row& row, int column);

private:
    // Puts the rows in the sort order; returns the old row of each new row.
    QVector<int> sortRows();
    void movePersistentIndexes(const QVector<int>& order);
    bool less(const Row& a, const Row& b) const;
    void rebuildIndex() const;

    QVector<Row> m_rows;
    mutable QHash<QString, int> m_index; // key -> row, rebuilt after rows move
    mutable bool m_indexValid = true;
    QStringList m_captions;
    bool m_checkable = false;
    bool m_sorted = false;
    int m_sortColumn = 0;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    QCollator m_collator;
    mutable IconStore m_icons; // grows as rows are first shown
};

// The text of a Date value as the lists show it: the general date text, empty for none.
QString ItemDateText(const QVariant& value);
