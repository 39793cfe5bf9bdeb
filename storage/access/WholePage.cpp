/*
 * Holds a page's end against the file's present size before libmdb reads it.
 */
#include "storage/access/WholePage.h"

#include <sys/stat.h>

bool ReadWholePage(MdbHandle* mdb, unsigned long page)
{
    const ssize_t pageSize = mdb->fmt->pg_size;
    struct stat st = {};
    if (!mdb->f || !mdb->f->stream || ::fstat(::fileno(mdb->f->stream), &st) != 0) {
        return false;
    }
    // Pages count from 0: at 4096 bytes each, page 2 ends at 12288.
    const off_t end = off_t(page + 1) * off_t(pageSize);
    return end <= st.st_size && mdb_read_alt_pg(mdb, page) == pageSize;
}
