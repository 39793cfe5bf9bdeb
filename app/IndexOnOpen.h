#pragma once

// Opening a library (at login) that lacks the program's indexes or folder lists, or has them
// in an older layout, sees to them, so that nobody has to run a command for it.
//
// The index of the import's duplicate test comes first, at once and without a box or a question,
// wherever this connection may change the tables: it takes seconds at a million items, and
// without it every imported file reads the whole table. The rest, a minute at a million
// items, is offered to the super administrator and built with a progress box that can stop
// it (IndexBuild: nothing is left half-made). 否 leaves the library as it was, and the offer
// comes again at the next opening. A teacher is not asked; the main window's status bar says
// that searching is slower until the super administrator opens the library. Without them
// find and browse read the whole table and find the same items.

#include <QString>

struct LibraryContext;

// Sees to the indexes of the library as its user opens it; returns what the main window's
// status bar says about them, empty for nothing.
QString UpkeepIndexesOnOpen(const LibraryContext& library);
