#pragma once

// The thumbnails of files, kept where the desktop's file managers keep theirs: a PNG named
// after the MD5 of the file's URI under ~/.cache/thumbnails/normal (128 pixels) or large
// (256 pixels), carrying the URI and the file's modification time as text chunks. A thumbnail
// whose time differs from the file's is out of date and not used; each file manager (and this
// program) then makes a new one. Safe to call from any thread.

#include <QImage>
#include <QString>

namespace ThumbnailCache {

enum class Size
{
    Normal, // 128 pixels
    Large,  // 256 pixels
};

int pixels(Size size);
// The folder of the thumbnails of that size: $XDG_CACHE_HOME/thumbnails/..., else
// ~/.cache/thumbnails/...
QString folder(Size size);
// Where the thumbnail of the file at path is kept.
QString pathOf(const QString& file, Size size);
// The file's thumbnail, when one is kept that fits the file as it is now; else a null image.
QImage find(const QString& file, Size size);
// Keeps picture as the file's thumbnail, scaled down to the size when larger. Written to a
// temporary file that then takes the name, so a reader never sees half a thumbnail. Returns
// whether it was kept.
bool store(const QString& file, Size size, const QImage& picture);

} // namespace ThumbnailCache
