/*
 * Checks what the program relies on while starting: the program folder's form, message and window
 * titles, resetting the session, the general date text, and the splash window with its cached
 * picture. Tests that touch paths, messages or the session create a TestWorld first, which
 * supplies the platform and dialogs. The splash tests compare rendered pixels, and one of them
 * redirects the cache folder so that it starts from a known cache.
 */
#include "app/Session.h"
#include "app/SplashWindow.h"
#include "controls/Banner.h"
#include "controls/PictureCache.h"
#include "core/DateText.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class tst_Startup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void programFolderEndsInOneSeparator_data();
    void programFolderEndsInOneSeparator();
    void messagesCarryTheBannerInTheirTitle();
    void appendBannerMarksEachCaptionOnce();
    void resetKeepsKindFolderBuildAndLoginTime();
    void generalDateDropsMidnight();
    void splashShowsTitleAndVersionForOneSecond();
    void splashLooksTheSameWhateverItsCachedPicture_data();
    void splashLooksTheSameWhateverItsCachedPicture();
};

namespace {

// Converts to one fixed format so that images can be compared pixel by pixel with a picture read
// from the cache.
QImage pixelsOf(QWidget* window)
{
    return window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A splash that has painted its first frame and laid out its labels.
QImage settledSplash(SplashWindow* logo)
{
    // The spy has to exist before show(), or a signal sent while the window is being shown would
    // be missed.
    QSignalSpy painted(logo, &SplashWindow::firstPainted);
    logo->show();
    // The first frame may already have been painted during show(), so the wait of up to 5 seconds
    // happens only if no signal has come yet. A null image reports a timeout.
    if (painted.isEmpty() && !painted.wait(5000)) {
        return {};
    }
    return pixelsOf(logo);
}

} // namespace

void tst_Startup::programFolderEndsInOneSeparator_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("drive root") << "C:\\"
                                << "C:\\";
    QTest::newRow("folder") << "/opt/kelvastra"
                            << "/opt/kelvastra/";
    QTest::newRow("folder with separator") << "/opt/kelvastra/"
                                           << "/opt/kelvastra/";
}

// A separator is added only where none is present: "/opt/kelvastra" gains one, while "/" and "C:\"
// stay as they are.
void tst_Startup::programFolderEndsInOneSeparator()
{
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    TestWorld world;
    world.platform.program = folder;
    QCOMPARE(ProgramFolder(), expected);
}

void tst_Startup::messagesCarryTheBannerInTheirTitle()
{
    TestWorld world;
    QVERIFY(BannerText().startsWith(QStringLiteral("Kelvastra-")));
    world.dialogs.answer(Msg::No);
    QCOMPARE(ShowMessage(QStringLiteral("要删除吗?"), 36), int(Msg::No));
    QCOMPARE(world.dialogs.last().title, QStringLiteral("Varnelo-") + BannerText());
    QCOMPARE(world.dialogs.last().buttons, 36);
}

void tst_Startup::appendBannerMarksEachCaptionOnce()
{
    QWidget main;
    main.setWindowTitle(QStringLiteral("Kelvastra"));
    QWidget marked;
    marked.setWindowTitle(QStringLiteral("登录-") + BannerText());
    // Called twice to show that a title already carrying the banner is left alone, whether the
    // first call added it or it was there from the beginning.
    AppendBanner();
    AppendBanner();
    // "Kelvastra" alone is not the whole banner, so the product name shows twice.
    QCOMPARE(main.windowTitle(), QStringLiteral("Kelvastra-") + BannerText());
    QCOMPARE(marked.windowTitle(), QStringLiteral("登录-") + BannerText());
}

// A reset clears the login flag, the user and the pending title and pattern. The other values set
// here must survive it, so a new field needs a decision about which group it joins.
void tst_Startup::resetKeepsKindFolderBuildAndLoginTime()
{
    TestWorld world;
    SharedState& s = Shared();
    s.CurrentUserName = QStringLiteral("张三");
    s.CurrentUserLevel = QStringLiteral("2");
    s.LoginSucceeded = true;
    s.LoginTime = QStringLiteral("2011-3-5 14:07:09");
    s.AttachmentFolder = QStringLiteral("/srv/lib/Attachment/");
    WindowHandoffs& h = Handoffs();
    h.PendingTitle = QStringLiteral("导入图片");
    h.PendingPattern = QStringLiteral("*.png");
    h.PendingKind = 3;
    h.LastBuildFolder = QStringLiteral("/home/t/Desktop/课件");
    ResetSession();
    QVERIFY(!s.LoginSucceeded);
    QVERIFY(s.CurrentUserName.isEmpty() && s.CurrentUserLevel.isEmpty());
    QVERIFY(h.PendingTitle.isEmpty() && h.PendingPattern.isEmpty());
    QCOMPARE(h.PendingKind, 3);
    QCOMPARE(s.AttachmentFolder, QStringLiteral("/srv/lib/Attachment/"));
    QCOMPARE(h.LastBuildFolder, QStringLiteral("/home/t/Desktop/课件"));
    QCOMPARE(s.LoginTime, QStringLiteral("2011-3-5 14:07:09"));
}

// A time of exactly midnight is left out of the text, and parsing a text without a time gives
// midnight back, so both values survive the round trip. The default locale is switched because the
// text depends on it.
void tst_Startup::generalDateDropsMidnight()
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString noon = GeneralDateText(QDateTime(QDate(2011, 3, 5), QTime(14, 7, 9)));
    const QString midnight = GeneralDateText(QDateTime(QDate(2011, 3, 5), QTime(0, 0)));
    // Restored before the checks, since a failing one returns at once and would leave the changed
    // locale to later tests.
    QLocale::setDefault(saved);
    QVERIFY2(noon.contains(QStringLiteral("14:07:09")), qPrintable(noon));
    QVERIFY(noon.startsWith(midnight + u' '));
    QVERIFY2(!midnight.contains(u':'), qPrintable(midnight));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QDateTime back = ParseGeneralDateText(noon);
    const QDateTime backMidnight = ParseGeneralDateText(midnight);
    QLocale::setDefault(saved);
    QCOMPARE(back, QDateTime(QDate(2011, 3, 5), QTime(14, 7, 9)));
    QCOMPARE(backMidnight, QDateTime(QDate(2011, 3, 5), QTime(0, 0)));
}

void tst_Startup::splashShowsTitleAndVersionForOneSecond()
{
    // Allocated on the heap because the window deletes itself when its time is over; the guarded
    // pointer shows when that has happened.
    auto* logo = new SplashWindow;
    QPointer<SplashWindow> alive(logo);
    logo->show();
    QCOMPARE(logo->windowTitle(), QStringLiteral("Varnelo"));
    QVERIFY(logo->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(logo->findChild<QLabel*>(QStringLiteral("Label1(1)"))->text(),
             QStringLiteral("Varnelo"));
    QCOMPARE(logo->findChild<QLabel*>(QStringLiteral("Label2"))->text(),
             QStringLiteral("版本   1.0.0"));
    QCOMPARE(logo->timer()->interval(), 1000);
    QVERIFY(logo->timer()->isActive());
    QVERIFY(logo->timer()->isSingleShot());

    QSignalSpy finished(logo, &SplashWindow::finished);
    QVERIFY(!logo->close()); // the user cannot dismiss it
    QTest::keyClick(logo, Qt::Key_Escape);
    QVERIFY(logo->isVisible());
    QVERIFY(finished.wait(3000));
    QTRY_VERIFY(alive.isNull()); // gone by itself once its second is over
}

// Each row is a state in which the cache may be found at start. After settling, the splash must
// look the same in all of them.
void tst_Startup::splashLooksTheSameWhateverItsCachedPicture_data()
{
    QTest::addColumn<QString>("cache");
    QTest::newRow("none yet") << "none";
    QTest::newRow("left by an earlier start") << "earlier";
    QTest::newRow("of an older look") << "stale";
    QTest::newRow("of another size") << "size";
    QTest::newRow("cut short") << "short";
    QTest::newRow("not a picture") << "garbage";
}

void tst_Startup::splashLooksTheSameWhateverItsCachedPicture()
{
    QFETCH(QString, cache);
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path()));
    // A guard restores the variable even when a check fails and returns early.
    const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", savedHome); });

    // The splash as it looks when laid out from scratch.
    QPointer<SplashWindow> first = new SplashWindow;
    // The key is taken from the splash itself, so the test reads and writes the very entry the
    // next splash will look up.
    const QByteArray key = first->pictureKey();
    const QImage expected = settledSplash(first);
    delete first.data();
    QVERIFY(!expected.isNull());
    PictureCache pictures;
    QCOMPARE(pictures.find(key), expected); // kept for the next start

    QImage stale = expected;
    stale.fill(Qt::red);
    QFile file(pictures.fileOf(key));
    if (cache == u"none") {
        QVERIFY(file.remove());
    } else if (cache == u"stale") {
        QVERIFY(pictures.store(key, stale));
    } else if (cache == u"size") {
        // Half the size in each direction, so the stored picture is readable but does not fit the
        // window.
        QVERIFY(pictures.store(key, expected.scaled(expected.size() / 2)));
    } else if (cache == u"short") {
        // Dropping the last 4 bytes leaves a file that begins correctly but is incomplete.
        QVERIFY(file.resize(file.size() - 4));
    } else if (cache == u"garbage") {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(4096, 'x'));
        file.close();
    }

    QPointer<SplashWindow> logo = new SplashWindow;
    // Deletes the splash on every way out of the test; if it has already deleted itself, the
    // guarded pointer is null.
    const auto takeAway = qScopeGuard([&] { delete logo.data(); });
    const QImage firstFrame = pixelsOf(logo);
    if (cache == u"earlier") {
        // Text included, before the labels have been laid out.
        QCOMPARE(firstFrame, expected);
        // The label is still hidden, so the text in the first frame can only have come from the
        // cached picture.
        QVERIFY(!logo->findChild<QLabel*>(QStringLiteral("Label2"))->isVisibleTo(logo));
    } else if (cache == u"stale") {
        // A picture of the right size under the right key is accepted unseen, so the red one does
        // appear in the first frame. The unusable pictures in the other rows are ignored, and the
        // first frame is drawn correctly at once.
        QCOMPARE(firstFrame, stale);
    } else {
        QCOMPARE(firstFrame, expected);
    }
    QCOMPARE(settledSplash(logo), expected);
    QVERIFY(logo->findChild<QLabel*>(QStringLiteral("Label1(1)"))->isVisible());
    QVERIFY(logo->findChild<QLabel*>(QStringLiteral("Label2"))->isVisible());
    // Once settled, the splash has replaced a missing, outdated or damaged entry with the correct
    // picture.
    QCOMPARE(pictures.find(key), expected);
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
