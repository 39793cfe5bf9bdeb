/*
 * Opens an Access file through libmdb and copies whole tables into memory. The constructor checks
 * the signature, opens the file and reads its catalog; m_mdb is set only when all three succeed,
 * and the other member functions that need the file test it first. readTable() binds a text buffer
 * to each column, then goes back to the raw row after each fetch for its null bits and bytes.
 * columnValue() decides for each column whether the bytes or the text give the value.
 */
#include "storage/access/AccessFile.h"

#include <QDateTime>
#include <QFile>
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

} // namespace

AccessFile::AccessFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (!HasJetSignature(path)) {
        m_error = QStringLiteral("不是 Access 数据库文件");
        return;
    }
    MdbHandle* mdb = mdb_open(name.constData(), MDB_NOFLAGS);
    if (!mdb) {
        m_error = QStringLiteral("无法打开 Access 数据库文件");
        return;
    }
    if (!mdb_read_catalog(mdb, MDB_ANY)) {
        // The destructor closes only m_mdb, which is not set yet, so the handle has to be closed
        // here.
        mdb_close(mdb);
        m_error = QStringLiteral("无法读取 Access 数据库的目录");
        return;
    }
    mdb_set_boolean_fmt_numbers(mdb);
    m_mdb = mdb;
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

std::optional<TableRows> AccessFile::readTable(const QString& name)
{
    // m_error keeps the constructor's reason for the file not being open.
    if (!m_mdb) {
        return std::nullopt;
    }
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
        m_error = QStringLiteral("Access 数据库里没有表 %1").arg(name);
        return std::nullopt;
    }
    // The definition is freed on whichever return is taken below; the catalog entry stays with the
    // open file.
    std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> table(mdb_read_table(entry),
                                                               mdb_free_tabledef);
    if (!table || !mdb_read_columns(table.get())) {
        m_error = QStringLiteral("无法读取 Access 数据库的表 %1").arg(name);
        return std::nullopt;
    }
    mdb_rewind_table(table.get());

    TableRows result;
    const unsigned int columnCount = table->num_cols;
    // libmdb keeps the addresses bound below and writes to them on each fetch. Both vectors
    // therefore have their full size from the start, and neither they nor the byte arrays may be
    // reallocated or replaced while rows are read.
    std::vector<QByteArray> bound(columnCount);
    std::vector<int> lengths(columnCount, 0);
    for (unsigned int c = 0; c < columnCount; ++c) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
        result.columns << QString::fromUtf8(col->name);
        bound[c] = QByteArray(int(mdb->bind_size) + 1, '\0');
        // libmdb counts columns from 1 when binding, while its column array starts at 0.
        mdb_bind_column(table.get(), int(c) + 1, bound[c].data(), &lengths[c]);
    }
    std::vector<MdbField> fields(columnCount);
    while (mdb_fetch_row(table.get())) {
        // libmdb gives a null value and empty text the same bound text: the row's own null
        // bits tell them apart.
        int start = 0;
        size_t size = 0;
        // The fetch has already moved cur_row past the row it returned, hence the - 1.
        if (mdb_find_row(mdb, int(table->cur_row) - 1, &start, &size) != 0) {
            m_error = QStringLiteral("无法读取 Access 数据库的表 %1").arg(name);
            return std::nullopt;
        }
        start &= 0x1fff; // the offset's high bits are flags, as libmdb's own reading takes them
        const int cracked = mdb_crack_row(table.get(), start, size, fields.data());
        QVariantList row;
        // The row starts as all nulls, so a column for which no field is found stays null and each
        // row is as wide as result.columns.
        row.resize(qsizetype(columnCount));
        for (int f = 0; f < cracked && f < int(columnCount); ++f) {
            // colnum, not the position in fields, decides where the value goes and which text and
            // length belong to it.
            const int c = fields[size_t(f)].colnum;
            if (c < 0 || c >= int(columnCount)) {
                continue;
            }
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
            row[c] = columnValue(col, fields[size_t(f)], bound[size_t(c)], lengths[size_t(c)]);
        }
        result.rows << row;
    }
    return result;
}

bool AccessFile::HasJetSignature(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = f.read(20);
    // The mark takes bytes 4 to 18, within the 20 read. A shorter file gives a shorter mark, which
    // matches neither name.
    const QByteArray mark = head.mid(4, 15);
    return mark == "Standard Jet DB" || mark == "Standard ACE DB";
}
