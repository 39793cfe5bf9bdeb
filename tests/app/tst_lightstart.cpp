// The program starts light: neither it nor the windows of its start (the splash, the login
// and the main window) bring in the web engine or the media libraries. They come with the
// viewer module, when a player first needs a viewer.

#include "app/MainWindow.h"
#include "app/SplashWindow.h"
#include "controls/TextInput.h"
#include "courseware/Viewers.h"
#include "support/TestWorld.h"
#include "users/LoginDialog.h"

#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {

const QRegularExpression kHeavy(QStringLiteral("libQt6(WebEngine|Multimedia)\\w*\\.so"));

QString mappedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
}

} // namespace

class tst_LightStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void programNeedsNoHeavyLibrary();
    void windowsOfTheStartLoadNoViewer();
};

void tst_LightStart::programNeedsNoHeavyLibrary()
{
    // Every library the program needs, also through the libraries it needs.
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(KELVASTRA_PROGRAM)});
    QVERIFY(ldd.waitForFinished(30000));
    const QString needed = QString::fromUtf8(ldd.readAllStandardOutput());
    QVERIFY2(needed.contains(QStringLiteral("libQt6Widgets")), qPrintable(needed));
    QVERIFY2(!kHeavy.match(needed).hasMatch(), qPrintable(kHeavy.match(needed).captured()));
}

void tst_LightStart::windowsOfTheStartLoadNoViewer()
{
    TestWorld world;
    world.makeLibrary();
    // It goes by itself once its second is over; a test that ends sooner takes it away.
    QPointer<SplashWindow> splash = new SplashWindow;
    const auto takeAway = qScopeGuard([&] { delete splash.data(); });
    splash->show();
    LoginDialog login;
    login.loadWindow();
    login.show();
    QSignalSpy loggedIn(&login, &LoginDialog::loggedIn);
    login.findChild<TextInput*>(QStringLiteral("txtUser"))->setText(QStringLiteral("admin"));
    login.findChild<QLineEdit*>(QStringLiteral("txtPws"))->setText(QStringLiteral("secret"));
    login.findChild<QPushButton*>(QStringLiteral("IsBOK"))->click();
    QTRY_COMPARE(loggedIn.size(), 1);
    MainWindow main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    QVERIFY(!ViewerModuleLoaded());
    QString maps = mappedLibraries();
    QVERIFY2(maps.contains(QStringLiteral("libQt6Widgets")), "no libraries seen in the maps");
    QVERIFY2(!kHeavy.match(maps).hasMatch(), qPrintable(kHeavy.match(maps).captured()));

    // The module brings them, and the maps show it.
    ViewerFactory::instance();
    QVERIFY(ViewerModuleLoaded());
    maps = mappedLibraries();
    QVERIFY(maps.contains(QStringLiteral("kelvastra_viewers")));
    QVERIFY(maps.contains(QStringLiteral("libQt6WebEngineCore")));
}

QTEST_MAIN(tst_LightStart)
#include "tst_lightstart.moc"
