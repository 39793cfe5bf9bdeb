#pragma once

// The media type a file goes out with, from its name's suffix (any case): the kinds of the
// library (office documents, PDF, pictures, video, audio, Flash movies, texts and web pages) and
// what the pages and Ruffle are made of (scripts, style sheets, WebAssembly, which a browser
// only compiles as application/wasm). Anything else is application/octet-stream, which a
// browser never renders as a page.

#include <QByteArray>
#include <QString>

QByteArray MimeTypeFor(const QString& fileName);
