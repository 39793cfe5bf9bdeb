#include "storage/access/DataPageCount.h"

#include "storage/access/WholePage.h"

#include <QList>

namespace {

constexpr unsigned char kMapPage = 0x05;
constexpr int kDeletedRow = 0x4000; // as libmdb reads the flag: such a row is never fetched
constexpr int kRowOffset = 0x1fff;  // the offset's other high bit is a flag as well

// The pages a usage map names, in page order. A map of type 0 holds its first page and a
// bitmap; one of type 1 names map pages, each a bitmap of its own stretch of the file.
// A map that is damaged, or a map page that cannot be read, is said.
Result<QList<quint32>> mapPages(MdbHandle* mdb, const unsigned char* map, size_t size)
{
    QList<quint32> pages;
    if (size < 1) {
        return Fail(QStringLiteral("页面分配表是空的"));
    }
    const size_t pageSize = size_t(mdb->fmt->pg_size);
    if (map[0] == 0) {
        if (size < 5) {
            return Fail(QStringLiteral("页面分配表不完整"));
        }
        const quint32 first = quint32(mdb_get_int32(const_cast<unsigned char*>(map), 1));
        for (size_t bit = 0; bit < (size - 5) * 8; ++bit) {
            if (map[5 + bit / 8] & (1 << (bit % 8))) {
                pages << first + quint32(bit);
            }
        }
        return pages;
    }
    if (map[0] == 1) {
        const size_t bitsPerPage = (pageSize - 4) * 8;
        for (size_t index = 0; index < (size - 1) / 4; ++index) {
            const quint32 mapPage =
                quint32(mdb_get_int32(const_cast<unsigned char*>(map), int(index * 4 + 1)));
            if (mapPage == 0) {
                continue;
            }
            if (!ReadWholePage(mdb, mapPage) || mdb->alt_pg_buf[0] != kMapPage) {
                return Fail(QStringLiteral("页面分配表的第 %1 页读不出来").arg(mapPage));
            }
            const unsigned char* bitmap = mdb->alt_pg_buf + 4;
            for (size_t bit = 0; bit < bitsPerPage; ++bit) {
                if (bitmap[bit / 8] & (1 << (bit % 8))) {
                    pages << quint32(index * bitsPerPage + bit);
                }
            }
        }
        return pages;
    }
    return Fail(QStringLiteral("页面分配表的类型(%1)不认识").arg(int(map[0])));
}

} // namespace

Result<int> DataPageRowCount(MdbTableDef* table, const QString& tableName)
{
    int count = 0;
    MdbHandle* mdb = table->entry->mdb;
    const int pageSize = int(mdb->fmt->pg_size);
    const Result<QList<quint32>> pages = mapPages(mdb, table->usage_map, table->map_sz);
    if (!pages) {
        return Fail(QStringLiteral("表 %1 的%2").arg(tableName, pages.error()));
    }
    const int rowCountAt = mdb->fmt->row_count_offset;
    for (const quint32 page : *pages) {
        if (!ReadWholePage(mdb, page)) {
            return Fail(QStringLiteral("表 %1 的第 %2 页读不出来(文件可能不完整)")
                            .arg(tableName)
                            .arg(page));
        }
        const unsigned char* p = mdb->alt_pg_buf;
        // A page the map names that belongs to no one, or to another table, holds none of
        // this table's rows; libmdb passes over it the same way.
        if (p[0] != MDB_PAGE_DATA ||
            quint32(mdb_get_int32(const_cast<unsigned char*>(p), 4)) != table->entry->table_pg) {
            continue;
        }
        const int rows = mdb_get_int16(const_cast<unsigned char*>(p), rowCountAt);
        const int firstRow = rowCountAt + 2 + 2 * rows;
        if (firstRow > pageSize) {
            return Fail(QStringLiteral("表 %1 的第 %2 页已损坏").arg(tableName).arg(page));
        }
        int end = pageSize; // rows fill a page from its end towards the header
        for (int r = 0; r < rows; ++r) {
            const int offset = mdb_get_int16(const_cast<unsigned char*>(p), rowCountAt + 2 + 2 * r);
            const int start = offset & kRowOffset;
            if (!(offset & kDeletedRow)) {
                if (start < firstRow || start >= end) {
                    return Fail(QStringLiteral("表 %1 的第 %2 页已损坏").arg(tableName).arg(page));
                }
                ++count;
            }
            end = start;
        }
    }
    return count;
}
