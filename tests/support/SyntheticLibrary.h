#pragma once

// A library of many made-up items for benchmarks and tests at scale: file names mixing
// Chinese and ASCII words, folder paths of 50 users, distinct dates, every kind and title.

#include <QString>
#include <QStringList>

class DatabaseConnection;

struct SyntheticLibrary
{
    // A term of at least three characters that about one item in 10,000 has, in varying
    // letter case ("Quark", "QUARK", "quark").
    static QString rareTerm() { return QStringLiteral("quark"); }
    // A two-character term that about one item in 1,000 has.
    static QString rareShortTerm() { return QStringLiteral("力学"); }
    // A character that about a quarter of the names have.
    static QString commonCharacter() { return QStringLiteral("电"); }
    // The name of user number 0..49.
    static QString userName(int number);

    // Adds `items` items to the library's table in one transaction; the same seed gives the
    // same rows. False, with the engine's text in error, when a statement failed.
    static bool fill(DatabaseConnection& db, int items, QString& error, unsigned seed = 1);
};
