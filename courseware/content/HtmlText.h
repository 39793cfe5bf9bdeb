#pragma once

// The text a web page shows: its tags, scripts, styles and comments left out, its character
// references decoded, in the page's own encoding (UTF-8, else GB18030, as the text viewer
// reads it).

#include "courseware/content/ExtractedText.h"

namespace HtmlText {

// The text of page markup.
QString fromMarkup(const QString& html);

ExtractedText read(const QString& path);

} // namespace HtmlText
