#pragma once

#include <QByteArray>
#include <QString>

// Appends a separator to a folder path unless it already ends in one.
QString WithTrailingSeparator(const QString& folder);

// The folder holding the running program, always ending in exactly one separator.
QString ProgramFolder();

// A name (or a line of text) as the system holds its bytes, read as UTF-8 where the bytes
// are valid UTF-8 and otherwise as GB18030, the encoding of names from Chinese Windows
// computers (USB sticks, zip files). legacy, when given, tells which of the two it was.
QString DecodeNativeName(const QByteArray& bytes, bool* legacy = nullptr);
