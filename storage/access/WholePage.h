#pragma once

// Reads one page of the file into libmdb's second page buffer, and says whether the whole
// page was there. libmdb fills what a file lacks with zeros and calls the read a success, so
// a page past the end of a file cut short would read as an empty page: an Access file is
// made of whole pages, and one that is not there has not been read.

// QtGlobal first: mdbtools.h includes glib inside extern "C", and glib's C++ part then
// needs the standard headers QtGlobal has already brought in.
#include <QtGlobal>
#include <mdbtools.h>

bool ReadWholePage(MdbHandle* mdb, unsigned long page);
