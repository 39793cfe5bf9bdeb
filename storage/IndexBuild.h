#pragma once

// Builds what a library lacks of its indexes (those of the items' table, the file-name index,
// the folder lists) on a connection of its own and off the caller's thread, telling its
// progress, so that the window that waits repaints and can stop it; a stop ends the running
// statement at once.
//
// Nothing is ever left half-made:
// - SQLite: all of it in one transaction. A stop rolls it back; a killed program leaves a
//   journal that the next opening rolls back. The library is as it was, or finished.
// - PostgreSQL: each index of the items' table, the file-name index too, by CREATE INDEX
//   CONCURRENTLY, so that the other computers go on reading and writing during the minute it
//   takes at a million items. A stopped or killed one is left invalid, which the server never
//   uses; it is dropped at once after a stop, and by the next build after a kill. The folder
//   lists are two tables and the triggers that keep their counts: they are made in one
//   transaction that holds off the other computers' writes (not their reads) while it counts,
//   since counts taken while rows change would be wrong for good.

#include "core/Result.h"

#include <QFuture>
#include <QString>
#include <memory>

class DatabaseConnection;
class QSqlDatabase;
class SqlDialect;

class IndexBuild
{
public:
    // What to build.
    struct Parts
    {
        bool ownerIndex = false;   // the one of the import's duplicate test
        bool tableIndexes = false; // the other indexes of the items' table, in their newer forms
        bool searchIndex = false;
        bool folderLists = false;
    };

    IndexBuild(DatabaseConnection& db, Parts parts);
    // Waits for the work to end.
    ~IndexBuild();
    IndexBuild(const IndexBuild&) = delete;
    IndexBuild& operator=(const IndexBuild&) = delete;

    // Starts the work; its future reports progress from 0 to 100 and finishes when the work
    // has ended, whichever way.
    QFuture<void> start();
    // Ends the running statement and every later one; call it from the caller's thread, again
    // and again until the future finishes (a stop between two statements reaches the next).
    void stop();

    // Once finished: whether everything was built, and if not, whether a stop ended it and the
    // engine's words for a failure.
    bool succeeded() const;
    bool wasStopped() const;
    QString error() const;

    // Drops the invalid indexes of the items' table that a stopped or killed concurrent build
    // left (PostgreSQL; SQLite has none): the server updates them on every write but never
    // reads them. Outside a transaction; fails with the engine's words.
    static Result<> dropHalfBuilt(const QSqlDatabase& db, const SqlDialect& dialect);

    struct State;

private:
    DatabaseConnection& m_db;
    Parts m_parts;
    std::shared_ptr<State> m_state;
    QFuture<void> m_done;
};
