#include "app/SplashWindow.h"

#include "controls/ChineseFonts.h"
#include "controls/PictureCache.h"
#include "controls/Twips.h"
#include "controls/VectorPicture.h"
#include "core/Messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <utility>

namespace {

constexpr const char* kBackground = ":/splash.svg";

// Dark blue text on a white field. A palette, not a style sheet: the first style sheet of a
// program costs it milliseconds of its start, before the splash can show.
void paintWhiteOnNavy(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0x1d, 0x35, 0x57));
    label->setPalette(palette);
    label->setAutoFillBackground(true);
}

} // namespace

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmLogo"));
    setWindowTitle(QStringLiteral("Varnelo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(Twips::size(7410, 4695));

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("Label1(1)"));
    m_title->setAlignment(Qt::AlignCenter);
    paintWhiteOnNavy(m_title);
    m_title->setContentsMargins(18, 4, 18, 4);
    m_title->setText(QStringLiteral("Varnelo"));

    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("Label2"));
    paintWhiteOnNavy(m_version);
    m_version->setContentsMargins(12, 2, 12, 2);
    m_version->setText(QStringLiteral("版本   ") + VersionText());

    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.center() - rect().center());
    }

    m_cachedFrame = PictureCache().find(pictureKey());
    if (m_cachedFrame.size() != size() * devicePixelRatioF()) {
        m_cachedFrame = QImage();
    }
    if (m_cachedFrame.isNull()) {
        layOutLabels();
    } else {
        // Shown once the first frame, which already holds their text, is on the screen.
        m_title->hide();
        m_version->hide();
    }

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &SplashWindow::onTimer);
    m_timer->start();
}

QByteArray SplashWindow::pictureKey() const
{
    Q_INIT_RESOURCE(resources); // the pictures live in a static library
    QFile source(QString::fromLatin1(kBackground));
    const QByteArray background =
        source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
    const qreal ratio = devicePixelRatioF();
    return QStringLiteral("splash|%1|%2|%3x%4@%5|%6|%7|")
               .arg(QString::fromLatin1(qVersion()), QGuiApplication::platformName())
               .arg(width())
               .arg(height())
               .arg(ratio)
               .arg(m_title->text(), m_version->text())
               .toUtf8() +
           QCryptographicHash::hash(background, QCryptographicHash::Sha256).toHex();
}

void SplashWindow::layOutLabels()
{
    // The program's face for Chinese text stands in for 隶书 where the system lacks it.
    UseChineseFonts();
    QFont titleFont = Twips::chineseFont(QStringLiteral("隶书"), 18);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    QFont versionFont = Twips::chineseFont(QStringLiteral("隶书"), 14.25);
    versionFont.setBold(true);
    m_version->setFont(versionFont);

    m_title->adjustSize();
    m_version->adjustSize();
    m_title->move((width() - m_title->width()) / 2, height() * 2 / 5 - m_title->height() / 2);
    m_version->move(width() - m_version->width() - 24, height() - m_version->height() - 24);
    m_title->show();
    m_version->show();
    m_laidOut = true;
}

void SplashWindow::afterFirstPaint()
{
    const QImage cached = std::exchange(m_cachedFrame, QImage());
    if (!m_laidOut) {
        layOutLabels();
    }
    Q_EMIT firstPainted();
    // The window as it now is, for the next start; written only when it changed.
    const QImage frame = grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (frame != cached) {
        PictureCache().store(pictureKey(), frame);
    }
}

void SplashWindow::onTimer()
{
    m_done = true;
    close(); // gone before the login window, which may ask for the database at once
    Q_EMIT finished();
}

void SplashWindow::closeEvent(QCloseEvent* event)
{
    // The splash always stays its full second.
    if (m_done) {
        event->accept();
    } else {
        event->ignore();
    }
}

void SplashWindow::keyPressEvent(QKeyEvent*) {}

void SplashWindow::mousePressEvent(QMouseEvent*) {}

void SplashWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_painted) {
        m_painted = true;
        // Once this frame is done it reaches the screen.
        QTimer::singleShot(0, this, &SplashWindow::afterFirstPaint);
    }
    if (!m_cachedFrame.isNull()) {
        p.drawImage(rect(), m_cachedFrame);
        return;
    }
    // The background picture: a night-blue field with a lens, its rays and a wave.
    static const VectorPicture picture(QString::fromLatin1(kBackground));
    picture.paint(p, rect());
}
