#pragma once

// The line of an item's text that a find by content shows as the row's tool tip: the text
// around the first place that fits what was typed ("%" and "_" as wildcards), on one line,
// about 80 characters long.

#include <QString>

// How long a hit line is at most, the marks of a cut included.
constexpr int kHitLineLength = 80;

// The hit line of a text for the text typed; the text's beginning when nothing fits.
QString ContentHitLine(const QString& text, const QString& content);
