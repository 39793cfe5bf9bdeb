#pragma once

// Damage to a library file the way a failing disk or a copy cut short leaves it: bytes that
// are no record over part of one page of a table or an index, for the tests of what finds it.

#include <QString>

// Overwrites `length` bytes at `offset` within a leaf page (not the first) of the table or
// index `object` of the SQLite file `file`, which nobody may have open. Returns empty text,
// else what went wrong.
QString DamageSqlitePage(const QString& file, const QString& object, int offset, int length);

// Adds `count` rows without files to the items table of the current library, so that the
// table and its indexes take several pages each.
bool AddManyItemRows(int count);
