#include "app/SplashWindow.h"

#include "controls/Twips.h"
#include "controls/VectorPicture.h"
#include "core/Messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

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

    QFont titleFont = Twips::chineseFont(QStringLiteral("隶书"), 18);
    titleFont.setBold(true);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("Label1(1)"));
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    paintWhiteOnNavy(m_title);
    m_title->setContentsMargins(18, 4, 18, 4);
    m_title->setText(QStringLiteral("Varnelo"));

    QFont versionFont = Twips::chineseFont(QStringLiteral("隶书"), 14.25);
    versionFont.setBold(true);
    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("Label2"));
    m_version->setFont(versionFont);
    paintWhiteOnNavy(m_version);
    m_version->setContentsMargins(12, 2, 12, 2);
    m_version->setText(QStringLiteral("版本   ") + VersionText());

    m_title->adjustSize();
    m_version->adjustSize();
    m_title->move((width() - m_title->width()) / 2, height() * 2 / 5 - m_title->height() / 2);
    m_version->move(width() - m_version->width() - 24, height() - m_version->height() - 24);

    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.center() - rect().center());
    }

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &SplashWindow::onTimer);
    m_timer->start();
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
    // The background picture: a night-blue field with a lens, its rays and a wave.
    static const VectorPicture picture(QStringLiteral(":/splash.svg"));
    QPainter p(this);
    picture.paint(p, rect());
}
