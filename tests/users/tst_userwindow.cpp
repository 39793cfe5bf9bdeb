/*
 * Drives a real UserWindow over a test library and checks the messages shown, the rows in tblUser
 * and the state of the grid and boxes. UserFixture prepares the library and the logged-in user,
 * and opens the window only when a control is first asked for, so a test adds its users before it
 * touches a control. Actions go in through the controls or the grid's model, while stored results
 * are read back with users(), straight from the database. An answer to a question has to be queued
 * before the click that asks it, and checks of the focus need an active window.
 */
#include "controls/RequiredFields.h"
#include "controls/TextInput.h"
#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"
#include "storage/RecordsetModel.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"
#include "users/UserWindow.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace {

// These texts are compared in full with what the window shows, so a change of wording, punctuation
// or blanks there has to be made here too.
const QString kRequired = QStringLiteral("必填项,不允许为空!");
const QString kDiffer = QStringLiteral("输入的密码二次不一致,请确认!");
const QString kBadLevel = QStringLiteral("请选择合法的职位!");
const QString kTaken = QStringLiteral("库里已经有改用名,请输入新的用户名称!");
// Expected when the delete button meets the last super administrator; kKeepSuper is for lowering
// that user's level in the grid.
const QString kOnlySuper = QStringLiteral("不能删除唯一一个超级管理员!");
const QString kKeepSuper = QStringLiteral("系统中至少要保留一个超级管理员!");
// The leading blank is part of the text and takes part in the comparison.
const QString kChanged = QStringLiteral(" 密码修改成功!");

// The name goes in exactly as stored, so a test can tell from the question which row the window is
// about to delete.
QString deleteQuestion(const QString& name)
{
    return QStringLiteral("您确认要删除 用户:") + name + QStringLiteral("的相关信息?");
}

// Lets the checks that wait for the focus to settle run, without waiting for any time.
void settle()
{
    // Work done in one pass can queue more events, which a later pass then handles. Tests that
    // expect no further message call this first, since a late message would otherwise go unseen.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

// A widget reports hasFocus() only while its window is the active one, so the focus checks depend
// on this wait. The result is false if the window does not become active within Qt's default
// timeout.
bool activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// A library with "admin"/"secret" (level 1), a logged-in user, and the user window over it.
struct UserFixture
{
    // Level and name go into Shared() before any window exists, because the window's mode follows
    // from them. No row is added for the name: a test that logs in as someone other than "admin"
    // has to call addUser() for that user, as modes() does.
    explicit UserFixture(const QString& level = QStringLiteral("1"),
                         const QString& name = QStringLiteral("admin"))
    {
        world.makeLibrary();
        Shared().CurrentUserLevel = level;
        Shared().CurrentUserName = name;
    }

    // UserID gets the same number as the level, so a teacher is stored with UserLevel 2 and UserID
    // 2. Call it before window() if the grid should show the row when it opens. A failed QVERIFY
    // leaves only this helper; the calling test is marked as failed but runs on.
    void addUser(const QString& name, const QString& password, int level)
    {
        QVERIFY(CurrentDb().Execute(
            QStringLiteral(
                "INSERT INTO tblUser (UserName, Password, UserLevel, UserID) VALUES (?, ?, ?, ?)"),
            {name, HashPassword(password), level, level}));
    }

    // Creates the window on the first call and returns the same one afterwards. A window that does
    // not become active gives only a warning, so tests without focus checks can still pass.
    UserWindow& window()
    {
        if (!form) {
            form = std::make_unique<UserWindow>();
            if (!activate(form.get())) {
                qWarning("user window did not become active");
            }
        }
        return *form;
    }
    // Looks the control up by object name and so opens the window if needed. A missing control
    // aborts the whole run, which is why callers use the result without checking it for null.
    template <class T> T* child(const QString& name)
    {
        T* found = window().findChild<T*>(name);
        if (!found) {
            qFatal("no control %s", qPrintable(name));
        }
        return found;
    }
    TextInput* name() { return child<TextInput>(QStringLiteral("UsrUserName")); }
    // The line edit inside the TextInput. Key events are sent to this one, since it is the widget
    // that takes the typing.
    QLineEdit* nameBox() { return name()->findChild<QLineEdit*>(); }
    // Index 0 is the password and 1 its repetition; pws(0) looks for the object name "txtPws1(0)".
    QLineEdit* pws(int i) { return child<QLineEdit>(QStringLiteral("txtPws1(%1)").arg(i)); }
    QComboBox* level() { return child<QComboBox>(QStringLiteral("ComUserLevel")); }
    QPushButton* button(const QString& n) { return child<QPushButton>(n); }
    QTableView* grid() { return child<QTableView>(QStringLiteral("dgUser")); }
    RecordsetModel* model() { return qobject_cast<RecordsetModel*>(grid()->model()); }
    // Finds a column by its database name, so the tests do not depend on the column order, apart
    // from the user name, which they read from column 0. An unknown name gives -1, which makes an
    // invalid model index.
    int gridColumn(const QString& column)
    {
        for (int c = 0; c < model()->columnCount(); ++c) {
            if (model()->columnName(c) == column) {
                return c;
            }
        }
        return -1;
    }

    // The users as the database has them now, by name.
    QList<QVariantMap> users()
    {
        QList<QVariantMap> out;
        // Sorted by name without regard to letter case, while the grid has its own order: with 李老师
        // added before stu, the grid shows admin, 李老师, stu, and this list has admin, stu, 李老师. A
        // row number of the grid is therefore not always an index into this list.
        Recordset rs = CurrentDb().OpenRecordset(QStringLiteral(
            "SELECT UserName, Password, UserLevel, UserID FROM tblUser ORDER BY lower(UserName)"));
        for (; !rs.Eof(); rs.MoveNext()) {
            QVariantMap row;
            for (const QString& c : {QStringLiteral("UserName"), QStringLiteral("Password"),
                                     QStringLiteral("UserLevel"), QStringLiteral("UserID")}) {
                row.insert(c, rs.Fields(c));
            }
            out << row;
        }
        return out;
    }
    QStringList userNames()
    {
        QStringList out;
        for (const QVariantMap& u : users()) {
            out << u.value(QStringLiteral("UserName")).toString();
        }
        return out;
    }
    // The comparison is exact, so "Admin" does not find "admin". An unknown user gives an empty
    // map, whose values read as empty strings and zeros.
    QVariantMap user(const QString& userName)
    {
        for (const QVariantMap& u : users()) {
            if (u.value(QStringLiteral("UserName")).toString() == userName) {
                return u;
            }
        }
        return {};
    }
    QStringList prompts() const { return world.dialogs.prompts(); }

    // Declared before the window, so it is destroyed after it: the library and the recorded
    // dialogs outlast the form that uses them.
    TestWorld world;
    std::unique_ptr<UserWindow> form;
};

} // namespace

// Qt Test runs the private slots as tests in the order declared here. A slot ending in _data is
// not a test itself; it supplies the rows for the slot of the same name without the ending, which
// then runs once for each row with a fixture of its own.
class tst_UserWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requiredFieldsFollowControlOrder();
    void modes_data();
    void modes();
    void refusalsOfAddComeInOrder();
    void addUser_data();
    void addUser();
    void takenNameOnLeavingTheNameBox();
    void deleteUser_data();
    void deleteUser();
    void ownPasswordChange();
    void superAdministratorPasswordMayNotBeBlank_data();
    void superAdministratorPasswordMayNotBeBlank();
    void gridEdit_data();
    void gridEdit();
    void gridKeepsItsRowThroughAnEditAndDeletesIt_data();
    void gridKeepsItsRowThroughAnEditAndDeletesIt();
    void levelsShowByNameAndTakeANameOrACode();
    void changeOfAUserDeletedElsewhereShowsTheTableAsItIs_data();
    void changeOfAUserDeletedElsewhereShowsTheTableAsItIs();
    void enterMovesOnAndPasswordFocusSelectsAll();
    void opensTopLeftAndCancelClosesWithoutChecks();
};

void tst_UserWindow::requiredFieldsFollowControlOrder()
{
    // No library is opened here: the check works on any widget tree, and the world is needed only
    // to record the messages.
    TestWorld world;
    QWidget window;
    auto* filled = new TextInput(&window);
    filled->setProperty("Tag", QStringLiteral("1"));
    filled->setText(QStringLiteral("x"));
    new QLineEdit(&window); // empty but not required
    auto* group = new QWidget(&window);
    auto* nested = new QLineEdit(group); // inside a container: still before the next one
    nested->setProperty("Tag", QStringLiteral("1"));
    auto* usr = new TextInput(&window);
    usr->setProperty("Tag", QStringLiteral("1"));
    usr->setText(QString());
    filled->move(0, 0);
    group->setGeometry(0, 30, 200, 30);
    usr->move(0, 70);
    QVERIFY(activate(&window));

    // Two required boxes are empty, nested and usr. Only the first is reported and gets the focus,
    // although it sits one level deeper, inside group.
    QVERIFY(!CheckRequiredFields(&window));
    QCOMPARE(world.dialogs.prompts(), QStringList{kRequired});
    QCOMPARE(world.dialogs.last().buttons, 64);
    QTRY_VERIFY(nested->hasFocus());

    nested->setText(QStringLiteral("y"));
    QVERIFY(!CheckRequiredFields(&window));
    QCOMPARE(world.dialogs.shown.size(), 2); // the TextInput once, not again for its inner box
    QTRY_VERIFY(usr->hasFocus());

    usr->setText(QStringLiteral("z"));
    // With both boxes filled the check passes without a message, so the count stays at 2. The
    // plain line edit is still empty but carries no Tag.
    QVERIFY(CheckRequiredFields(&window));
    QCOMPARE(world.dialogs.shown.size(), 2);
}

void tst_UserWindow::modes_data()
{
    // "rows" lists the names in the order the grid shows them, and "full" says whether the window
    // offers user administration or only the change of one's own password.
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("loggedIn");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("full");
    const QString teacher = QStringLiteral("李老师");
    QTest::newRow("super administrator: every user")
        << "1"
        << "admin" << QStringList{"admin", teacher, "stu"} << true;
    QTest::newRow("teacher: own row") << "2" << teacher << QStringList{teacher} << false;
    // Logged in as "STU" while the table has "stu": the own row must be found regardless of letter
    // case.
    QTest::newRow("student in other letter case: own row") << "3"
                                                           << "STU" << QStringList{"stu"} << false;
}

void tst_UserWindow::modes()
{
    QFETCH(QString, level);
    QFETCH(QString, loggedIn);
    QFETCH(QStringList, rows);
    QFETCH(bool, full);
    UserFixture w(level, loggedIn);
    // Both users are added in each case, so a teacher or student who sees a single row proves that
    // the others were left out.
    w.addUser(QStringLiteral("李老师"), QStringLiteral("pw"), 2);
    w.addUser(QStringLiteral("stu"), QStringLiteral("pw"), 3);

    QCOMPARE(w.window().objectName(), QStringLiteral("frmUser"));
    QCOMPARE(w.window().size(), QSize(610, 427));
    RecordsetModel* model = w.model();
    QStringList shown;
    for (int r = 0; r < model->rowCount(); ++r) {
        shown << model->index(r, 0).data().toString();
        // The stored value is a hash; the grid must show the same six stars for each user,
        // whatever the password.
        QCOMPARE(model->index(r, w.gridColumn(QStringLiteral("Password"))).data().toString(),
                 QStringLiteral("******"));
    }
    QCOMPARE(shown, rows);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("用户名"));

    // These controls belong to user administration and must appear or vanish together; isButton2,
    // which changes the own password, is the opposite case.
    for (const char* name :
         {"IsBAddUser", "IsBDel", "UsrUserName", "lbl(0)", "lbl(3)", "ComUserLevel"}) {
        QCOMPARE(w.child<QWidget>(QString::fromLatin1(name))->isVisible(), full);
    }
    QCOMPARE(w.button(QStringLiteral("isButton2"))->isVisible(), !full);
    const QModelIndex levelCell = model->index(0, w.gridColumn(QStringLiteral("UserLevel")));
    // Someone in the restricted mode could otherwise raise their own level through the grid.
    QCOMPARE(bool(model->flags(levelCell) & Qt::ItemIsEditable), full);
    // The first box to type in has the focus.
    QTRY_VERIFY(full ? w.name()->hasFocus() : w.pws(0)->hasFocus());
}

void tst_UserWindow::refusalsOfAddComeInOrder()
{
    UserFixture w;
    QPushButton* add = w.button(QStringLiteral("IsBAddUser"));
    // Presses the add button and expects exactly one new message, then the focus on the box it is
    // about. Only prompts after "before" are compared, so the steps can follow one another in a
    // single window.
    auto step = [&](const QString& expected, QWidget* focused) {
        const qsizetype before = w.prompts().size();
        add->click();
        settle(); // a box that lost the focus to the refused one must not report as well
        QCOMPARE(w.prompts().mid(before), QStringList{expected});
        QTRY_VERIFY(focused->hasFocus());
    };

    // Two empty passwords are equal, so the empty repeated password is reported first.
    step(kRequired, w.pws(1));
    // "a" against an empty repetition: the difference is reported ahead of the empty required box,
    // so the comparison of the passwords comes first.
    w.pws(0)->setText(QStringLiteral("a"));
    step(kDiffer, w.pws(0));
    w.pws(0)->clear();
    step(kRequired, w.pws(1));
    // The passwords now agree and are filled, which leaves the empty name as the next required box
    // to be reported.
    w.pws(0)->setText(QStringLiteral("a"));
    w.pws(1)->setText(QStringLiteral("a"));
    step(kRequired, w.name());
    w.name()->setText(QStringLiteral("bob"));
    // The required boxes are filled at this point, so the level is the first thing left to refuse.
    w.level()->setEditText(QStringLiteral("x"));
    step(kBadLevel, w.level());
    w.level()->setEditText(QStringLiteral("教师"));
    // A valid level lets the check reach the name. "ADMIN" clashes with the stored "admin", so
    // letter case does not make a name new.
    w.name()->setText(QStringLiteral("ADMIN"));
    step(kTaken, w.name());
    // The focus leaves the box with the taken name for the refused level: one message only.
    w.level()->setEditText(QStringLiteral("x"));
    // Level and name are both wrong here and the level is reported, which shows that it is checked
    // before the database is asked about the name.
    step(kBadLevel, w.level());
    QCOMPARE(w.userNames(), QStringList{QStringLiteral("admin")});
}

void tst_UserWindow::addUser_data()
{
    QTest::addColumn<QString>("levelText");
    QTest::addColumn<int>("level"); // 0: refused
    QTest::newRow("student") << "学生" << 3;
    QTest::newRow("teacher") << "教师" << 2;
    QTest::newRow("super administrator") << "超级管理员" << 1;
    // The level text must match exactly; a trailing blank is not trimmed away.
    QTest::newRow("teacher with a trailing blank") << "教师 " << 0;
    QTest::newRow("no level") << "x" << 0;
}

void tst_UserWindow::addUser()
{
    QFETCH(QString, levelText);
    QFETCH(int, level);
    UserFixture w;
    w.name()->setText(QStringLiteral("Bob"));
    w.pws(0)->setText(QStringLiteral("p1"));
    w.pws(1)->setText(QStringLiteral("p1"));
    w.level()->setEditText(levelText);
    w.button(QStringLiteral("IsBAddUser"))->click();
    settle();

    // After a refusal nothing is stored and the typed name stays in its box, so the user can
    // correct the level alone.
    if (level == 0) {
        QCOMPARE(w.prompts(), QStringList{kBadLevel});
        QCOMPARE(w.userNames(), QStringList{QStringLiteral("admin")});
        QCOMPARE(w.name()->Text(), QStringLiteral("Bob"));
        return;
    }
    QCOMPARE(w.prompts(), QStringList());
    QCOMPARE(w.userNames(), (QStringList{QStringLiteral("admin"), QStringLiteral("Bob")}));
    const QVariantMap bob = w.user(QStringLiteral("Bob"));
    const QString stored = bob.value(QStringLiteral("Password")).toString();
    // A new salt may give another hash each time, so the stored text is not compared with a fixed
    // value but verified against the password.
    QVERIFY(IsPasswordHash(stored));
    QVERIFY(VerifyPassword(stored, QStringLiteral("p1")));
    QCOMPARE(bob.value(QStringLiteral("UserLevel")).toInt(), level);
    // Adding through the window writes the level into UserID as well, just as the fixture's
    // addUser() does.
    QCOMPARE(bob.value(QStringLiteral("UserID")).toInt(), level);
    // Ready for the next user; the level stays as chosen.
    QCOMPARE(w.name()->Text(), QString());
    QCOMPARE(w.pws(0)->text(), QString());
    QCOMPARE(w.pws(1)->text(), QString());
    QCOMPARE(w.level()->currentText(), levelText);
    QCOMPARE(w.model()->rowCount(), 2);
}

void tst_UserWindow::takenNameOnLeavingTheNameBox()
{
    UserFixture w;
    w.addUser(QStringLiteral("李老师"), QStringLiteral("pw"), 2);
    w.name()->setText(QStringLiteral("ADMIN"));
    w.name()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.name()->hasFocus());
    // A real Tab key is used, because the check for a taken name runs when the focus leaves the
    // box and not when its text changes.
    QTest::keyClick(w.nameBox(), Qt::Key_Tab);

    QTRY_COMPARE(w.prompts(), QStringList{kTaken});
    QTRY_VERIFY(w.name()->hasFocus());
    // The grid shows every row again, from the first.
    QCOMPARE(w.model()->rowCount(), 2);
    // Looking for the name must not leave a filter behind, or the grid would show only the row
    // that was found.
    QVERIFY(!w.model()->recordset().isFiltered());
    QCOMPARE(w.grid()->currentIndex().row(), 0);

    // A free name lets the focus go on to the password. The message count stays at 1, the one from
    // the taken name before.
    w.name()->setText(QStringLiteral("新用户"));
    QTest::keyClick(w.nameBox(), Qt::Key_Tab);
    QTRY_VERIFY(w.pws(0)->hasFocus());
    settle();
    QCOMPARE(w.prompts().size(), 1);
    QCOMPARE(w.userNames().size(), 2); // leaving the box adds nobody
}

void tst_UserWindow::deleteUser_data()
{
    // The level of "boss" decides whether admin, always level 1, is the last super administrator.
    QTest::addColumn<int>("bossLevel");
    QTest::addColumn<int>("row");    // 0: admin (logged in), 1: boss
    QTest::addColumn<int>("answer"); // 0: no question expected
    QTest::addColumn<QStringList>("remaining");
    // Refused before any question is asked, so the answer is 0 and both users remain.
    QTest::newRow("only super administrator") << 2 << 0 << 0 << QStringList{"admin", "boss"};
    // Being logged in does not protect a user from deletion; it is enough that another super
    // administrator remains.
    QTest::newRow("one of two super administrators, the logged-in one")
        << 1 << 0 << int(Msg::OK) << QStringList{"boss"};
    QTest::newRow("teacher, OK") << 2 << 1 << int(Msg::OK) << QStringList{"admin"};
    QTest::newRow("teacher, Cancel keeps the row")
        << 2 << 1 << int(Msg::Cancel) << QStringList{"admin", "boss"};
}

void tst_UserWindow::deleteUser()
{
    QFETCH(int, bossLevel);
    QFETCH(int, row);
    QFETCH(int, answer);
    QFETCH(QStringList, remaining);
    UserFixture w;
    w.addUser(QStringLiteral("boss"), QStringLiteral("pw"), bossLevel);
    const QString name = row == 0 ? QStringLiteral("admin") : QStringLiteral("boss");
    // Watches the model's signals while the row is removed and fails the test if they do not fit
    // its contents. It is declared after the fixture, so it is gone before the model is.
    QAbstractItemModelTester tester(w.model());
    w.grid()->setCurrentIndex(w.model()->index(row, 0));
    // The question is asked inside click(), so the answer has to be waiting beforehand. For a
    // refusal none is queued, because no question should appear.
    if (answer) {
        w.world.dialogs.answer(answer);
    }
    w.button(QStringLiteral("IsBDel"))->click();

    if (answer) {
        QCOMPARE(w.prompts(), QStringList{deleteQuestion(name)});
        QCOMPARE(w.world.dialogs.last().buttons, 33);
    } else {
        QCOMPARE(w.prompts(), QStringList{kOnlySuper});
        QCOMPARE(w.world.dialogs.last().buttons, 64);
    }
    QCOMPARE(w.world.dialogs.unexpected, 0);
    QCOMPARE(w.userNames(), remaining);
    QCOMPARE(w.model()->rowCount(), remaining.size());
}

void tst_UserWindow::ownPasswordChange()
{
    const QString teacher = QStringLiteral("李老师");
    UserFixture w(QStringLiteral("2"), teacher);
    w.addUser(teacher, QStringLiteral("old"), 2);
    QPushButton* change = w.button(QStringLiteral("isButton2"));
    // Reads the database again at each call, so every check sees the password as it is stored at
    // that moment.
    auto storedFor = [&](const QString& userName) {
        return w.user(userName).value(QStringLiteral("Password")).toString();
    };

    // The two entries differ, so the change must be refused and the old password must still
    // verify.
    w.pws(0)->setText(QStringLiteral("new"));
    w.pws(1)->setText(QStringLiteral("neu"));
    change->click();
    QCOMPARE(w.prompts(), QStringList{kDiffer});
    QTRY_VERIFY(w.pws(0)->hasFocus());
    QVERIFY(VerifyPassword(storedFor(teacher), QStringLiteral("old")));

    w.pws(1)->setText(QStringLiteral("new"));
    change->click();
    QCOMPARE(w.prompts().last(), kChanged);
    QVERIFY(IsPasswordHash(storedFor(teacher)));
    QVERIFY(VerifyPassword(storedFor(teacher), QStringLiteral("new")));
    QCOMPARE(w.pws(0)->text(), QString());
    QCOMPARE(w.pws(1)->text(), QString());

    // Both boxes left empty: an empty password, stored as a hash like any other.
    change->click();
    QCOMPARE(w.prompts().size(), 3);
    QCOMPARE(w.prompts().last(), kChanged);
    QVERIFY(IsPasswordHash(storedFor(teacher)));
    QVERIFY(VerifyPassword(storedFor(teacher), QString()));
    // The change touches the logged-in user's row only; admin keeps "secret".
    QVERIFY(VerifyPassword(storedFor(QStringLiteral("admin")), QStringLiteral("secret")));
}

void tst_UserWindow::superAdministratorPasswordMayNotBeBlank_data()
{
    QTest::addColumn<bool>("adding"); // else the signed-in super administrator's own change
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refusal");
    const QString blank = QStringLiteral("超级管理员的密码不能为空,也不能只有空格,请重新输入!");
    // With nothing typed, the check for required boxes answers first. One blank gets past it and
    // meets the rule for super administrators.
    QTest::newRow("new, empty") << true << "" << QStringLiteral("必填项,不允许为空!");
    QTest::newRow("new, one blank") << true << " " << blank;
    // The change of the own password has no check for required boxes, so an empty entry gets the
    // same message as blanks.
    QTest::newRow("own, empty") << false << "" << blank;
    QTest::newRow("own, blanks") << false << "   " << blank;
}

void tst_UserWindow::superAdministratorPasswordMayNotBeBlank()
{
    QFETCH(bool, adding);
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    UserFixture w;
    if (adding) {
        w.name()->setText(QStringLiteral("Boss"));
        w.level()->setEditText(QStringLiteral("超级管理员"));
    }
    w.pws(0)->setText(password);
    w.pws(1)->setText(password);
    // isButton2 is hidden from a super administrator, as modes() checks. click() still works on
    // it, since it needs the button enabled but not visible, so the rule is tested behind the
    // button itself.
    w.button(adding ? QStringLiteral("IsBAddUser") : QStringLiteral("isButton2"))->click();
    settle();
    QCOMPARE(w.prompts(), QStringList{refusal});
    QCOMPARE(w.userNames(), QStringList{QStringLiteral("admin")});
    QVERIFY(
        VerifyPassword(w.user(QStringLiteral("admin")).value(QStringLiteral("Password")).toString(),
                       QStringLiteral("secret")));
    // Left out for the message about a required box, which sends the focus to the repeated
    // password instead, as in refusalsOfAddComeInOrder().
    if (refusal.startsWith(QStringLiteral("超级管理员"))) {
        QTRY_VERIFY(w.pws(0)->hasFocus()); // back to the password, to type another
    }
}

void tst_UserWindow::gridEdit_data()
{
    QTest::addColumn<bool>("secondSuper"); // adds "boss" of level 1 as the third row
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("row"); // 0: admin, 1: 李老师 (teacher)
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    // What setData() must return: true if the value was saved. It is false for a refusal and also
    // for an empty password, which is dropped without a message.
    QTest::addColumn<bool>("stored");
    QTest::newRow("password stored as a hash") << false << "Password" << 1 << "neu"
                                               << "" << true;
    QTest::newRow("password cell left empty") << false << "Password" << 1 << ""
                                              << "" << false;
    QTest::newRow("blank password of a super administrator")
        << false << "Password" << 0 << "   "
        << QStringLiteral("超级管理员的密码不能为空,也不能只有空格,请重新输入!") << false;
    QTest::newRow("blank password of a teacher, who may keep none")
        << false << "Password" << 1 << " "
        << "" << true;
    QTest::newRow("level of the last super administrator")
        << false << "UserLevel" << 0 << "2" << kKeepSuper << false;
    QTest::newRow("level of one of two super administrators") << true << "UserLevel" << 0 << "2"
                                                              << "" << true;
    QTest::newRow("teacher made super administrator") << false << "UserLevel" << 1 << "1"
                                                      << "" << true;
    QTest::newRow("level out of range") << false << "UserLevel" << 1 << "7" << kBadLevel << false;
    QTest::newRow("level not a number") << false << "UserLevel" << 1 << "x" << kBadLevel << false;
    QTest::newRow("name taken in other letter case")
        << false << "UserName" << 1 << "ADMIN" << kTaken << false;
    QTest::newRow("empty name") << false << "UserName" << 1 << "" << kRequired << false;
    // The user's own row does not count as a clash, so the letter case of a name can be corrected.
    QTest::newRow("own name in other letter case") << false << "UserName" << 0 << "Admin"
                                                   << "" << true;
    QTest::newRow("new name") << false << "UserName" << 1 << "王老师"
                              << "" << true;
}

void tst_UserWindow::gridEdit()
{
    QFETCH(bool, secondSuper);
    QFETCH(QString, column);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(bool, stored);
    UserFixture w;
    w.addUser(QStringLiteral("李老师"), QStringLiteral("pw"), 2);
    if (secondSuper) {
        w.addUser(QStringLiteral("boss"), QStringLiteral("pw"), 1);
    }
    // Taken before the edit and indexed with "row" further down. Grid order and name order agree
    // for the rows used: with "boss" added the list is admin, boss, 李老师, but that case edits row
    // 0. A case with secondSuper and row 1 would compare with boss.
    const QList<QVariantMap> before = w.users();
    RecordsetModel* model = w.model();
    QAbstractItemModelTester tester(model);
    const QModelIndex cell = model->index(row, w.gridColumn(column));
    QVERIFY(model->flags(cell) & Qt::ItemIsEditable);

    QCOMPARE(model->setData(cell, typed), stored);
    settle();
    QCOMPARE(w.prompts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    const QList<QVariantMap> after = w.users();
    // A refused edit must leave each column of each user as it was, not just the edited one.
    if (!stored) {
        QCOMPARE(after, before);
        return;
    }
    // The edited row, found by its other columns: a server may return changed rows last.
    QVariant value;
    for (const QVariantMap& candidate : after) {
        bool same = true;
        for (auto it = candidate.cbegin(); it != candidate.cend(); ++it) {
            // A candidate matches if its columns other than the edited one are unchanged. For
            // admin's level typed as "2", the name, hash and UserID must still be those from
            // before. If no row matches, value stays empty and the checks below fail.
            same = same && (it.key() == column || it.value() == before.at(row).value(it.key()));
        }
        if (same) {
            value = candidate.value(column);
        }
    }
    if (column == QLatin1String("Password")) {
        QVERIFY(IsPasswordHash(value.toString()));
        QVERIFY(VerifyPassword(value.toString(), typed));
        QCOMPARE(cell.data().toString(), QStringLiteral("******"));
    } else {
        QCOMPARE(value.toString(), typed);
    }
}

void tst_UserWindow::gridKeepsItsRowThroughAnEditAndDeletesIt_data()
{
    // The edited row is "stu" in each case; "deleted" is the name it carries after the edit,
    // "stu2" if the new name was accepted and "stu" otherwise.
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("deleted"); // the name the question asks about
    QTest::newRow("name changed") << "UserName"
                                  << "stu2"
                                  << ""
                                  << "stu2";
    QTest::newRow("password changed") << "Password"
                                      << "neu"
                                      << ""
                                      << "stu";
    QTest::newRow("name refused") << "UserName"
                                  << "ADMIN" << kTaken << "stu";
}

void tst_UserWindow::gridKeepsItsRowThroughAnEditAndDeletesIt()
{
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(QString, deleted);
    UserFixture w;
    w.addUser(QStringLiteral("李老师"), QStringLiteral("pw"), 2);
    w.addUser(QStringLiteral("stu"), QStringLiteral("pw"), 3);
    QTableView* grid = w.grid();
    RecordsetModel* model = w.model();
    QAbstractItemModelTester tester(model);
    // The user has moved on from the boxes to the grid (leaving the name box binds the grid
    // afresh), then picks the last row's cell.
    grid->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(grid->hasFocus());
    settle();
    // Set up only after settle(), so the reset from leaving the name box is not counted. From here
    // on a single reset fails the test, since it would clear the grid's current cell and
    // selection.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    const QModelIndex cell = model->index(2, w.gridColumn(column));
    // The click needs the cell's place on the viewport, as the grid's own coordinates include its
    // headers.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    QCOMPARE(grid->currentIndex(), cell);

    // Typed into the cell's editor and stored with Enter, as the user does it.
    QTest::keyClick(grid, Qt::Key_F2);
    // F2 opens the cell's editor, which takes the focus. The check that it lies inside the grid
    // rules out one of the window's own boxes.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor && grid->isAncestorOf(editor));
    // The old content is selected so that the typed text replaces it instead of being appended.
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    QCOMPARE(w.prompts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    // The table's users, in name order.
    QCOMPARE(w.userNames(),
             (QStringList{QStringLiteral("admin"), deleted, QStringLiteral("李老师")}));

    // The row number must hold as well as the content: row 2 is still current, still selected and
    // still shows the edited user, even after a new name.
    QCOMPARE(grid->currentIndex(), cell);
    QVERIFY(grid->selectionModel()->isSelected(cell));
    QCOMPARE(model->index(2, 0).data().toString(), deleted);
    QCOMPARE(resets.count(), 0);

    // "删除" acts on the row the grid still stands on.
    w.world.dialogs.answer(Msg::OK);
    w.button(QStringLiteral("IsBDel"))->click();
    QCOMPARE(w.prompts().last(), deleteQuestion(deleted));
    QCOMPARE(w.userNames(), (QStringList{QStringLiteral("admin"), QStringLiteral("李老师")}));
    QCOMPARE(model->rowCount(), 2);
    // Row 2 was the last one, so after its removal the grid moves to the new last row, 1, and does
    // this without a reset.
    QCOMPARE(grid->currentIndex().row(), 1);
    QCOMPARE(resets.count(), 0);
}

void tst_UserWindow::levelsShowByNameAndTakeANameOrACode()
{
    UserFixture w;
    w.addUser(QStringLiteral("李老师"), QStringLiteral("pw"), 2);
    RecordsetModel* model = w.model();
    const int column = w.gridColumn(QStringLiteral("UserLevel"));
    QCOMPARE(model->index(0, column).data().toString(), QStringLiteral("超级管理员"));
    QCOMPARE(model->index(1, column).data().toString(), QStringLiteral("教师"));
    // The name of the level is typed, and 3 must reach the table. gridEdit() covers the other way,
    // with the codes themselves.
    QVERIFY(model->setData(model->index(1, column), QStringLiteral("学生")));
    settle();
    const QStringList levels = [&] {
        QStringList out;
        for (const QVariantMap& u : w.users()) {
            out << u.value(QStringLiteral("UserName")).toString() + u'=' +
                       u.value(QStringLiteral("UserLevel")).toString();
        }
        // Sorted here so that the comparison does not depend on the order in which the rows come
        // back.
        std::sort(out.begin(), out.end());
        return out;
    }();
    QCOMPARE(levels, QStringList({QStringLiteral("admin=1"), QStringLiteral("李老师=3")}));
}

void tst_UserWindow::changeOfAUserDeletedElsewhereShowsTheTableAsItIs_data()
{
    QTest::addColumn<QString>("change"); // "delete", or the column edited in the grid
    QTest::newRow("delete button") << "delete";
    QTest::newRow("password in the grid") << "Password";
    QTest::newRow("level in the grid") << "UserLevel";
}

void tst_UserWindow::changeOfAUserDeletedElsewhereShowsTheTableAsItIs()
{
    QFETCH(QString, change);
    UserFixture w;
    w.addUser(QStringLiteral("boss"), QStringLiteral("pw"), 2);
    // This call opens the window, so its grid holds admin and boss before the second connection
    // changes the table. Without it, the window would load the new state and there would be no
    // conflict.
    QCOMPARE(w.model()->rowCount(), 2);
    // Another computer deletes boss and adds a user while the window is open.
    {
        DatabaseConnection other(Shared().DatabasePath);
        QVERIFY(other.Execute(QStringLiteral("DELETE FROM tblUser WHERE UserName = 'boss'")));
        QVERIFY(other.Execute(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserLevel, "
                                             "UserID) VALUES ('新来的', 'x', 3, 3)")));
    }
    QStringList asked;
    if (change == QLatin1String("delete")) {
        w.grid()->setCurrentIndex(w.model()->index(1, 0));
        w.world.dialogs.answer(Msg::OK);
        w.button(QStringLiteral("IsBDel"))->click();
        asked << deleteQuestion(QStringLiteral("boss"));
    } else {
        // "3" serves for both columns: it can be a password and is a valid level. The edit
        // therefore fails because the row is gone and not because of the value.
        QVERIFY(
            !w.model()->setData(w.model()->index(1, w.gridColumn(change)), QStringLiteral("3")));
    }
    settle();
    // One notice on top of the question: two messages for the delete button, one for an edit in
    // the grid.
    QCOMPARE(w.prompts().size(), asked.size() + 1);
    QCOMPARE(w.prompts().mid(0, asked.size()), asked);
    QVERIFY(w.prompts().last().startsWith(QStringLiteral("这条记录已被别人修改或删除\n")));
    QCOMPARE(w.world.dialogs.last().buttons, int(Msg::Exclamation));
    QCOMPARE(w.userNames(), (QStringList{QStringLiteral("admin"), QStringLiteral("新来的")}));
    // The grid shows the users as the table has them now.
    QStringList shown;
    // The model must have been loaded again by now: boss is gone, and the user added by the other
    // connection appears. Both sides are put in name order before they are compared.
    for (int r = 0; r < w.model()->rowCount(); ++r) {
        shown << w.model()->index(r, 0).data().toString();
    }
    shown.sort();
    QCOMPARE(shown, (QStringList{QStringLiteral("admin"), QStringLiteral("新来的")}));
}

void tst_UserWindow::enterMovesOnAndPasswordFocusSelectsAll()
{
    UserFixture w;
    w.pws(0)->setText(QStringLiteral("abc"));
    w.pws(0)->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(w.pws(0)->selectedText(), QStringLiteral("abc"));

    // Enter acts like Tab here. The main key and the one on the keypad send different key codes,
    // so one step uses each.
    QTest::keyClick(w.pws(0), Qt::Key_Return);
    QTRY_VERIFY(w.pws(1)->hasFocus());
    QTest::keyClick(w.pws(1), Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_VERIFY(w.level()->hasFocus());
    w.level()->setEditText(QStringLiteral("教师"));
    QTest::keyClick(w.level(), Qt::Key_Return);
    QTRY_VERIFY(w.button(QStringLiteral("IsBAddUser"))->hasFocus());
    settle();
    QCOMPARE(w.level()->count(), 3); // a typed level is checked, never added to the list
    // Enter has moved the focus to the add button but not pressed it: with "abc" and an empty
    // repetition, an attempt to add would have reported the difference.
    QCOMPARE(w.prompts(), QStringList());
}

void tst_UserWindow::opensTopLeftAndCancelClosesWithoutChecks()
{
    UserFixture w;
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    // Made by hand because the fixture's window() shows a form on its own, and this one has to
    // stand in an MDI area. The subwindow takes ownership of it.
    auto* form = new UserWindow;
    QPointer<QMdiSubWindow> sub = area.addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // Moved away before it is shown, so that the position (0, 0) below can only come from the form
    // placing itself when it opens.
    sub->move(120, 80);
    sub->show();
    QCOMPARE(sub->pos(), QPoint(0, 0));

    // A taken name in the box that has the focus: closing must not report it.
    area.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&area));
    auto* name = form->findChild<TextInput*>(QStringLiteral("UsrUserName"));
    name->setText(QStringLiteral("admin"));
    name->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(name->hasFocus());
    // A mouse click can take the focus from the name box, as it does for a user, whereas click()
    // would leave it there and miss the case.
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("IsBCancel")), Qt::LeftButton);
    QTRY_VERIFY(sub.isNull());
    // Gives a check still waiting for the focus its chance to run after the form is gone; it must
    // not show a message.
    settle();
    QCOMPARE(w.prompts(), QStringList());
}

// Supplies main() with a QApplication, which widgets need. The .moc file has to be included after
// it because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(tst_UserWindow)
#include "tst_userwindow.moc"
