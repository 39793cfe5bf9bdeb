#pragma once

// The list of library items shown by the browse, find and builder windows: four columns
// (file name, source folder, user, date), one row per stored file, keyed by the stored
// path. Built as one model behind a tree view, so that a hundred thousand rows fill and
// sort at once and cost bytes per row, not a widget or a picture per row: folders and
// users, which many rows share, are kept once; a date is a number until its row is shown.

#include "library/FileIcons.h"
#include "library/ItemDateTexts.h"
#include "library/KeyIndex.h"
#include "library/RowPreparer.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QHash>
#include <QVariant>
#include <QVector>
#include <functional>
#include <utility>

class ResultListModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // A row as its texts.
    struct Row
    {
        QString key;      // stored path: library folder + SaveFileName
        QString fileName; // FileName
        QString folder;   // FolderName
        QString user;     // CurrentUser
        QString date;     // Date as text
        bool checked = false;
    };
    // A row as the database gives it: texts, or their UTF-8 bytes.
    struct Fetched
    {
        QVariant storedName; // SaveFileName: the key without the library folder
        QVariant fileName;
        QVariant folder;
        QVariant user;
        QVariant date;
    };

    explicit ResultListModel(QObject* parent = nullptr);

    void setCheckable(bool checkable);
    bool isCheckable() const { return m_checkable; }

    // Adds a row unless its key is already listed; with sorting on, the row takes its place
    // in the order, else it goes last. Returns whether it was added.
    bool AddResultRow(const QString& storedPath, const QString& fileName, const QString& folderName,
                      const QString& userName, const QString& dateText);
    // Replaces every row by these, skipping repeated keys, in one go.
    void setRows(const QVector<Row>& rows);
    void clear();
    // Takes rows read from the database, keyed by the library folder and their stored names,
    // skipping keys already taken: beginFetching once with the folder and about how many rows
    // follow, then each row as it is read (false when its key was taken already). They are
    // held back until publish(); a view lays out all its rows again whenever rows arrive, so
    // a long result is shown in a few large steps.
    void beginFetching(const QString& folder, qsizetype rows);
    bool appendFetched(const Fetched& row);
    // The same for a batch of rows made ready on a reading thread (their texts are taken).
    // `texts` turns the reading's numbers of folders and users into the list's: empty when
    // the reading begins, it grows with each batch. Returns the rows added.
    int appendPrepared(RowPreparer::Batch& batch, QVector<int>& texts);
    // Lists the rows held back, as one insertion: at the end, or with sorting on, each in
    // its place in the order.
    void publish();
    int heldBack() const { return int(m_rows.size()) - m_published; }

    int count() const { return m_published; }
    Row row(int i) const;
    QString key(int i) const { return keyOf(m_rows.at(i)); }
    const QString& fileName(int i) const { return m_rows.at(i).fileName; }
    bool isChecked(int i) const { return m_rows.at(i).checked; }
    QString text(int i, int column) const;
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

    // Where a row's tool tip comes from, by the row's key (an empty text: the cell's own
    // text); none for the cells' texts.
    void setToolTipSource(std::function<QString(const QString& key)> source)
    {
        m_toolTipSource = std::move(source);
    }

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
    // The key without the folder that every key of the fill starts with, which it would
    // otherwise hold a hundred thousand times; a key that does not start with it is whole.
    struct Stored
    {
        QString name;
        QString fileName;
        qint64 date = 0; // an ItemDateTexts code
        int folder = 0;  // in m_shared
        int user = 0;
        bool whole = false;
        bool checked = false;
    };

    template <typename T> friend class QTypeInfo; // to be declared relocatable

    QString keyOf(const Stored& row) const { return row.whole ? row.name : m_folder + row.name; }
    // The stored form of a key: the name, and whether it is the whole key.
    std::pair<QString, bool> split(const QString& key) const;
    int share(const QString& text);
    // The same for a value read from the database; bytes seen before are not decoded again.
    int share(const QVariant& value);
    // The row listed under a key, -1 for none; the index must be valid.
    int indexedRow(const QString& name, bool whole) const;
    void resetRows();
    bool addStored(Stored&& row); // false for a key listed already
    // Puts the rows in the sort order; returns the old row of each new row.
    QVector<int> sortRows();
    // The sort keys of the sort column's texts of rows from..to.
    QVector<QCollatorSortKey> sortKeys(int from, int to) const;
    // The order of the rows from `from` on among those before them, already in order.
    QVector<int> mergeOrder(int from) const;
    void moveRows(const QVector<int>& order);
    void movePersistentIndexes(const QVector<int>& order);
    bool less(const Stored& a, const Stored& b) const;
    QString textOf(const Stored& row, int column) const;
    void rebuildIndex() const;

    QVector<Stored> m_rows; // the listed rows, then those held back
    int m_published = 0;
    QStringList m_shared{QString()}; // the texts of folders and users, once each
    QHash<QString, int> m_sharedIndex;
    QHash<QByteArray, int> m_sharedBytes; // the same texts by their UTF-8 bytes
    mutable ItemDateTexts m_dates;
    QString m_folder;      // set while the list is empty
    QString m_fetchFolder; // of the rows being fetched
    bool m_fetchSameFolder = true;
    mutable KeyIndex m_index; // name -> row, rebuilt after rows move
    mutable bool m_indexValid = true;
    QStringList m_captions;
    bool m_checkable = false;
    bool m_sorted = false;
    int m_sortColumn = 0;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    QCollator m_collator;
    mutable IconStore m_icons; // grows as rows are first shown
    std::function<QString(const QString&)> m_toolTipSource;
};

// A row moves as its bytes (its texts are moved the same way): a growing list is reallocated,
// never copied row by row.
Q_DECLARE_TYPEINFO(ResultListModel::Stored, Q_RELOCATABLE_TYPE);

// The text of a Date value as the lists show it: the general date text, empty for none.
QString ItemDateText(const QVariant& value);
