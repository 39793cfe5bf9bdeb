/*
 * Drives the login window through its own controls and checks what it leaves in the shared state,
 * the settings, the library's tblUser table and the list of dialogs shown. A test builds one
 * LoginWindow, which makes a fresh library at once but loads the dialog only on the first call of
 * window(), directly or through user(), password() or attempt(). Whatever the dialog is to find
 * while loading has to be in place before that call. Results are read straight after attempt(),
 * since the click is handled before it returns.
 */
#include "controls/TextInput.h"
#include "core/DateText.h"
#include "core/Messages.h"
#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"
#include "storage/Settings.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"
#include "users/LoginDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// %1 takes the chances left, ten minus the failures so far: 9 after the first wrong try, 1 after
// the ninth.
const QString kWrong = QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有%1机会!");
const QString kTenth = QStringLiteral(
    "连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功登入,请与管理员联系!");

// The login window over a fresh library, loaded and shown as the splash leaves it.
struct LoginWindow
{
    LoginWindow() { library = world.makeLibrary(); }
    // Builds the dialog on the first call and returns the same one afterwards, so failures keep
    // counting within one test.
    LoginDialog& window()
    {
        if (!login) {
            login = std::make_unique<LoginDialog>();
            login->loadWindow();
            login->show();
            login->activateWindow();
            // The focus checks need an active window. A timeout only warns here, so a test that
            // depends on focus fails at its own comparison.
            if (!QTest::qWaitForWindowActive(login.get())) {
                qWarning("login window did not become active");
            }
        }
        return *login;
    }
    TextInput* user() { return window().findChild<TextInput*>(QStringLiteral("txtUser")); }
    QLineEdit* password() { return window().findChild<QLineEdit*>(QStringLiteral("txtPws")); }
    void attempt(const QString& name, const QString& pass)
    {
        user()->setText(name);
        password()->setText(pass);
        window().findChild<QPushButton*>(QStringLiteral("IsBOK"))->click();
    }
    // The password is a QVariant so that a test can store NULL. The level also serves as UserID,
    // and a failed insert marks the test failed but returns only from this helper.
    void addUser(const QString& name, const QVariant& password, int level)
    {
        DatabaseConnection db(library);
        QVERIFY(db.Execute(
            QStringLiteral(
                "INSERT INTO tblUser (UserName, Password, UserLevel, UserID) VALUES (?, ?, ?, ?)"),
            {name, password, level, level}));
    }

    TestWorld world;
    QString library;
    std::unique_ptr<LoginDialog> login;
};

} // namespace

class tst_Login : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStartOffersAdminAndStartsInThePassword();
    void emptyNameStartsInTheName();
    void windowStaysOnTopWithTheBanner();
    void passwordShowsAStarForEveryCharacter();
    void attempt_data();
    void attempt();
    void legacyClearTextPasswordIsRewrittenAsAHash();
    void ninthFailureLeavesOneChanceAndTheTenthEnds();
    void enterInThePasswordBoxIsOK();
    void cancelEndsWithoutRemembering();
};

void tst_Login::firstStartOffersAdminAndStartsInThePassword()
{
    LoginWindow w;
    QCOMPARE(w.user()->Text(), QStringLiteral("admin"));
    QTRY_COMPARE(QApplication::focusWidget(), w.password());
    // Opening the window sets the login time, before anyone has logged in; read back from its text
    // it equals the test platform's clock.
    QVERIFY(!Shared().LoginTime.isEmpty());
    QCOMPARE(ParseGeneralDateText(Shared().LoginTime), w.world.platform.clock);
}

void tst_Login::emptyNameStartsInTheName()
{
    LoginWindow w;
    // Has to come before the first w.user(), which loads the dialog. A name stored as empty gives
    // an empty box, unlike a setting never written, which gives admin.
    WriteSetting(QStringLiteral("UserName"), QString());
    QCOMPARE(w.user()->Text(), QString());
    QTRY_COMPARE(QApplication::focusWidget(),
                 w.user()->findChild<QLineEdit*>(QStringLiteral("txtText1")));
}

void tst_Login::windowStaysOnTopWithTheBanner()
{
    LoginWindow w;
    QVERIFY(w.window().windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(w.window().windowTitle(), QStringLiteral("Varnelo用户登陆-") + BannerText());
    QVERIFY(!(w.window().windowFlags() & Qt::WindowCloseButtonHint));
}

void tst_Login::passwordShowsAStarForEveryCharacter()
{
    LoginWindow w;
    QTRY_COMPARE(QApplication::focusWidget(), w.password());
    QTest::keyClicks(w.password(), QStringLiteral("pass word"));
    QCOMPARE(w.password()->text(), QStringLiteral("pass word"));
    QCOMPARE(w.password()->displayText(), QStringLiteral("*********"));
}

void tst_Login::attempt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("duplicate");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right") << "admin"
                           << "secret" << false << true;
    QTest::newRow("name in other letter case") << "ADMIN"
                                               << "secret" << false << true;
    QTest::newRow("password in other letter case") << "admin"
                                                   << "Secret" << false << false;
    QTest::newRow("no such user") << "nobody"
                                  << "secret" << false << false;
    // Admin is added beside admin with the same password. Names match whatever their letter case,
    // so two rows fit and the login is refused although name and password are right.
    QTest::newRow("name stored twice") << "admin"
                                       << "secret" << true << false;
}

void tst_Login::attempt()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, duplicate);
    QFETCH(bool, accepted);
    LoginWindow w;
    if (duplicate) {
        w.addUser(QStringLiteral("Admin"), HashPassword(QStringLiteral("secret")), 2);
    }
    QSignalSpy loggedIn(&w.window(), &LoginDialog::loggedIn);
    w.attempt(name, password);
    QCOMPARE(loggedIn.size(), accepted ? 1 : 0);
    QCOMPARE(Shared().LoginSucceeded, accepted);
    if (accepted) {
        QCOMPARE(Shared().CurrentUserName, name); // as typed, not as stored
        QCOMPARE(Shared().CurrentUserLevel, QStringLiteral("1"));
        QCOMPARE(ReadSetting(QStringLiteral("UserName")), name);
        QVERIFY(!w.window().isVisible());
        QVERIFY(w.world.dialogs.shown.isEmpty());
    } else {
        QCOMPARE(w.world.dialogs.prompts(), QStringList{kWrong.arg(9)});
        QCOMPARE(w.world.dialogs.last().buttons, 64);
        QCOMPARE(w.user()->Text(), name);
        QCOMPARE(QApplication::focusWidget(), w.password());
        // The refused password stays, fully selected, so that typing replaces it.
        QCOMPARE(w.password()->selectedText(), password);
        QVERIFY(!w.world.platform.ended());
    }
}

void tst_Login::legacyClearTextPasswordIsRewrittenAsAHash()
{
    LoginWindow w;
    w.addUser(QStringLiteral("李老师"), QStringLiteral("old-pw"), 2);
    // A typed but null QVariant, stored as NULL rather than as an empty text, which the empty
    // password tried next would equal.
    w.addUser(QStringLiteral("nopw"), QVariant(QMetaType::fromType<QString>()), 2);
    w.attempt(QStringLiteral("nopw"), QString());
    QVERIFY(!Shared().LoginSucceeded); // a row without a password never matches
    w.attempt(QStringLiteral("李老师"), QStringLiteral("old-pw"));
    QVERIFY(Shared().LoginSucceeded);
    QCOMPARE(Shared().CurrentUserLevel, QStringLiteral("2"));
    DatabaseConnection db(w.library);
    const QString stored =
        db.OpenRecordset(QStringLiteral("SELECT Password FROM tblUser WHERE UserName = ?"),
                         {QStringLiteral("李老师")})
            .Fields(QStringLiteral("Password"))
            .toString();
    // The login itself replaced the clear text: the row now holds a hash that still verifies the
    // old password.
    QVERIFY(IsPasswordHash(stored));
    QVERIFY(VerifyPassword(stored, QStringLiteral("old-pw")));
}

void tst_Login::ninthFailureLeavesOneChanceAndTheTenthEnds()
{
    LoginWindow w;
    QSignalSpy loggedIn(&w.window(), &LoginDialog::loggedIn);
    for (int i = 1; i <= 9; ++i) {
        w.attempt(QStringLiteral("admin"), QStringLiteral("wrong"));
        QCOMPARE(w.world.dialogs.last().prompt, kWrong.arg(10 - i));
    }
    QVERIFY(!w.world.platform.ended());
    w.attempt(QStringLiteral("admin"), QStringLiteral("wrong"));
    QCOMPARE(w.world.dialogs.last().prompt, kTenth);
    // One dialog per attempt: the tenth shows only the final message, not the counting one as
    // well.
    QCOMPARE(w.world.dialogs.shown.size(), 10);
    QVERIFY(w.world.platform.ended());
    QCOMPARE(loggedIn.size(), 0);
}

void tst_Login::enterInThePasswordBoxIsOK()
{
    LoginWindow w;
    QSignalSpy loggedIn(&w.window(), &LoginDialog::loggedIn);
    // The name box already offers admin on a first start, so the password alone completes the
    // login.
    w.password()->setFocus();
    QTest::keyClicks(w.password(), QStringLiteral("secret"));
    QTest::keyClick(w.password(), Qt::Key_Return);
    QCOMPARE(loggedIn.size(), 1);
}

void tst_Login::cancelEndsWithoutRemembering()
{
    LoginWindow w;
    QSignalSpy loggedIn(&w.window(), &LoginDialog::loggedIn);
    // A name is typed first so that the last check can tell that cancelling did not save it.
    w.user()->setText(QStringLiteral("someone"));
    w.window().findChild<QPushButton*>(QStringLiteral("IsBCancel"))->click();
    QVERIFY(w.world.platform.ended());
    QCOMPARE(loggedIn.size(), 0);
    QCOMPARE(ReadSetting(QStringLiteral("UserName")), QString());
}

QTEST_MAIN(tst_Login)
#include "tst_login.moc"
