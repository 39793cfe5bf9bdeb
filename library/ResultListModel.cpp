/*
 * Holds the rows of a result list in compact form and serves them to Qt's views. Rows come in
 * whole through setRows, one at a time through AddResultRow, or in steps: beginFetching sets the
 * folder, appendFetched or appendPrepared adds rows behind the listed ones, and publish shows
 * them. Rows before m_published are listed, and rows after it are held back. A hash index over
 * both parts keeps keys unique; whatever changes row numbers marks it invalid, and it is built
 * again when next needed. Folders and users are stored as numbers into one table of texts, dates
 * as codes, and both become text again when a view or a sort asks.
 */
#include "library/ResultListModel.h"

#include "core/DateText.h"
#include "library/RowPreparer.h"

#include <algorithm>
#include <numeric>
#include <thread>

namespace {
const QString kUp = QStringLiteral("▲");
const QString kDown = QStringLiteral("▼");
} // namespace

// A null value gives empty text. A date-time is formatted directly; anything else is read as text,
// first in the stored form and then as an ISO date.
QString ItemDateText(const QVariant& value)
{
    if (value.isNull() || !value.isValid()) {
        return {};
    }
    QDateTime when;
    if (value.typeId() == QMetaType::QDateTime) {
        when = value.toDateTime();
    } else {
        const QString text = value.toString();
        QDate day;
        QTime time;
        if (ParseStoredDate(text, day, time)) {
            when = QDateTime(day, time);
        } else {
            when = QDateTime::fromString(text, Qt::ISODate);
        }
        if (!when.isValid()) {
            return text; // whatever a library made elsewhere stored, shown as it is
        }
    }
    return GeneralDateText(when);
}

ResultListModel::ResultListModel(QObject* parent)
    : QAbstractItemModel(parent), m_captions{QStringLiteral("文件名"),
                                             QStringLiteral("调用时的文件夹"),
                                             QStringLiteral("操作人"), QStringLiteral("日期")},
      m_collator(QLocale(QLocale::Chinese, QLocale::China))
{
    // Chinese names in pinyin order, numbers by their value.
    m_collator.setNumericMode(true);
    // Names that differ only in case collate alike, so the stable sorts below leave them in the
    // order they had.
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

void ResultListModel::setCheckable(bool checkable)
{
    // A full reset, since the change affects the flags and the check state of every row's first
    // column.
    beginResetModel();
    m_checkable = checkable;
    endResetModel();
}

// Column 0 and any number outside 1 to 3 give the file name.
const QString& ResultListModel::columnText(const Row& row, int column)
{
    switch (column) {
    case 1:
        return row.folder;
    case 2:
        return row.user;
    case 3:
        return row.date;
    default:
        return row.fileName;
    }
}

// Turns the stored numbers back into text: folder and user are positions in m_shared, the date is
// a code that m_dates formats. The sorts compare this same text, so the order follows what the
// user sees.
QString ResultListModel::textOf(const Stored& row, int column) const
{
    switch (column) {
    case 1:
        return m_shared.at(row.folder);
    case 2:
        return m_shared.at(row.user);
    case 3:
        return m_dates.textOf(row.date);
    default:
        return row.fileName;
    }
}

// The number counts in m_rows, so it is not checked against m_published and must be below the
// number of rows held.
QString ResultListModel::text(int i, int column) const
{
    return textOf(m_rows.at(i), column);
}

// A full copy with the key put together again; changing it does not change the list.
ResultListModel::Row ResultListModel::row(int i) const
{
    const Stored& r = m_rows.at(i);
    return {
        keyOf(r), r.fileName, m_shared.at(r.folder), m_shared.at(r.user), m_dates.textOf(r.date),
        r.checked};
}

// Gives the number of a folder or user text straight from the driver's bytes where the value holds
// them. Bytes met before are found in m_sharedBytes without being decoded again.
int ResultListModel::share(const QVariant& value)
{
    const QByteArray* held = RowPreparer::bytesIn(value);
    if (!held) {
        return share(value.toString());
    }
    const QByteArray& bytes = *held;
    if (bytes.isEmpty()) {
        return 0;
    }
    auto it = m_sharedBytes.constFind(bytes);
    if (it != m_sharedBytes.constEnd()) {
        return *it;
    }
    // Through the text table, so that bytes and a string with the same text get the same number.
    const int at = share(QString::fromUtf8(bytes));
    m_sharedBytes.insert(bytes, at);
    return at;
}

// The number is the text's position in m_shared, where 0 is the empty text that resetRows puts
// there. After a reset "A" gets 1, "B" gets 2, and "A" again gets 1. Stored rows keep these
// numbers, so entries must not be removed or reordered while rows exist.
int ResultListModel::share(const QString& text)
{
    if (text.isEmpty()) {
        return 0;
    }
    auto it = m_sharedIndex.constFind(text);
    if (it != m_sharedIndex.constEnd()) {
        return *it;
    }
    const int at = int(m_shared.size());
    m_shared.append(text);
    m_sharedIndex.insert(text, at);
    return at;
}

// Strict in both directions: rows that collate alike are not less either way. The upper_bound in
// AddResultRow and the merge in mergeOrder rely on this to keep ties in order.
bool ResultListModel::less(const Stored& a, const Stored& b) const
{
    const int c = m_collator.compare(textOf(a, m_sortColumn), textOf(b, m_sortColumn));
    return m_order == Qt::AscendingOrder ? c < 0 : c > 0;
}

// Sorts all rows, held back ones included, and returns the order used: entry i is the old number
// of the row now at i. A caller that keeps the views' indexes passes it on to
// movePersistentIndexes.
QVector<int> ResultListModel::sortRows()
{
    QVector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    const bool ascending = m_order == Qt::AscendingOrder;
    if (m_sortColumn == 1 || m_sortColumn == 2) {
        // Folders and users are few: each shared text is collated once, the rows sort by
        // its rank.
        QVector<int> byText(m_shared.size());
        std::iota(byText.begin(), byText.end(), 0);
        QVector<QCollatorSortKey> keys;
        keys.reserve(m_shared.size());
        for (const QString& t : std::as_const(m_shared)) {
            keys.append(m_collator.sortKey(t));
        }
        std::sort(byText.begin(), byText.end(),
                  [&](int x, int y) { return keys.at(x).compare(keys.at(y)) < 0; });
        QVector<int> rank(m_shared.size());
        // For texts whose sorted keys are a, a, b the ranks are 0, 0, 2: gaps do no harm, since
        // ranks are only compared.
        for (int i = 0; i < byText.size(); ++i) {
            // Texts that collate alike share a rank, so that the sort keeps their order.
            rank[byText.at(i)] =
                i > 0 && keys.at(byText.at(i)).compare(keys.at(byText.at(i - 1))) == 0
                    ? rank[byText.at(i - 1)]
                    : i;
        }
        const bool folder = m_sortColumn == 1;
        // Descending order turns the comparison round instead of reversing the result, which would
        // also reverse the rows of equal rank.
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
            const int a = rank.at(folder ? m_rows.at(x).folder : m_rows.at(x).user);
            const int b = rank.at(folder ? m_rows.at(y).folder : m_rows.at(y).user);
            return ascending ? a < b : a > b;
        });
    } else {
        // One sort key per row, then a stable sort of the keys: far fewer collations than
        // comparing texts pairwise.
        const QVector<QCollatorSortKey> keys = sortKeys(0, int(m_rows.size()));
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
            const int c = keys.at(x).compare(keys.at(y));
            return ascending ? c < 0 : c > 0;
        });
    }
    // Only now, because the comparisons above read m_rows by the old numbers.
    moveRows(order);
    return order;
}

// The key of row i stands at i - from in the result.
QVector<QCollatorSortKey> ResultListModel::sortKeys(int from, int to) const
{
    // Making a key is the costly part of a sort: long lists make theirs on a few threads,
    // each with a collator of its own. The date texts are made beforehand, here, since
    // their store is not to be shared between threads.
    const int n = to - from;
    QStringList dates;
    if (m_sortColumn == 3) {
        dates.reserve(n);
        for (int i = from; i < to; ++i) {
            dates << m_dates.textOf(m_rows.at(i).date);
        }
    }
    auto text = [&](int i) -> QString {
        return m_sortColumn == 3 ? dates.at(i - from) : textOf(m_rows.at(i), m_sortColumn);
    };
    // hardware_concurrency may return 0 when the number is unknown; the clamp makes that one
    // thread.
    const int threads =
        n < 20000 ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    if (threads == 1) {
        QVector<QCollatorSortKey> keys;
        keys.reserve(n);
        for (int i = from; i < to; ++i) {
            keys.append(m_collator.sortKey(text(i)));
        }
        return keys;
    }
    QVector<QVector<QCollatorSortKey>> parts(threads);
    std::vector<std::thread> workers;
    // Rounded up, so that the last rows are not left out: 20001 rows on 4 threads give a step of
    // 5001, three full parts and a last one of 4998.
    const int step = (n + threads - 1) / threads;
    for (int t = 0; t < threads; ++t) {
        // The part number t is captured by value because the loop goes on changing it. Each thread
        // writes only to its own entry of parts, which has its full size already, and only reads
        // the rows and shared texts.
        workers.emplace_back([&, t] {
            QCollator collator(m_collator.locale());
            collator.setNumericMode(m_collator.numericMode());
            collator.setCaseSensitivity(m_collator.caseSensitivity());
            const int begin = from + t * step;
            const int end = std::min(to, begin + step);
            parts[t].reserve(std::max(0, end - begin));
            for (int i = begin; i < end; ++i) {
                parts[t].append(collator.sortKey(text(i)));
            }
        });
    }
    // The threads use this function's locals by reference, so they must all end before the parts
    // are read or the function returns.
    for (std::thread& w : workers) {
        w.join();
    }
    QVector<QCollatorSortKey> keys;
    keys.reserve(n);
    // Taken in thread order, the parts give the keys in row order again.
    for (QVector<QCollatorSortKey>& part : parts) {
        for (QCollatorSortKey& k : part) {
            keys.append(std::move(k));
        }
    }
    return keys;
}

// Returns the order without moving a row. The rows before from must already be in the current
// order. Descending, with rows d, b listed and c, e new, the new ones sort to 3, 2 and the merge
// gives 3, 0, 2, 1, which reads e, d, c, b.
QVector<int> ResultListModel::mergeOrder(int from) const
{
    // The new rows in order among themselves, then merged with the rows before them; on a
    // tie the row listed first stays first, as a row added alone would.
    QVector<int> added(m_rows.size() - from);
    std::iota(added.begin(), added.end(), from);
    {
        const QVector<QCollatorSortKey> keys = sortKeys(from, int(m_rows.size()));
        const bool ascending = m_order == Qt::AscendingOrder;
        std::stable_sort(added.begin(), added.end(), [&](int x, int y) {
            const int c = keys.at(x - from).compare(keys.at(y - from));
            return ascending ? c < 0 : c > 0;
        });
    }
    QVector<int> order;
    order.reserve(m_rows.size());
    int a = 0;
    int b = 0;
    while (a < from && b < added.size()) {
        // The new row goes first only when it is strictly less, which is what leaves a tie to the
        // row already listed.
        if (less(m_rows.at(added.at(b)), m_rows.at(a))) {
            order.append(added.at(b++));
        } else {
            order.append(a++);
        }
    }
    while (a < from) {
        order.append(a++);
    }
    while (b < added.size()) {
        order.append(added.at(b++));
    }
    return order;
}

// The order must name each row exactly once: rows are moved out of the old list, so one named
// twice would come out emptied and one left out would be lost.
void ResultListModel::moveRows(const QVector<int>& order)
{
    QVector<Stored> sorted;
    sorted.reserve(m_rows.size());
    for (int i : order) {
        sorted.append(std::move(m_rows[i]));
    }
    m_rows = std::move(sorted);
    // The index holds row numbers, and these have just changed.
    m_indexValid = false;
}

void ResultListModel::movePersistentIndexes(const QVector<int>& order)
{
    // The selection and the current row are persistent indexes: they follow their rows
    // to the new places instead of staying at the old row numbers.
    const QModelIndexList from = persistentIndexList();
    if (from.isEmpty()) {
        return;
    }
    // The order maps new places to old ones, and the indexes need the reverse: 3, 0, 2, 1 becomes
    // 1, 3, 2, 0, so old row 0 is now row 1.
    QVector<int> newRow(order.size());
    for (int i = 0; i < order.size(); ++i) {
        newRow[order.at(i)] = i;
    }
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from) {
        to.append(createIndex(newRow.at(old.row()), old.column()));
    }
    // Qt expects this between layoutAboutToBeChanged and layoutChanged, which the callers emit
    // around it.
    changePersistentIndexList(from, to);
}

// Does nothing while the index is valid, so several changes in a row cost one rebuild at the next
// lookup.
void ResultListModel::rebuildIndex() const
{
    if (m_indexValid) {
        return;
    }
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        const Stored& r = m_rows.at(i);
        // The keys were found to be distinct when the rows were added, so no row is compared again
        // here.
        m_index.insert(KeyIndex::hashOf(r.name, r.whole), i, [](int) { return false; });
    }
    m_indexValid = true;
}

// Different keys can share a hash, so the name and the flag are compared as well. Held back rows
// are found too; findRow filters them out.
int ResultListModel::indexedRow(const QString& name, bool whole) const
{
    return m_index.find(KeyIndex::hashOf(name, whole), [&](int row) {
        const Stored& r = m_rows.at(row);
        return r.whole == whole && r.name == name;
    });
}

// A key inside m_folder is stored without that prefix, any other key whole. With the folder
// "D:/a/", "D:/a/x.png" becomes "x.png" and false, while "E:/x.png" stays as it is with true. The
// flag is part of the identity: the same name with the other flag is another key.
std::pair<QString, bool> ResultListModel::split(const QString& key) const
{
    if (!m_folder.isEmpty() && key.startsWith(m_folder)) {
        return {key.mid(m_folder.size()), false};
    }
    return {key, true};
}

int ResultListModel::findRow(const QString& key) const
{
    rebuildIndex();
    const auto [name, whole] = split(key);
    const int row = indexedRow(name, whole);
    // A row still held back counts as not found, since the views have no such row yet.
    return row < m_published ? row : -1;
}

bool ResultListModel::AddResultRow(const QString& storedPath, const QString& fileName,
                                   const QString& folderName, const QString& userName,
                                   const QString& dateText)
{
    // Rows held back are listed first: the new row's place is then a place in the view, and the
    // duplicate check covers every row.
    publish();
    if (findRow(storedPath) >= 0) {
        return false;
    }
    auto [name, whole] = split(storedPath);
    Stored row{
        std::move(name), fileName, m_dates.codeOfText(dateText), share(folderName), share(userName),
        whole,           false};
    int at = int(m_rows.size());
    if (m_sorted) {
        // The place after all rows that collate alike, so that ties stay in the order of their
        // arrival.
        at = int(std::upper_bound(m_rows.cbegin(), m_rows.cend(), row,
                                  [this](const Stored& a, const Stored& b) { return less(a, b); }) -
                 m_rows.cbegin());
    }
    beginInsertRows({}, at, at);
    m_rows.insert(at, std::move(row));
    ++m_published;
    // A row at the end leaves the other numbers as they are, and one entry brings the index up to
    // date; findRow above has made it valid. A row put in between shifts those after it, so the
    // index is rebuilt later.
    if (at == m_rows.size() - 1) {
        const Stored& r = m_rows.at(at);
        m_index.insert(KeyIndex::hashOf(r.name, r.whole), at, [](int) { return false; });
    } else {
        m_indexValid = false;
    }
    endInsertRows();
    return true;
}

// Tells the views nothing, so it has to run inside a model reset. The index counts as valid
// afterwards because it is as empty as the rows.
void ResultListModel::resetRows()
{
    m_rows.clear();
    m_published = 0;
    m_index.clear();
    m_indexValid = true;
    // Number 0 must be the empty text: both share methods return 0 for empty input without looking
    // it up.
    m_shared = QStringList{QString()};
    m_sharedIndex.clear();
    m_sharedBytes.clear();
    m_dates.clearKeptTexts();
}

// Needs a valid index. The insert enters the row's number before the row itself is there, so the
// append must follow at once; a result of 0 or more is the row that already has this key, and the
// new one is dropped.
bool ResultListModel::addStored(Stored&& row)
{
    const int at = int(m_rows.size());
    if (m_index.insert(KeyIndex::hashOf(row.name, row.whole), at, [&](int r) {
            return m_rows.at(r).whole == row.whole && m_rows.at(r).name == row.name;
        }) >= 0) {
        return false;
    }
    m_rows.append(std::move(row));
    return true;
}

// Of rows with the same key the first is kept, and all rows start unchecked whatever the given
// ones say.
void ResultListModel::setRows(const QVector<Row>& rows)
{
    beginResetModel();
    resetRows();
    m_rows.reserve(rows.size());
    m_index.reserve(rows.size());
    for (const Row& r : rows) {
        auto [name, whole] = split(r.key);
        addStored({std::move(name), r.fileName, m_dates.codeOfText(r.date), share(r.folder),
                   share(r.user), whole, false});
    }
    m_published = int(m_rows.size());
    if (m_sorted) {
        // The returned order is not needed, because a reset drops the persistent indexes anyway.
        sortRows();
    }
    endResetModel();
}

void ResultListModel::clear()
{
    setRows({});
}

void ResultListModel::beginFetching(const QString& folder, qsizetype rows)
{
    // Short names are relative to m_folder, so it may change only while no row is held; otherwise
    // the keys of existing rows would change with it.
    if (m_rows.isEmpty()) {
        m_folder = folder;
    }
    // The append methods insert into the index without checking that it is valid, so it is made
    // valid here.
    rebuildIndex();
    m_fetchFolder = folder;
    m_fetchSameFolder = folder == m_folder;
    m_index.reserve(m_rows.size() + rows);
}

// Returns false for a key already taken, listed or held back. The views are not told until
// publish().
bool ResultListModel::appendFetched(const Fetched& f)
{
    QString name;
    bool whole = false;
    if (m_fetchSameFolder) {
        name = RowPreparer::textIn(f.storedName);
    } else {
        // Joined and split again, so that one file reached through two folders has one key: with
        // m_folder "D:/a/", the name "x.png" fetched from "D:/a/b/" becomes "b/x.png". Nothing is
        // put between folder and name, so the folder must end with its separator.
        std::tie(name, whole) = split(m_fetchFolder + RowPreparer::textIn(f.storedName));
    }
    // One look into the index: a key taken already is skipped.
    const int at = int(m_rows.size());
    if (m_index.insert(KeyIndex::hashOf(name, whole), at, [&](int r) {
            return m_rows.at(r).whole == whole && m_rows.at(r).name == name;
        }) >= 0) {
        return false;
    }
    // Held back after the listed rows, out of the views' sight until publish().
    m_rows.append({std::move(name), RowPreparer::textIn(f.fileName), m_dates.code(f.date),
                   share(f.folder), share(f.user), whole, false});
    return true;
}

// Adds a batch from the reading thread and returns how many rows were new. The rows' strings are
// moved out, so the batch is used up. The caller keeps texts from one batch to the next of the
// same reading, since it grows with each batch's texts.
int ResultListModel::appendPrepared(RowPreparer::Batch& batch, QVector<int>& texts)
{
    if (texts.isEmpty()) {
        texts.append(0); // the empty text
    }
    // Translates the reader's numbers into the list's. If the list has "B" as 1 and the batch
    // brings "A" and "B", texts becomes 0, 2, 1, and a row with the reader's number 2 gets the
    // list's 1.
    for (const QString& t : std::as_const(batch.texts)) {
        texts.append(share(t));
    }
    int added = 0;
    for (RowPreparer::Row& r : batch.rows) {
        QString name;
        bool whole = false;
        if (m_fetchSameFolder) {
            name = std::move(r.storedName);
        } else {
            std::tie(name, whole) = split(m_fetchFolder + r.storedName);
        }
        const int at = int(m_rows.size());
        if (m_index.insert(KeyIndex::hashOf(name, whole), at, [&](int i) {
                return m_rows.at(i).whole == whole && m_rows.at(i).name == name;
            }) >= 0) {
            continue;
        }
        // A date left as a value is coded here, by the list's own store; otherwise the row's ready
        // number is taken.
        const qint64 date = r.otherDate.isValid() ? m_dates.code(r.otherDate) : r.date;
        m_rows.append({std::move(name), std::move(r.fileName), date, texts.at(r.folder),
                       texts.at(r.user), whole, false});
        ++added;
    }
    return added;
}

// Lists the rows held back in two steps. They are first inserted as one block at the end; if the
// list is sorted, a layout change then moves them to their places, since one insertion can only
// announce neighbouring rows.
void ResultListModel::publish()
{
    const int from = m_published;
    if (from == m_rows.size()) {
        return;
    }
    beginInsertRows({}, from, int(m_rows.size()) - 1);
    // Set between the begin and end calls, since rowCount answers with it and the views ask once
    // the insertion ends.
    m_published = int(m_rows.size());
    endInsertRows();
    if (m_sorted && m_published > 1) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QVector<int> order = mergeOrder(from);
        moveRows(order);
        movePersistentIndexes(order);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
}

QStringList ResultListModel::checkedKeys() const
{
    QStringList keys;
    for (int i = 0; i < m_published; ++i) {
        if (const Stored& r = m_rows.at(i); r.checked) {
            keys << keyOf(r);
        }
    }
    return keys;
}
// One flag serves all columns: a click while it is off sorts descending and sets it, a click while
// it is on sorts ascending and clears it, even on another column. Rows that collate alike keep the
// order they had before the click.
void ResultListModel::headerClicked(int column)
{
    publish(); // the order covers every row read
    for (QString& caption : m_captions) {
        for (const QString& marker : {kUp, kDown}) {
            const qsizetype at = caption.indexOf(marker);
            if (at >= 0) {
                caption.truncate(at);
            }
        }
    }
    // Reached with the old marker already removed; the rows and the sort flag stay as they are.
    if (column < 0 || column >= m_captions.size()) {
        return;
    }
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_sortColumn = column;
    QVector<int> order;
    if (m_sorted) {
        // Sorted ascending now; the flag goes off, so the next fill keeps the query's order.
        m_order = Qt::AscendingOrder;
        m_captions[column] += kUp;
        order = sortRows();
        m_sorted = false;
    } else {
        m_order = Qt::DescendingOrder;
        m_captions[column] += kDown;
        m_sorted = true;
        order = sortRows();
    }
    movePersistentIndexes(order);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // All captions, since the marker may have moved from another column.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(m_captions.size()) - 1);
}

QModelIndex ResultListModel::index(int row, int column, const QModelIndex& parent) const
{
    // Held back rows get no index, so the views cannot reach them before publish().
    if (parent.isValid() || row < 0 || row >= m_published || column < 0 || column >= 4) {
        return {};
    }
    return createIndex(row, column);
}

QModelIndex ResultListModel::parent(const QModelIndex&) const
{
    return {};
}

int ResultListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_published;
}

int ResultListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    const Stored& r = m_rows.at(index.row());
    switch (role) {
    case Qt::ToolTipRole:
        if (m_toolTipSource) {
            // The source may return empty text; the tip is then the cell's own text, useful where
            // a column is too narrow for it.
            if (const QString tip = m_toolTipSource(keyOf(r)); !tip.isEmpty()) {
                return tip;
            }
        }
        return textOf(r, index.column());
    case Qt::DisplayRole:
        return textOf(r, index.column());
    case Qt::DecorationRole:
        if (index.column() == 0) {
            // Pictures are fetched when a row is first shown; the store keeps them per path.
            const QString key = keyOf(r);
            m_icons.ensure(key);
            return m_icons.icon(key);
        }
        return {};
    case Qt::CheckStateRole:
        if (m_checkable && index.column() == 0) {
            return r.checked ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    case Qt::UserRole:
        return keyOf(r);
    default:
        return {};
    }
}

bool ResultListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || !m_checkable || index.column() != 0) {
        return false;
    }
    // Only the full check counts: a partial one is stored as unchecked.
    m_rows[index.row()].checked = value.toInt() == Qt::Checked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (index.isValid() && m_checkable && index.column() == 0) {
        f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_captions.size()) {
        return m_captions.at(section);
    }
    return {};
}
