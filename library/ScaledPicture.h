#pragma once

// Reading a picture file no larger than is needed: the preview pane and the server's item pages
// show thumbnails of photographs many times their size, and reading them whole only to shrink
// them costs the memory and time of the whole picture.

#include <QImage>
#include <QString>

// The picture at path, turned as its EXIF orientation says and scaled to fit within edge x edge
// pixels when larger (an SVG without a size of its own is drawn edge x edge); null when the file
// cannot be read as a picture. Safe to call from any thread.
QImage ReadScaledPicture(const QString& path, int edge);
