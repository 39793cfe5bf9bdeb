#pragma once

// PDF documents of text only, written directly: one page per text, in the standard Helvetica
// (ASCII texts only), as small as a PDF can be.

#include <QByteArray>
#include <QStringList>

namespace TextPdf {

QByteArray of(const QStringList& pages);

} // namespace TextPdf
