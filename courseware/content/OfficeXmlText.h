#pragma once

// The text of an office document of the zip-and-XML kind, read straight from its XML parts:
// a Word document's body, every cell of a workbook's sheets, a presentation's slides and
// their notes (in slide order), and the same of the OpenDocument formats.

#include "courseware/content/ExtractedText.h"

namespace OfficeXmlText {

// Whether the suffix (lower case, no dot) names a format read here.
bool handles(const QString& suffix);

ExtractedText read(const QString& path, const QString& suffix);

} // namespace OfficeXmlText
