/*
 * Renders a picture resource on demand: paint() takes the pixel ratio from the painter's device
 * and passes it with the target's size to pixmap(), which reads the resource again only when the
 * cached pixmap no longer fits.
 */
#include "controls/VectorPicture.h"

#include <QImageReader>
#include <QPaintDevice>
#include <QPainter>
#include <QRectF>

VectorPicture::VectorPicture(QString resource) : m_resource(std::move(resource)) {}

QPixmap VectorPicture::pixmap(const QSize& logicalSize, qreal devicePixelRatio) const
{
    const QSize pixels = (QSizeF(logicalSize) * devicePixelRatio).toSize();
    if (pixels.isEmpty()) {
        return {};
    }
    // The size of a pixmap counts device pixels: 100x50 at ratio 1.5 is cached as 150x75.
    if (m_cache.size() != pixels || m_cache.devicePixelRatio() != devicePixelRatio) {
        Q_INIT_RESOURCE(resources); // the pictures live in a static library
        QImageReader reader(m_resource);
        reader.setScaledSize(pixels);
        m_cache = QPixmap::fromImage(reader.read());
        m_cache.setDevicePixelRatio(devicePixelRatio);
    }
    return m_cache;
}

void VectorPicture::paint(QPainter& painter, const QRectF& target) const
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawPixmap(target.topLeft(), pixmap(target.size().toSize(), ratio));
}
