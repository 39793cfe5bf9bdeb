#include "Jet4File.h"

#include "HeaderMask.h"

#include <QDateTime>
#include <QtEndian>
#include <cmath>
#include <stdexcept>

namespace Jet4 {
namespace {

constexpr int kPageSize = 4096;
constexpr int kRowCountOffset = 12; // data pages: number of rows, then their offsets
constexpr int kCatalogPage = 2;     // MSysObjects' definition is always here
constexpr int kMapPage = 1;         // our usage maps live on this page
constexpr int kMapBytes = 64;       // a table's page bitmap (a map of type 0 covers 512 pages)

void put16(QByteArray& b, int at, int v)
{
    qToLittleEndian<quint16>(quint16(v), b.data() + at);
}
void put32(QByteArray& b, int at, qint64 v)
{
    qToLittleEndian<quint32>(quint32(v), b.data() + at);
}
void append16(QByteArray& b, int v)
{
    char c[2];
    qToLittleEndian<quint16>(quint16(v), c);
    b.append(c, 2);
}
void append32(QByteArray& b, qint64 v)
{
    char c[4];
    qToLittleEndian<quint32>(quint32(v), c);
    b.append(c, 4);
}

QByteArray ucs2(const QString& s)
{
    QByteArray out;
    for (QChar c : s) {
        append16(out, c.unicode());
    }
    return out;
}

// Access's compressed Unicode: 0xff 0xfe, then one byte per character whose high byte is
// zero, a zero byte switching to two bytes per character and back. A character whose low
// byte is zero cannot be written that way; such text stays UCS-2, as it does when the
// compressed form would not be shorter.
QByteArray textBytes(const QString& s)
{
    const QByteArray plain = ucs2(s);
    QByteArray packed("\xff\xfe", 2);
    bool compressed = true;
    for (QChar c : s) {
        const ushort u = c.unicode();
        if ((u & 0xff) == 0) {
            return plain;
        }
        const bool narrow = u < 0x100;
        if (narrow != compressed) {
            packed.append('\0');
            compressed = narrow;
        }
        if (narrow) {
            packed.append(char(u));
        } else {
            append16(packed, u);
        }
    }
    return packed.size() < plain.size() ? packed : plain;
}

// Days since 30 December 1899; before that day the whole days count back and the time of
// day still counts forward.
double accessDate(const QDateTime& when)
{
    const qint64 days = QDate(1899, 12, 30).daysTo(when.date());
    const double fraction = QTime(0, 0).secsTo(when.time()) / 86400.0;
    return days < 0 ? double(days) - fraction : double(days) + fraction;
}

bool isFixed(const Column& c)
{
    return c.type != Text && c.type != Memo && c.type != LongBinary;
}

int fixedSize(const Column& c)
{
    switch (c.type) {
    case Integer:
        return 2;
    case LongInteger:
        return 4;
    case DateTime:
        return 8;
    default:
        return 0;
    }
}

QByteArray valueBytes(const Column& c, const QVariant& v)
{
    QByteArray out;
    switch (c.type) {
    case Integer:
        append16(out, v.toInt());
        break;
    case LongInteger:
        append32(out, v.toLongLong());
        break;
    case DateTime: {
        char d[8];
        qToLittleEndian<double>(accessDate(v.toDateTime()), d);
        out.append(d, 8);
        break;
    }
    case Text:
        out = textBytes(v.toString());
        if (out.size() > c.maxChars * 2) {
            throw std::runtime_error("text longer than its column");
        }
        break;
    case Memo: {
        // Kept inside the row: its length with the "inline" flag, two empty pointers.
        const QByteArray text = textBytes(v.toString());
        append32(out, qint64(text.size()) | 0x80000000LL);
        append32(out, 0);
        append32(out, 0);
        out += text;
        break;
    }
    default:
        throw std::runtime_error("value of an unsupported column type");
    }
    return out;
}

// One row: the column count, the fixed columns, the variable ones, the end of data, the
// variable columns' offsets in reverse order, their count, and the null mask (a set bit is
// a value that is not null; a yes/no column's value is its bit).
QByteArray rowBytes(const Table& t, const QVariantList& values)
{
    const int n = int(t.columns.size());
    QByteArray row;
    append16(row, n);
    QByteArray mask((n + 7) / 8, '\0');
    auto setBit = [&](int column) {
        mask[column / 8] = char(mask[column / 8] | (1 << (column % 8)));
    };
    for (int i = 0; i < n; ++i) {
        const Column& c = t.columns.at(i);
        if (!isFixed(c)) {
            continue;
        }
        const QVariant& v = values.value(i);
        if (c.type == Boolean) {
            if (v.toBool()) {
                setBit(i);
            }
            continue;
        }
        if (v.isNull()) {
            row += QByteArray(fixedSize(c), '\0');
        } else {
            row += valueBytes(c, v);
            setBit(i);
        }
    }
    QList<int> offsets;
    for (int i = 0; i < n; ++i) {
        const Column& c = t.columns.at(i);
        if (isFixed(c)) {
            continue;
        }
        offsets << int(row.size());
        const QVariant& v = values.value(i);
        if (!v.isNull()) {
            row += valueBytes(c, v);
            setBit(i);
        }
    }
    if (!offsets.isEmpty()) {
        append16(row, int(row.size())); // end of data
        for (int k = int(offsets.size()) - 1; k >= 0; --k) {
            append16(row, offsets.at(k));
        }
        append16(row, int(offsets.size()));
    }
    row += mask;
    return row;
}

QByteArray emptyPage()
{
    return QByteArray(kPageSize, '\0');
}

// Data pages holding the given rows, filled from the end of each page towards its header.
QList<QByteArray> dataPages(const QList<QByteArray>& rows, int tdefPage)
{
    QList<QByteArray> pages;
    int i = 0;
    do {
        QByteArray page = emptyPage();
        page[0] = 0x01;
        page[1] = 0x01;
        put32(page, 4, tdefPage);
        int count = 0;
        int end = kPageSize;
        while (i < rows.size()) {
            const QByteArray& row = rows.at(i);
            const int headerEnd = kRowCountOffset + 2 + 2 * (count + 1);
            if (end - row.size() < headerEnd) {
                break;
            }
            end -= int(row.size());
            page.replace(end, row.size(), row);
            put16(page, kRowCountOffset + 2 + 2 * count, end);
            ++count;
            ++i;
        }
        if (count == 0 && i < rows.size()) {
            throw std::runtime_error("row larger than a page");
        }
        put16(page, kRowCountOffset, count);
        put16(page, 2, end - (kRowCountOffset + 2 + 2 * count)); // free space
        pages << page;
    } while (i < rows.size());
    return pages;
}

// A table definition page: the definition block, the columns, their names.
QByteArray tdefPage(const Table& t, bool system, qint64 usedMap, qint64 freeMap)
{
    const int n = int(t.columns.size());
    QByteArray page = emptyPage();
    page[0] = 0x02;
    page[1] = 0x01;
    put32(page, 16, t.rows.size());
    page[40] = char(system ? 0x53 : 0x4e);
    int varCount = 0;
    for (const Column& c : t.columns) {
        varCount += isFixed(c) ? 0 : 1;
    }
    put16(page, 41, n); // most columns a row has had
    put16(page, 43, varCount);
    put16(page, 45, n);
    put32(page, 47, 0); // no indexes
    put32(page, 51, 0);
    put32(page, 55, usedMap);
    put32(page, 59, freeMap);
    int at = 63;
    int fixedOffset = 0;
    int varIndex = 0;
    for (int i = 0; i < n; ++i) {
        const Column& c = t.columns.at(i);
        page[at] = char(c.type);
        put16(page, at + 5, i);
        put16(page, at + 7, isFixed(c) ? 0 : varIndex);
        put16(page, at + 9, i);
        if (c.type == Text || c.type == Memo) {
            put16(page, at + 11, 0x409); // general sort order
            page[at + 16] = 0x01;        // compressed Unicode allowed
        }
        quint8 flags = 0x02; // may be null
        if (isFixed(c)) {
            flags |= 0x01;
        }
        if (c.autoNumber) {
            flags |= 0x04;
        }
        page[at + 15] = char(flags);
        put16(page, at + 21, isFixed(c) ? fixedOffset : 0);
        put16(page, at + 23, c.type == Text ? c.maxChars * 2 : fixedSize(c));
        if (isFixed(c)) {
            fixedOffset += fixedSize(c);
        } else {
            ++varIndex;
        }
        at += 25;
    }
    for (const Column& c : t.columns) {
        const QByteArray name = ucs2(c.name);
        put16(page, at, int(name.size()));
        page.replace(at + 2, name.size(), name);
        at += 2 + int(name.size());
    }
    if (at > kPageSize) {
        throw std::runtime_error("table definition larger than a page");
    }
    put32(page, 8, at - 8);             // length of the definition
    put16(page, 2, kPageSize - at - 8); // free space, less 8 as Access keeps it
    return page;
}

// A usage map of type 0: the first page it covers, then one bit per page.
QByteArray usageMap(const QList<int>& pages)
{
    QByteArray map(1 + 4 + kMapBytes, '\0');
    for (int p : pages) {
        if (p >= kMapBytes * 8) {
            throw std::runtime_error("page beyond the usage map");
        }
        map[5 + p / 8] = char(map[5 + p / 8] | (1 << (p % 8)));
    }
    return map;
}

// The first page: its type, the signature, the version (1: Jet 4), and the 128 bytes from
// 0x18 that Access keeps encrypted with RC4 under a fixed key. Inside them the database key
// (0x3e) stays 0, so no other page is encrypted; 0x3c holds the code page, 0x6e the sort
// order.
QByteArray definitionPage()
{
    QByteArray page = emptyPage();
    page[1] = 0x01;
    page.replace(4, 15, "Standard Jet DB");
    put32(page, 0x14, 1);
    QByteArray plain(128, '\0');
    put16(plain, 0x3c - 0x18, 0x04e4);
    put16(plain, 0x6e - 0x18, 0x0409);
    const QByteArray mask = JetHeaderMask();
    for (int k = 0; k < 128; ++k) {
        page[0x18 + k] = char(plain[k] ^ mask[k]);
    }
    return page;
}

} // namespace

QByteArray Write(const QList<Table>& tables)
{
    // Pages: 0 definition, 1 usage maps, 2 the catalog's definition, 3 its rows, then each
    // table's definition followed by its data pages.
    QList<QList<QByteArray>> tableRows;
    QList<int> tdefPages;
    int next = 4;
    for (const Table& t : tables) {
        QList<QByteArray> rows;
        for (const QVariantList& values : t.rows) {
            rows << rowBytes(t, values);
        }
        tdefPages << next;
        next += 1 + int(dataPages(rows, 0).size());
        tableRows << rows;
    }

    const Table catalog{QStringLiteral("MSysObjects"),
                        {{QStringLiteral("Id"), LongInteger},
                         {QStringLiteral("ParentId"), LongInteger},
                         {QStringLiteral("Name"), Text, 128},
                         {QStringLiteral("Type"), Integer},
                         {QStringLiteral("Flags"), LongInteger},
                         {QStringLiteral("LvProp"), LongBinary}},
                        {}};
    Table filledCatalog = catalog;
    // Our own entry is a system table (flag 0x80000002); the tables are user tables (type 1).
    filledCatalog.rows << QVariantList{kCatalogPage,       0x0f000001, catalog.name, 1,
                                       qint64(0x80000002), QVariant()};
    for (int k = 0; k < tables.size(); ++k) {
        filledCatalog.rows << QVariantList{tdefPages.at(k), 0x0f000001, tables.at(k).name, 1, 0,
                                           QVariant()};
    }
    QList<QByteArray> catalogRows;
    for (const QVariantList& values : filledCatalog.rows) {
        catalogRows << rowBytes(filledCatalog, values);
    }

    QList<QByteArray> pages(next, QByteArray());
    pages[0] = definitionPage();
    QList<QByteArray> maps;
    auto place = [&](const Table& t, bool system, int tdef, const QList<QByteArray>& rows) {
        const QList<QByteArray> data = dataPages(rows, tdef);
        QList<int> used;
        for (int p = 0; p < data.size(); ++p) {
            pages[tdef + 1 + p] = data.at(p);
            used << tdef + 1 + p;
        }
        const qint64 usedMap = (qint64(kMapPage) << 8) | maps.size();
        maps << usageMap(used);
        const qint64 freeMap = (qint64(kMapPage) << 8) | maps.size();
        maps << usageMap({});
        pages[tdef] = tdefPage(t, system, usedMap, freeMap);
    };
    place(filledCatalog, true, kCatalogPage, catalogRows);
    for (int k = 0; k < tables.size(); ++k) {
        place(tables.at(k), false, tdefPages.at(k), tableRows.at(k));
    }
    const QList<QByteArray> mapPage = dataPages(maps, 0);
    if (mapPage.size() != 1) {
        throw std::runtime_error("usage maps do not fit their page");
    }
    pages[kMapPage] = mapPage.first();

    QByteArray file;
    for (const QByteArray& p : pages) {
        file += p;
    }
    return file;
}

} // namespace Jet4
