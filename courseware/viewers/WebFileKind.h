#pragma once

// The kinds of file known by their names, and whether a file's first bytes fit its kind at
// all (so that a damaged file gives a clear line instead of a page of noise).

#include "core/Result.h"

#include <QString>

enum class WebFileKind
{
    Page,    // anything else: its type is found from its content
    Picture, // a picture, checked before it is shown
    Pdf,
    Office, // shown in place, or converted to PDF by LibreOffice
    Flash,  // played by Ruffle in a page of ours
};

// By the file's extension, letter case ignored.
WebFileKind KindOfFile(const QString& path);

// Whether the file's start fits its kind (and an office package does not unpack to far more
// than a document could hold); when not, why the file cannot be shown.
Result<> CheckFileOfKind(const QString& path, WebFileKind kind);
