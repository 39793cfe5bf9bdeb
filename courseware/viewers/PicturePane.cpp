/*
 * Shows a still picture or an animation, scaled and centred in paintEvent. open() plays an
 * animation through QMovie on the window thread and hands a still one to the thread pool; both
 * reach the screen through present(), which arms painted(). m_opening ties a decoded result to the
 * open() that asked for it.
 */
#include "courseware/viewers/PicturePane.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QKeyEvent>
#include <QMovie>
#include <QPainter>
#include <QPromise>
#include <QThreadPool>
#include <memory>

namespace {

const QString kDamaged = QStringLiteral("文件已损坏或不是这里能显示的格式");

} // namespace

PicturePane::PicturePane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("picturePane"));
    // Qt no longer clears the background before a paint, so paintEvent must fill the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

Result<> PicturePane::open(const QString& path)
{
    close();
    QImageReader reader(path);
    if (!reader.canRead()) {
        return Fail(kDamaged);
    }
    // A count of 0 means the reader cannot tell how many frames there are, so QMovie is tried then
    // too. If it yields no first frame, the file is read as a still picture below.
    if (reader.supportsAnimation() && reader.imageCount() != 1) {
        auto* movie = new QMovie(path, QByteArray(), this);
        if (movie->isValid() && movie->jumpToFrame(0) && !movie->currentImage().isNull()) {
            m_movie = movie;
            // Later frames bypass present(), so painted() is not sent again for each of them.
            connect(m_movie, &QMovie::frameChanged, this, [this] {
                m_image = m_movie->currentImage();
                update();
            });
            m_movie->start();
            present(m_movie->currentImage());
            return Ok();
        }
        delete movie;
    }
    const quint64 opening = m_opening;
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, opening] {
        watcher->deleteLater();
        // close() raises m_opening, and open() starts with close(), so a late result no longer
        // matches. result() must not be called on a future that holds none.
        if (opening != m_opening || watcher->future().resultCount() == 0) {
            return;
        }
        if (const QImage image = watcher->result(); image.isNull()) {
            Q_EMIT failed(kDamaged);
        } else {
            present(image);
        }
    });
    auto promise = std::make_shared<QPromise<QImage>>();
    // Set after finished is connected, so that a quick decode cannot end unnoticed.
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, path] {
        promise->start();
        QImageReader reader(path);
        // Turns a photo as its stored orientation says.
        reader.setAutoTransform(true);
        promise->addResult(reader.read());
        promise->finish();
    });
    return Ok();
}

void PicturePane::present(const QImage& image)
{
    m_image = image;
    m_reported = false;
    update();
    // A hidden widget gets no paint events, so waiting for one would hold painted() back. For an
    // animation this signal comes before open() returns.
    if (!isVisible()) {
        // Not on the screen (the window hidden): decoded is as far as it gets.
        m_reported = true;
        Q_EMIT painted();
    }
}

void PicturePane::close()
{
    ++m_opening;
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
    // A picture of 1600x900 in a view of 800x600 becomes 800x450, drawn 75 pixels from the top;
    // one of 400x300 keeps its size unless m_enlarge is set.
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
