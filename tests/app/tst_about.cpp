/*
 * Tests the about box as a real window over an owner: its texts and layout, the keys that close
 * it, and its system information button. The tests create a TestWorld before the ShownAbout, so
 * the box is destroyed before the world it uses. Messages and started programs are then read from
 * the world's records.
 */
#include "app/AboutDialog.h"
#include "support/TestWorld.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

QString labelText(QWidget* window, const char* name)
{
    auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
    // The marker makes a missing label fail the comparison with a readable text instead of
    // crashing the test.
    return label ? label->text() : QStringLiteral("<missing>");
}

// The box as the main window shows it: owned, shown, with the focus.
struct ShownAbout
{
    ShownAbout()
    {
        owner.resize(800, 600);
        owner.show();
        about = new AboutDialog(&owner);
        about->show();
        about->activateWindow();
    }
    QWidget owner;
    // The pointer turns null when the closed box is deleted, which okClosesTheBox() waits for. A
    // box still open is freed with its owner.
    QPointer<AboutDialog> about;
};

} // namespace

class tst_About : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTitleVersionAndDescription();
    void okClosesTheBox_data();
    void okClosesTheBox();
    void systemInformationIsUnavailableHere();
};

void tst_About::showsTitleVersionAndDescription()
{
    TestWorld world;
    ShownAbout shown;
    AboutDialog* about = shown.about;
    QCOMPARE(about->windowTitle(), QStringLiteral("关于 Varnelo"));
    QCOMPARE(labelText(about, "lblVersion"), QStringLiteral("版本 1.0.0"));
    QCOMPARE(labelText(about, "lblTitle"), QStringLiteral("Varnelo"));
    QCOMPARE(labelText(about, "lblDisclaimer"),
             QStringLiteral(
                 " 多媒体积件（Integrable ware）是由用户根据教学需要，自己组合运用的教学信息和教学"
                 "处理策略库与工作平台,本款软件侧重中学物理的学习,帮助学生理解中学物理的知识."));
    QCOMPARE(about->findChild<QPushButton*>(QStringLiteral("cmdOK"))->text(),
             QStringLiteral("确定"));
    QCOMPARE(about->findChild<QPushButton*>(QStringLiteral("cmdSysInfo"))->text(),
             QStringLiteral("系统信息(&S)..."));
    QVERIFY(!about->isModal());
    QVERIFY(about->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(
        !(about->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    // The wrapped description ends inside its box, whatever the default font.
    auto* disclaimer = about->findChild<QLabel*>(QStringLiteral("lblDisclaimer"));
    QVERIFY(disclaimer->wordWrap());
    QVERIFY2(disclaimer->heightForWidth(disclaimer->width()) <= disclaimer->height(),
             qPrintable(QStringLiteral("needs %1 px of %2")
                            .arg(disclaimer->heightForWidth(disclaimer->width()))
                            .arg(disclaimer->height())));
    // The text can fit the label while the label itself runs off the window. bottom() is the last
    // row inside the label, so in a box 300 high it may be 299 at most.
    QVERIFY(disclaimer->geometry().bottom() < about->height());
}

void tst_About::okClosesTheBox_data()
{
    QTest::addColumn<int>("key");
    // Qt gives the main and the keypad Enter different key codes, so each needs its own row.
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void tst_About::okClosesTheBox()
{
    QFETCH(int, key);
    TestWorld world;
    ShownAbout shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.about));
    // The key goes to the control with the focus, as real typing would, or to the box itself when
    // none has it.
    QWidget* target = shown.about->focusWidget() ? shown.about->focusWidget() : shown.about.data();
    QTest::keyClick(target, Qt::Key(key));
    QTRY_VERIFY(shown.about.isNull()); // closed and freed: the next "关于" loads it anew
    QCOMPARE(world.dialogs.shown.size(), 0);
}

void tst_About::systemInformationIsUnavailableHere()
{
#ifdef Q_OS_WIN
    QSKIP("Windows may have a system information program to start");
#else
    TestWorld world;
    ShownAbout shown;
    QTest::mouseClick(shown.about->findChild<QPushButton*>(QStringLiteral("cmdSysInfo")),
                      Qt::LeftButton);
    // A failed QCOMPARE leaves the test, so last() below is not called on an empty list.
    QCOMPARE(world.dialogs.shown.size(), 1);
    QCOMPARE(world.dialogs.last().kind, QStringLiteral("message"));
    QCOMPARE(world.dialogs.last().title, QStringLiteral("Varnelo"));
    QCOMPARE(world.dialogs.last().prompt, QStringLiteral("此时系统信息不可用"));
    QCOMPARE(world.dialogs.last().buttons, 0);
    // The message must come instead of a started program, and the box has to stay open behind it.
    QVERIFY(world.platform.started.isEmpty());
    QVERIFY(!shown.about.isNull() && shown.about->isVisible());
#endif
}

// QTEST_MAIN supplies the QApplication that the widgets need. The moc include follows because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(tst_About)
#include "tst_about.moc"
