#pragma once

// Reading a text file for showing: teaching material comes from Chinese Windows computers as
// often as from anywhere else, so a file that is not valid UTF-8 is read as GB18030 (the
// superset of GBK and GB2312 that Chinese Windows writes).

#include <QString>

struct TextFileContent
{
    QString text;
    // Only the beginning of the file was read, the rest left out.
    bool cut = false;
    // Why the file could not be read; empty when it was.
    QString problem;
};

// How much of a file is read at most.
constexpr qint64 kTextReadLimit = 4 * 1024 * 1024;

// Reads the beginning of the file, up to limit bytes. Lines longer than the text view lays out
// quickly are broken into several. Safe to call from any thread.
TextFileContent ReadTextFile(const QString& path, qint64 limit = kTextReadLimit);
