#pragma once

#include <QString>

// Appends a separator to a folder path unless it already ends in one.
QString WithTrailingSeparator(const QString& folder);

// The folder holding the running program, always ending in exactly one separator.
QString ProgramFolder();
