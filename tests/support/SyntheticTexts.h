#pragma once

// Made-up texts of library items for the content search's tests and benchmarks: sentences of
// physics words, Chinese and Latin, among words of characters drawn at random (so that a text
// has as many distinct grams as a real one), with a few rare terms in a known share of them.

#include <QString>

class DatabaseConnection;

struct SyntheticTexts
{
    // A two-character term in about one text in 1,000.
    static QString rareShortTerm() { return QStringLiteral("氚核"); }
    // A five-character term in about one text in 1,000.
    static QString rareLongTerm() { return QStringLiteral("超导磁悬浮"); }
    // A Latin term in about one text in 1,000, in varying letter case.
    static QString rareLatinTerm() { return QStringLiteral("quasar"); }

    // The text of item number `index`, of about `bytes` bytes of UTF-8.
    static QString text(int index, int bytes);

    // Gives every item of the library a text (read, as the reader would record it), in batches.
    // False, with the engine's text in error, when a batch could not be written.
    static bool fill(DatabaseConnection& db, int bytes, QString& error);
};
