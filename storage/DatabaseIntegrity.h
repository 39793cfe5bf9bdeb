#pragma once

// Whether the database itself is sound, as far as its engine can tell: a library whose rows
// and files agree may still sit on damaged pages that the next import or search runs into.
// SQLite checks every page, table and index itself (its full integrity check: the quick one
// misses an index that no longer matches its table). A PostgreSQL server offers a role that
// is not a superuser less: the amcheck extension's B-tree check where it is installed and
// may be used, and otherwise reading every table and every index of the library in full;
// what could not be checked is said.

#include "core/Result.h"

#include <QString>
#include <QStringList>

class DatabaseConnection;

struct DatabaseIntegrity
{
    QStringList damage; // what is damaged, one line each, for a person
    QStringList notes;  // checks that could not be run, one line each; no damage
};

// Checks the database of db, or says why no check could be run at all.
Result<> CheckDatabaseIntegrity(DatabaseConnection& db, DatabaseIntegrity& out);
