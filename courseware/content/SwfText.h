#pragma once

// The texts a Flash movie shows in its text fields: the initial text of every editable field
// (DefineEditText) and the static texts (DefineText), whose glyphs are turned back into
// characters through their fonts' code tables. Plain and zlib-compressed movies are read; an
// LZMA-compressed one is marked unreadable with that reason.

#include "courseware/content/ExtractedText.h"

#include <QByteArray>

namespace SwfText {

// The text of a movie's bytes (the whole file).
ExtractedText fromBytes(const QByteArray& file);

ExtractedText read(const QString& path);

} // namespace SwfText
