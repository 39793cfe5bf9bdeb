#pragma once

// Word documents (.docx) written directly, for the suites that need one of a size or shape that
// LibreOffice would take long to make: many pages of text, or a zip bomb (a small file whose
// text unpacks to hundreds of megabytes).

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace DocxPackage {

// The body of a document of count paragraphs, each text followed by its number.
QByteArray paragraphs(int count, const QString& text);
// The same paragraph, repeated until the body holds at least bytes bytes.
QByteArray repeatedBody(qint64 bytes);
// Writes a .docx holding body (the XML inside <w:body>) to path. Empty when done, else what
// went wrong.
QString write(const QString& path, const QByteArray& body);
// Writes a zip of these members (name, contents), each deflated, to path: any office document
// of the zip-and-XML kind. Empty when done, else what went wrong.
QString writeArchive(const QString& path, const QList<std::pair<QByteArray, QByteArray>>& parts);

} // namespace DocxPackage
