#pragma once

// The text of a PDF document, page by page, as the PDF library lays it out.

#include "courseware/content/ExtractedText.h"

namespace PdfText {

ExtractedText read(const QString& path);

} // namespace PdfText
