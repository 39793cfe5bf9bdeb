#include "courseware/viewers/PicturePane.h"

#include <QImageReader>
#include <QKeyEvent>
#include <QMovie>
#include <QPainter>

PicturePane::PicturePane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("picturePane"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

Result<> PicturePane::open(const QString& path)
{
    close();
    const QString damaged = QStringLiteral("文件已损坏或不是这里能显示的格式");
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        return Fail(damaged);
    }
    if (reader.supportsAnimation() && reader.imageCount() != 1) {
        auto* movie = new QMovie(path, QByteArray(), this);
        if (movie->isValid() && movie->jumpToFrame(0)) {
            m_movie = movie;
            m_image = m_movie->currentImage();
            connect(m_movie, &QMovie::frameChanged, this, [this] {
                m_image = m_movie->currentImage();
                update();
            });
            m_movie->start();
        } else {
            delete movie;
        }
    }
    if (!m_movie) {
        m_image = reader.read();
    }
    if (m_image.isNull()) {
        close();
        return Fail(damaged);
    }
    m_reported = false;
    update();
    return Ok();
}

void PicturePane::close()
{
    delete m_movie;
    m_movie = nullptr;
    m_image = QImage();
    m_reported = true;
    update();
}

void PicturePane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (m_image.isNull()) {
        return;
    }
    const QSizeF natural = m_image.deviceIndependentSize();
    QSizeF size = natural;
    if (m_enlarge || natural.width() > width() || natural.height() > height()) {
        size = natural.scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    }
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                        size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
    if (!m_reported) {
        m_reported = true;
        QMetaObject::invokeMethod(this, &PicturePane::painted, Qt::QueuedConnection);
    }
}

void PicturePane::keyPressEvent(QKeyEvent* event)
{
    if ((event->modifiers() & Qt::ControlModifier) &&
        (event->key() == Qt::Key_0 || event->key() == Qt::Key_1)) {
        m_enlarge = event->key() == Qt::Key_1;
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}
