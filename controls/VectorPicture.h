#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

class QPainter;
class QRectF;

// A picture drawn from an SVG resource at the pixel size it is shown at, so that it stays
// sharp on a screen that Qt scales (high-DPI): the pixmap carries the device pixel ratio.
// The last rendering is kept, since windows paint far more often than they change size.
class VectorPicture
{
public:
    explicit VectorPicture(QString resource);

    QPixmap pixmap(const QSize& logicalSize, qreal devicePixelRatio) const;
    // Draws the picture into target, scaled to fill it.
    void paint(QPainter& painter, const QRectF& target) const;

private:
    QString m_resource;
    mutable QPixmap m_cache;
};
