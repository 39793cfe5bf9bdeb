#pragma once

// The pointers of a table definition page that libmdb follows without looking: the rows
// holding the table's usage maps. A pointer to a page past the end of the file, or to a row
// whose bounds run backwards, makes libmdb copy from memory it never filled and end the
// program; such a definition is refused here before libmdb reads it.

#include "core/Result.h"

#include <QString>
#include <mdbtools.h>

// Succeeds when libmdb can read the table defined on definitionPage; otherwise says what is
// wrong, in words for the user (the caller names the table).
Result<> CheckTableDefinition(MdbHandle* mdb, unsigned long definitionPage);
