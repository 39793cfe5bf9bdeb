#pragma once

// What the web viewer makes of a file: how it is shown, and whether its first bytes fit
// that kind at all (so that a damaged file gives a clear line instead of a page of noise).

#include "core/Result.h"

#include <QString>

enum class WebFileKind
{
    Page,    // whatever the web engine shows by itself: pictures, web pages, text
    Picture, // a picture the engine shows by itself, checked before it is shown
    Pdf,     // the engine's PDF viewer
    Office,  // converted to PDF by LibreOffice, then shown as PDF
    Flash,   // played by Ruffle in a page of ours
};

// By the file's extension, letter case ignored.
WebFileKind KindOfFile(const QString& path);

// Whether the file's start fits its kind (and an office package does not unpack to far more
// than a document could hold); when not, why the file cannot be shown.
Result<> CheckFileOfKind(const QString& path, WebFileKind kind);
