// The presentation player with its web view, on a real X server (run under xvfb-run): while
// it shows a page, the program's other windows keep reaching the screen, repainted and shown
// again. The screen is read from the X server as a viewer of it would (GetImage of the root
// window). Not with xwd: once the player's OpenGL window, of a visual other than the screen's,
// is up, xwd's pictures of the root window show every other window that lies over another one
// black, although the server shows them right.

#include "courseware/PlayerWindow.h"
#include "courseware/ViewerChoice.h"
#include "support/TestWorld.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// What the X server shows at a point of the screen.
QColor onScreen(const QPoint& at)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_get_image_cookie_t cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                                                        qint16(at.x()), qint16(at.y()), 1, 1, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, nullptr);
    QColor colour;
    if (reply && xcb_get_image_data_length(reply) >= 4) {
        const uint8_t* bgrx = xcb_get_image_data(reply); // a 24-bit screen, 32 bits a pixel
        colour = QColor(bgrx[2], bgrx[1], bgrx[0]);
    }
    std::free(reply);
    return colour;
}

bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 48 && qAbs(a.green() - b.green()) < 48 &&
           qAbs(a.blue() - b.blue()) < 48;
}

// A window of one colour, as the builder or any other window of the program paints itself.
class ColourWindow final : public QWidget
{
public:
    void setColour(const QColor& colour)
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
        setAutoFillBackground(true);
        update();
    }
    QPoint middle() const { return mapToGlobal(rect().center()); }
};

} // namespace

class tst_PlayerOnScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void otherWindowsRepaintWhileThePlayerShowsAPage();
};

void tst_PlayerOnScreen::initTestCase()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        QSKIP("needs an X server: CTest runs this under xvfb-run");
    }
}

void tst_PlayerOnScreen::otherWindowsRepaintWhileThePlayerShowsAPage()
{
    TestWorld world;
    const QString folder = world.path(QStringLiteral("desktop/积件"));
    QVERIFY(QDir().mkpath(folder));
    // A page, which the web engine shows in a window of its own (pictures the player draws
    // itself).
    QFile page(folder + QStringLiteral("/透镜.htm"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><body style=\"background:#ff0000\"></body></html>");
    page.close();

    // A window over another one, as the builder over the main window: the kind that xwd
    // showed black.
    QWidget main;
    main.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    main.show();
    ColourWindow builder;
    builder.setColour(Qt::yellow);
    builder.setGeometry(20, 20, 400, 300);
    builder.show();
    QTRY_VERIFY(near(onScreen(builder.middle()), Qt::yellow));

    QString lastBuildFolder = folder;
    PlayerWindow* player = PlayerWindow::showPresentation(lastBuildFolder, &builder);
    const auto closePlayer = qScopeGuard([player] { player->close(); });
    player->move(460, 340);
    // Under "文件夹" the object container shows it.
    player->chooseKindOption(KindOption::Folder);
    player->showNext();
    QWidget* view = player->findChild<QWidget*>(QStringLiteral("Web"));
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(near(onScreen(view->mapToGlobal(view->rect().center())), Qt::red),
                             30000);

    // A repaint, and a window that comes back after it was gone.
    builder.setColour(Qt::cyan);
    QTRY_VERIFY2(near(onScreen(builder.middle()), Qt::cyan),
                 qPrintable(QStringLiteral("the builder shows %1 on the screen")
                                .arg(onScreen(builder.middle()).name())));
    builder.hide();
    main.update();
    QTRY_VERIFY(!near(onScreen(builder.middle()), Qt::cyan));
    builder.show();
    QTRY_VERIFY2(near(onScreen(builder.middle()), Qt::cyan),
                 qPrintable(QStringLiteral("the builder shows %1 on the screen after it came back")
                                .arg(onScreen(builder.middle()).name())));
    // The player itself still shows the page.
    QVERIFY(near(onScreen(view->mapToGlobal(view->rect().center())), Qt::red));
}

QTEST_MAIN(tst_PlayerOnScreen)
#include "tst_playeronscreen.moc"
