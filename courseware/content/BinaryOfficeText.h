#pragma once

// The text of an office document of the older binary formats (.doc, .xls, .ppt and the like)
// and of RTF: LibreOffice turns it into the zip-and-XML format of its kind, whose text
// OfficeXmlText reads (OfficeFileConversion: a kelvastra-office kept warm, else a headless
// LibreOffice). Each conversion is stopped after a time limit, and ends with the program.

#include "courseware/content/ExtractedText.h"

namespace BinaryOfficeText {

// Whether the suffix (lower case, no dot) names a format read here.
bool handles(const QString& suffix);

ExtractedText read(const QString& path, const QString& suffix);

// Ends the conversion that runs now, if any (its document is then not read), from any thread:
// for a program that is closing and must not wait for LibreOffice.
void stopRunning();

} // namespace BinaryOfficeText
