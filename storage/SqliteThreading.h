#pragma once

// SQLite keeps statistics of its memory under one lock that every connection of the process
// takes for every allocation. A program with one connection never notices; a server whose
// worker threads each read through a connection of their own spends most of its time waiting
// for that lock (15 workers answered a search a sixth as often as one). The statistics are
// turned off before SQLite starts: a call after the first connection opened changes nothing.

// Call first thing in main(), before anything opens a database; false when SQLite had started
// already.
bool PrepareSqliteForThreads();
