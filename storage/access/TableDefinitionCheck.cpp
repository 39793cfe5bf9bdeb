#include "storage/access/TableDefinitionCheck.h"

#include "storage/access/WholePage.h"

namespace {

constexpr int kRowOffset = 0x1fff;
constexpr int kMostRowsLibmdbFinds = 1000;

// Whether the row a usage map pointer names lies inside its page, as libmdb takes its
// bounds: from its own offset to the offset of the row before it (or the page's end).
bool rowInPage(MdbHandle* mdb, guint32 pointer)
{
    const unsigned long page = pointer >> 8;
    const int row = int(pointer & 0xff);
    const int pageSize = int(mdb->fmt->pg_size);
    if (!ReadWholePage(mdb, page) || row > kMostRowsLibmdbFinds) {
        return false;
    }
    const int rowCountAt = mdb->fmt->row_count_offset;
    const int start = mdb_get_int16(mdb->alt_pg_buf, rowCountAt + 2 + row * 2) & kRowOffset;
    const int end =
        row == 0 ? pageSize : mdb_get_int16(mdb->alt_pg_buf, rowCountAt + row * 2) & kRowOffset;
    return start < end && end <= pageSize;
}

} // namespace

Result<> CheckTableDefinition(MdbHandle* mdb, unsigned long definitionPage)
{
    if (!ReadWholePage(mdb, definitionPage)) {
        return Fail(QStringLiteral("定义页(第 %1 页)读不出来").arg(definitionPage));
    }
    if (mdb->alt_pg_buf[0] != MDB_PAGE_TABLE) {
        return Fail(QStringLiteral("第 %1 页不是表的定义页").arg(definitionPage));
    }
    const guint32 used = guint32(mdb_get_int32(mdb->alt_pg_buf, mdb->fmt->tab_usage_map_offset));
    const guint32 free = guint32(mdb_get_int32(mdb->alt_pg_buf, mdb->fmt->tab_free_map_offset));
    if (!rowInPage(mdb, used) || !rowInPage(mdb, free)) {
        return Fail(QStringLiteral("页面分配表的位置已损坏"));
    }
    return Ok();
}
