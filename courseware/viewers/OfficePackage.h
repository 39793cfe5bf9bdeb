#pragma once

// What an office document that is a zip package (docx, xlsx, pptx, odt...) unpacks to, read
// from the package's table of contents without unpacking anything: a small file that unpacks
// to gigabytes (a zip bomb) keeps LibreOffice busy for minutes and takes the computer's
// memory, so it is refused before LibreOffice gets it. A table of contents that lies about the
// sizes is left to the time limit of LibreOffice's work.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace OfficePackage {

// The most a package may unpack to in all, and how many times its own size.
constexpr qint64 kMostUnpacked = 256LL * 1024 * 1024;
constexpr qint64 kMostRatio = 40;

// The sum of the unpacked sizes its table of contents gives; no value when the file has no
// table that can be read (not a zip, or a damaged one: LibreOffice says what it makes of it).
std::optional<qint64> unpackedSize(const QString& path);
// Why the package at path is refused; empty when it is not.
QString refusal(const QString& path);

} // namespace OfficePackage
