#include "storage/access/AccessFile.h"

#include "storage/access/DataPageCount.h"
#include "storage/access/JetHeader.h"
#include "storage/access/LibmdbChatter.h"
#include "storage/access/TableDefinitionCheck.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QtEndian>
#include <cmath>
#include <mdbtools.h>
#include <memory>
#include <vector>

namespace {

MdbHandle* handle(void* p)
{
    return static_cast<MdbHandle*>(p);
}

// Access keeps a date as days since 30 December 1899, the time of day as the fraction;
// before that day the whole days count back while the fraction still counts forward.
QDateTime fromAccessDate(double value)
{
    // For -1.25, trunc gives day -1 and the fraction 0.25 gives 21600 seconds: 29 December 1899,
    // 06:00.
    const double days = std::trunc(value);
    qint64 seconds = std::llround(std::fabs(value - days) * 86400.0);
    qint64 wholeDays = qint64(days);
    // Rounding can fill a whole day: 2.999999 gives 86400 seconds, which become day 3 at 00:00.
    // QTime alone would wrap to midnight and stay on day 2.
    if (seconds >= 86400) {
        seconds -= 86400;
        wholeDays += value < 0 ? -1 : 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(wholeDays);
    return QDateTime(date, QTime(0, 0).addSecs(int(seconds)));
}

QVariant fixedValue(int type, const unsigned char* p, int size)
{
    // A field shorter than its type gives a null value, so no read goes past its end. The file's
    // numbers are little-endian whatever the host, and qFromLittleEndian also accepts unaligned
    // bytes.
    switch (type) {
    case MDB_BYTE:
        return size >= 1 ? QVariant(int(p[0])) : QVariant();
    case MDB_INT:
        return size >= 2 ? QVariant(int(qFromLittleEndian<qint16>(p))) : QVariant();
    case MDB_LONGINT:
        return size >= 4 ? QVariant(int(qFromLittleEndian<qint32>(p))) : QVariant();
    case MDB_FLOAT:
        return size >= 4 ? QVariant(double(qFromLittleEndian<float>(p))) : QVariant();
    case MDB_DOUBLE:
        return size >= 8 ? QVariant(qFromLittleEndian<double>(p)) : QVariant();
    case MDB_DATETIME:
        return size >= 8 ? QVariant(fromAccessDate(qFromLittleEndian<double>(p))) : QVariant();
    // A type added to the list in columnValue() needs its own case here, or its values come back
    // null.
    default:
        return QVariant();
    }
}

// The value of one column of the row just fetched: fixed-size numbers and dates from their
// bytes, everything else from libmdb's text of it (Unicode text decoded, compressed or not).
QVariant columnValue(const MdbColumn* col, const MdbField& field, const QByteArray& bound,
                     int boundLength)
{
    // This must come before the null test: "no" has is_null set and would otherwise be returned as
    // null.
    if (col->col_type == MDB_BOOL) {
        return QVariant(!field.is_null); // a yes/no value is its null bit; it is never null
    }
    if (field.is_null) {
        return QVariant();
    }
    switch (col->col_type) {
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_DATETIME:
        return fixedValue(col->col_type, static_cast<const unsigned char*>(field.value), field.siz);
    case MDB_OLE:
        return QByteArray(); // pictures and documents kept in the database: not read
    case MDB_MONEY:
    case MDB_NUMERIC:
        // The number is parsed from libmdb's decimal text, so it has the precision of a double;
        // text that is not a number gives 0.
        return QString::fromUtf8(bound.constData(), boundLength).toDouble();
    default:
        return QString::fromUtf8(bound.constData(), boundLength);
    }
}

// What is wrong with a table's definition as libmdb read it, in words for the user, if
// anything is. A name that is empty, holds control characters or did not decode, or
// that two columns share, is what a damaged definition page gives.
Result<> checkDefinition(MdbTableDef* table)
{
    if (table->num_cols == 0 || table->num_cols > MDB_MAX_COLS || !table->columns ||
        table->columns->len != table->num_cols) {
        return Fail(QStringLiteral("列数不对"));
    }
    QSet<QString> seen;
    for (unsigned int c = 0; c < table->num_cols; ++c) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
        const QString name = QString::fromUtf8(col->name);
        bool readable = !name.trimmed().isEmpty();
        for (const QChar ch : name) {
            if (ch.category() == QChar::Other_Control || ch == QChar::ReplacementCharacter) {
                readable = false;
            }
        }
        if (!readable) {
            return Fail(QStringLiteral("第 %1 列的名称读不出来").arg(c + 1));
        }
        if (seen.contains(name.toCaseFolded())) {
            return Fail(QStringLiteral("列名“%1”重复").arg(name));
        }
        seen.insert(name.toCaseFolded());
    }
    return Ok();
}

// Whether a memo whose text libmdb could not reach (kept on a page that did not read) came
// back as empty text: the row says how long the text is.
bool lostMemo(MdbHandle* mdb, const MdbField& field, int boundLength)
{
    if (field.is_null || field.siz < 4 || boundLength > 0 || field.start < 0 ||
        field.start + 4 > int(mdb->fmt->pg_size)) {
        return false;
    }
    const quint32 length = quint32(mdb_get_int32(mdb->pg_buf, field.start)) & 0x3fffffff;
    return length > 2; // an empty compressed text is its two marker bytes alone
}

// Whether the catalog's own columns hold what they hold in every Jet file: the object's
// number and type as integers, its name as text.
bool catalogHasItsTypes(const TableRows& catalog)
{
    const std::pair<const char*, QMetaType::Type> columns[] = {
        {"Id", QMetaType::Int}, {"Type", QMetaType::Int}, {"Name", QMetaType::QString}};
    for (const auto& [name, type] : columns) {
        const int c = catalog.column(QString::fromLatin1(name));
        if (c < 0) {
            return false;
        }
        for (const QVariantList& row : catalog.rows) {
            const QVariant& v = row.at(c);
            if (!v.isNull() && v.typeId() != type) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

AccessFile::AccessFile(const QString& path) : m_path(path)
{
    const JetHeader header = JetHeader::Read(path);
    if (header.kind() != JetHeader::Plain) {
        m_error = header.problem();
        m_locked = header.kind() == JetHeader::Locked;
        return;
    }
    LibmdbChatter chatter(path);
    const QByteArray name = QFile::encodeName(path);
    MdbHandle* mdb = mdb_open(name.constData(), MDB_NOFLAGS);
    if (!mdb) {
        m_error = QStringLiteral("无法打开 Access 数据库文件");
        return;
    }
    // The catalog's definition is on page 2 in every Jet file.
    if (const Result<> catalogDefinition = CheckTableDefinition(mdb, 2); !catalogDefinition) {
        mdb_close(mdb);
        m_error = QStringLiteral("Access 数据库的目录已损坏:%1").arg(catalogDefinition.error());
        return;
    }
    if (!mdb_read_catalog(mdb, MDB_ANY)) {
        mdb_close(mdb);
        m_error = QStringLiteral("Access 数据库已损坏:读不出它的目录");
        return;
    }
    mdb_set_boolean_fmt_numbers(mdb);
    m_mdb = mdb;
    // The catalog is a table as well, read the same way: one that ended early would hide
    // tables that are there.
    const Result<TableRows> catalog = readTable(QStringLiteral("MSysObjects"));
    QString catalogDamage = catalog.error();
    if (catalog && !catalogHasItsTypes(*catalog)) {
        // A damaged column type reads every table's page number as something else.
        catalogDamage = QStringLiteral("目录的列的类型不对");
    }
    if (!catalogDamage.isEmpty()) {
        m_error = QStringLiteral("Access 数据库的目录已损坏:%1").arg(catalogDamage);
        mdb_close(mdb);
        m_mdb = nullptr;
    }
}

AccessFile::~AccessFile()
{
    if (m_mdb) {
        mdb_close(handle(m_mdb));
    }
}

QStringList AccessFile::tableNames() const
{
    QStringList names;
    if (!m_mdb) {
        return names;
    }
    MdbHandle* mdb = handle(m_mdb);
    for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        // readTable() has no such filter: a system table left out here can still be read by its
        // name.
        if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry)) {
            names << QString::fromUtf8(entry->object_name);
        }
    }
    return names;
}

Result<TableRows> AccessFile::readTable(const QString& name)
{
    if (!m_mdb) {
        return Fail(m_error.isEmpty() ? QStringLiteral("Access 数据库文件没有打开") : m_error);
    }
    LibmdbChatter chatter(m_path);
    MdbHandle* mdb = handle(m_mdb);
    MdbCatalogEntry* entry = nullptr;
    for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (e->object_type == MDB_TABLE &&
            QString::fromUtf8(e->object_name).compare(name, Qt::CaseInsensitive) == 0) {
            entry = e;
            break;
        }
    }
    if (!entry) {
        return Fail(QStringLiteral("Access 数据库里没有表 %1").arg(name));
    }
    if (const Result<> definition = CheckTableDefinition(mdb, entry->table_pg); !definition) {
        return Fail(QStringLiteral("表 %1 的%2").arg(name, definition.error()));
    }
    std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> table(mdb_read_table(entry),
                                                               mdb_free_tabledef);
    if (!table || !mdb_read_columns(table.get())) {
        return Fail(QStringLiteral("表 %1 的定义已损坏,读不出来").arg(name));
    }
    if (const Result<> shape = checkDefinition(table.get()); !shape) {
        return Fail(QStringLiteral("表 %1 的定义已损坏(%2)").arg(name, shape.error()));
    }
    const Result<int> onPages = DataPageRowCount(table.get(), name);
    if (!onPages) {
        return Fail(onPages.error());
    }
    mdb_rewind_table(table.get());

    TableRows result;
    const unsigned int columnCount = table->num_cols;
    std::vector<QByteArray> bound(columnCount);
    std::vector<int> lengths(columnCount, 0);
    for (unsigned int c = 0; c < columnCount; ++c) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
        result.columns << QString::fromUtf8(col->name);
        bound[c] = QByteArray(int(mdb->bind_size) + 1, '\0');
        mdb_bind_column(table.get(), int(c) + 1, bound[c].data(), &lengths[c]);
    }
    std::vector<MdbField> fields(columnCount);
    while (mdb_fetch_row(table.get())) {
        // libmdb gives a null value and empty text the same bound text: the row's own null
        // bits tell them apart.
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(mdb, int(table->cur_row) - 1, &start, &size) != 0) {
            return Fail(QStringLiteral("表 %1 的第 %2 条记录读不出来")
                            .arg(name)
                            .arg(result.rows.size() + 1));
        }
        start &= 0x1fff; // the offset's high bits are flags, as libmdb's own reading takes them
        const int cracked = mdb_crack_row(table.get(), start, size, fields.data());
        QVariantList row;
        row.resize(qsizetype(columnCount));
        for (int f = 0; f < cracked && f < int(columnCount); ++f) {
            const int c = fields[size_t(f)].colnum;
            if (c < 0 || c >= int(columnCount)) {
                continue;
            }
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
            if (col->col_type == MDB_MEMO && lostMemo(mdb, fields[size_t(f)], lengths[size_t(c)])) {
                return Fail(QStringLiteral("表 %1 的第 %2 条记录的“%3”读不出来(文件可能已损坏)")
                                .arg(name)
                                .arg(result.rows.size() + 1)
                                .arg(result.columns.at(c)));
            }
            row[c] = columnValue(col, fields[size_t(f)], bound[size_t(c)], lengths[size_t(c)]);
        }
        result.rows << row;
    }
    // libmdb's fetching ends as quietly at a page it cannot read as at the true end, and
    // passes over a row it cannot take apart: what it gave is held against the rows on the
    // pages and the count the table keeps.
    const qsizetype fetched = result.rows.size();
    if (fetched != *onPages || fetched != qsizetype(table->num_rows)) {
        return Fail(QStringLiteral("表 %1 没有完整读出:表的定义记有 %2 条记录,数据页上有 %3 条,"
                                   "读出了 %4 条;文件可能已损坏")
                        .arg(name)
                        .arg(table->num_rows)
                        .arg(*onPages)
                        .arg(fetched));
    }
    return result;
}

bool AccessFile::HasJetSignature(const QString& path)
{
    return JetHeader::Read(path).hasSignature();
}
