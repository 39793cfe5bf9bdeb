/*
 * Keeps only the latest frame from its sink and draws it on the next paint, so frames that come
 * faster than repaints replace one another.
 */
#include "courseware/viewers/VideoPicture.h"

#include <QPainter>
#include <QVideoSink>

VideoPicture::VideoPicture(QWidget* parent) : QWidget(parent), m_sink(new QVideoSink(this))
{
    // Qt no longer erases the background, so paintEvent() must cover the whole rectangle, with or
    // without a frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        m_frame = frame;
        update();
    });
}

void VideoPicture::clear()
{
    m_frame = QVideoFrame();
    update();
}

void VideoPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_frame.isValid()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QVideoFrame::PaintOptions options;
    options.backgroundColor = Qt::black;
    options.aspectRatioMode = Qt::KeepAspectRatio;
    m_frame.paint(&painter, rect(), options);
    // Queued, so receivers run after the painter is gone. It comes with each paint of a valid
    // frame, repaints of the same one included.
    QMetaObject::invokeMethod(this, &VideoPicture::framePainted, Qt::QueuedConnection);
}
