#pragma once

// The "convert" request of kelvastra-office: the content readers ask for the text of an office
// document of the older binary formats, and a LibreOffice kept warm turns it into the
// zip-and-XML format of its kind (.docx, .xlsx, .pptx) far sooner than one started for each
// file; the server asks for any office document as PDF, whose pages it draws. The document is
// loaded as the viewers load it, saved into the file the caller names, and closed at once: nothing
// of it stays open in the helper.

#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKit.hxx>
#include <QJsonObject>

namespace OfficeConversion {

// {"op": "convert", "path": document, "to": output file, "format": "docx" | "xlsx" | "pptx" |
// "pdf"}: answers {"ok": true}, or {"ok": false, "reason": one line in Chinese}.
QJsonObject convert(lok::Office& office, const QJsonObject& request);

} // namespace OfficeConversion
