#pragma once

// The texts a Flash movie shows in its text fields: the initial text of every editable field
// (DefineEditText) and the static texts (DefineText), whose glyphs are turned back into
// characters through their fonts' code tables. Plain, zlib- and LZMA-compressed movies are
// read.

#include "courseware/content/ExtractedText.h"

#include <QByteArray>

namespace SwfText {

// The text of a movie's bytes (the whole file).
ExtractedText fromBytes(const QByteArray& file);

ExtractedText read(const QString& path);

} // namespace SwfText
