/*
 * Reads a picture with its target size set before decoding starts.
 */
#include "library/ScaledPicture.h"

#include <QImageReader>

QImage ReadScaledPicture(const QString& path, int edge)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > edge || size.height() > edge)) {
        // With edge 200, a 4000 x 3000 picture is read as 200 x 150.
        reader.setScaledSize(size.scaled(edge, edge, Qt::KeepAspectRatio));
    } else if (!size.isValid() && reader.format() == "svg") {
        reader.setScaledSize({edge, edge});
    }
    return reader.read();
}
