#pragma once

#include <QByteArray>
#include <QString>

// Appends a separator to a folder path unless it already ends in one.
QString WithTrailingSeparator(const QString& folder);

// The folder holding the running program, always ending in exactly one separator.
QString ProgramFolder();

// Whether the running program is an installed one (cmake --install, the Debian package):
// its private folder stands above its program folder, or its program folder cannot be
// written to. An installed program keeps per-user files in the user's config and data
// folders; one run from its build folder keeps them beside itself.
bool RunsInstalled();

// Where the program looks first for its settings file and its database: beside itself, or,
// installed, the per-user config and data folders. Both end in a separator.
QString SettingsFolder();
QString LibraryFolder();

// A name (or a line of text) as the system holds its bytes, read as UTF-8 where the bytes
// are valid UTF-8 and otherwise as GB18030, the encoding of names from Chinese Windows
// computers (USB sticks, zip files). legacy, when given, tells which of the two it was.
QString DecodeNativeName(const QByteArray& bytes, bool* legacy = nullptr);
