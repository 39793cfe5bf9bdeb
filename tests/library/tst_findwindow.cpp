/*
 * Drives the find window as a user would, over a small library made anew for each test, and checks
 * what its list, boxes, menu and preview pane show. A FindWorld imports four items under two user
 * names and then takes the window from FindWindow::instance(). The tests set the boxes of its
 * SearchRow, press the find button and read the hits back from the list's model. The window is one
 * shared instance, so it has to be gone before the next test asks for it, which FindWorld's
 * destructor sees to. Tests that search by content run ContentCatchUp::run() after adding their
 * items and before the find.
 */
#include "controls/ChineseFonts.h"
#include "courseware/content/ContentCatchUp.h"
#include "library/FindWindow.h"
#include "library/ImportFile.h"
#include "library/ItemPopupMenu.h"
#include "library/PreviewPane.h"
#include "library/ResultListView.h"
#include "library/SearchRow.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"
#include "storage/SharedState.h"
#include "support/ResultListColumns.h"
#include "support/TestWorld.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// Gives the drop-down entries alone. Text typed into an editable box is not among them, so the
// tests compare currentText() separately.
QStringList entries(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) {
        out << combo->itemText(i);
    }
    return out;
}

// Keeps the model's row order, so a comparison with this list checks the order of the hits as
// well.
QStringList listed(const ResultListView* list)
{
    QStringList out;
    for (int r = 0; r < list->model()->count(); ++r) {
        out << list->model()->row(r).fileName;
    }
    return out;
}

// Typed as a user types Chinese: the old text erased, the new one committed by the input
// method.
void typeInto(QComboBox* combo, const QString& text)
{
    // The selection has to come first: the backspace then erases the whole old text, not just its
    // last character.
    combo->lineEdit()->selectAll();
    QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
    // With an empty text the box is left erased, which the "emptied" row of the condition test
    // relies on.
    if (!text.isEmpty()) {
        // A commit event hands over the whole string at once, since no single key stands for a
        // Chinese character.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(combo->lineEdit(), &commit);
    }
}

// A teacher over a library of a few items, and the find window, which never outlives the test.
struct FindWorld
{
    // The library has to exist before the first add(), and the order of the adds is the order in
    // which the tests expect the hits.
    FindWorld()
    {
        world.makeLibrary();
        Shared().CurrentUserLevel = QStringLiteral("2");
        add("凸透镜.png", Schema::KindImage, "王老师");
        add("电路.txt", Schema::KindText, "李老师");
        add("欧姆定律.txt", Schema::KindText, "王老师");
        add("光路图.png", Schema::KindImage, "李老师");
        // add() leaves the user name of the last item behind, here 李老师, so the teacher is set
        // again before the window is made.
        Shared().CurrentUserName = QStringLiteral("王老师");
        window = FindWindow::instance();
        row = window->searchRow();
        list = window->lvw();
    }
    // The pointer is null if the window has already deleted itself on closing, and deleting null
    // does nothing. This body runs before the members are destroyed, so the window goes while the
    // library still stands.
    ~FindWorld() { delete window.data(); }

    void add(const char* name, int kind, const char* user, const QByteArray& contents = "x")
    {
        // The clock moves on by a second for each item, so no two items are added at the same
        // time.
        world.platform.clock = world.platform.clock.addSecs(1);
        Shared().CurrentUserName = QString::fromUtf8(user);
        const QString path =
            world.writeFile(QStringLiteral("source/") + QString::fromUtf8(name), contents);
        QVERIFY(ImportFile(path, kind, QStringLiteral("导入")));
    }
    // Replaces the text but leaves the condition and kind boxes alone, so a choice made earlier in
    // a test still holds for its later finds.
    void find(const QString& text)
    {
        row->txtContent()->setText(text);
        QTest::mouseClick(row->cmdFind(), Qt::LeftButton);
    }

    // Declared first and therefore destroyed last, after everything that uses the library.
    TestWorld world;
    // Turns null by itself when the window is deleted, which is how the tests see that closing
    // discards it.
    QPointer<FindWindow> window;
    // This and the list are plain pointers into the window and do not follow it. After the window
    // is closed, a test has to ask the new window for its own.
    SearchRow* row = nullptr;
    ResultListView* list = nullptr;
};

} // namespace

class tst_FindWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void loadFillsTheTwoLists();
    void findFillsTheList();
    // Qt Test pairs a slot with the one of the same name ending in _data and runs the test once
    // for each row.
    void conditionTextChoosesTheSearch_data();
    void conditionTextChoosesTheSearch();
    void deleteRerunsTheFindWithTheFieldsAsTheyAreNow();
    void findsByContentWithTheHitLineAsToolTip();
    void previewShowsTheSelectedHitWithItsLine();
    void oneFindWindowAtATime();
    void resizeKeepsTheListsPlace_data();
    void resizeKeepsTheListsPlace();
    void boxesAndListShowTheSansChineseFace();
};

void tst_FindWindow::initTestCase()
{
    UseChineseFonts(); // as the program does at start
}

void tst_FindWindow::loadFillsTheTwoLists()
{
    FindWorld w;
    QCOMPARE(w.window->windowTitle(), QStringLiteral("积件查找"));
    QVERIFY(!w.window->parentWidget());
    QVERIFY(w.window->isWindow());
    // At 15 twips to the pixel, 10215 / 15 = 681 and 5925 / 15 = 395.
    QCOMPARE(w.window->size(), QSize(681, 395)); // 10215 x 5925 twips
    QComboBox* condition = w.row->ComCondition();
    QComboBox* kind = w.row->ComKid();
    QVERIFY(condition->isEditable() && kind->isEditable());
    QCOMPARE(entries(condition), QStringList({"用户名", "内容"}));
    // The starting text is not one of the two entries, which is possible because the box is
    // editable.
    QCOMPARE(condition->currentText(), QStringLiteral("文件名"));
    QCOMPARE(entries(kind),
             QStringList({"全部", "文件夹", "文本", "图片", "动画,视频", "音频", "Office软件"}));
    QCOMPARE(kind->currentText(), QStringLiteral("全部"));
    QCOMPARE(w.row->txtContent()->text(), QString());
    QCOMPARE(w.row->lbl(0)->text(), QStringLiteral("查找的内容"));
    QCOMPARE(w.row->lbl(1)->text(), QStringLiteral("含有"));
    QCOMPARE(w.row->lbl(2)->text(), QStringLiteral("类型"));
    QCOMPARE(w.row->cmdFind()->text(), QStringLiteral("查找"));
    QCOMPARE(w.row->cmdCancel()->text(), QStringLiteral("取消"));
    QCOMPARE(w.list->model()->count(), 0);
    // What is typed stays as typed and joins no list.
    kind->lineEdit()->selectAll();
    // "Off" is the beginning of the entry "Office软件", so a box that completed its text would show
    // more than was typed.
    QTest::keyClicks(kind->lineEdit(), "Off");
    QTest::keyClick(kind->lineEdit(), Qt::Key_Return);
    QCOMPARE(kind->currentText(), QStringLiteral("Off"));
    // An editable combo box by default adds its text to the entries on Return; the count of 7
    // shows that this one does not.
    QCOMPARE(kind->count(), 7);
}

void tst_FindWindow::findFillsTheList()
{
    FindWorld w;
    // An empty text finds every item.
    w.find(QString());
    QCOMPARE(listed(w.list), QStringList({"凸透镜.png", "电路.txt", "欧姆定律.txt", "光路图.png"}));
    w.row->ComKid()->setCurrentIndex(w.row->ComKid()->findText(QStringLiteral("图片")));
    // Text and kind both have to match: 路 is in 电路.txt and 光路图.png, but only the second is a
    // picture.
    w.find(QStringLiteral("路"));
    QCOMPARE(listed(w.list), QStringList{"光路图.png"});
    // Enter in the text box searches too.
    w.row->txtContent()->setText(QStringLiteral("透"));
    QTest::keyClick(w.row->txtContent(), Qt::Key_Return);
    QCOMPARE(listed(w.list), QStringList{"凸透镜.png"});
    w.find(QStringLiteral("不存在"));
    QCOMPARE(listed(w.list), QStringList());
    QCOMPARE(w.world.dialogs.shown.size(), 0); // no hits is no message
}

void tst_FindWindow::conditionTextChoosesTheSearch_data()
{
    QTest::addColumn<bool>("retype");
    QTest::addColumn<QString>("typed"); // into the condition box after choosing "用户名"
    QTest::addColumn<QStringList>("expected");
    const QStringList byFileName{"李老师的笔记.txt"};
    // By user name, the hits are the two items FindWorld adds as 李老师.
    QTest::newRow("chosen") << false << QString() << QStringList{"电路.txt", "光路图.png"};
    QTest::newRow("typed back") << true << QStringLiteral("文件名") << byFileName;
    QTest::newRow("emptied") << true << QString() << byFileName;
    // The beginning of an entry is not enough: "用户" is not "用户名", so the search goes by file name.
    QTest::newRow("anything else") << true << QStringLiteral("用户") << byFileName;
}

void tst_FindWindow::conditionTextChoosesTheSearch()
{
    QFETCH(bool, retype);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    FindWorld w;
    // This item tells the two searches apart: its name contains 李老师 but its user is 王老师, so
    // neither search finds what the other does.
    w.add("李老师的笔记.txt", Schema::KindText, "王老师");
    QComboBox* condition = w.row->ComCondition();
    condition->setCurrentIndex(0);
    QCOMPARE(condition->currentText(), QStringLiteral("用户名"));
    QCOMPARE(condition->findText(QStringLiteral("文件名")), -1); // only ever typed
    if (retype) {
        typeInto(condition, typed);
        // Makes sure that nothing completed "用户" to "用户名", which would turn the row into a search
        // by user.
        QCOMPARE(condition->currentText(), typed);
    }
    w.find(QStringLiteral("李老师"));
    QCOMPARE(listed(w.list), expected);
}

void tst_FindWindow::deleteRerunsTheFindWithTheFieldsAsTheyAreNow()
{
    FindWorld w;
    w.window->showAndRaise();
    w.find(QStringLiteral("txt"));
    QCOMPARE(listed(w.list), QStringList({"电路.txt", "欧姆定律.txt"}));
    // The fields change after the search; the refresh reads them as they are now.
    w.row->txtContent()->setText(QStringLiteral("路"));

    // A click that selects a row opens the item commands.
    QMenu* menu = w.window->commands()->menu();
    // visualRect() is in the viewport's coordinates, so the click below goes to the viewport and
    // not to the list itself.
    const QRect first = w.list->visualRect(w.list->model()->index(0, 0));
    QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(w.list->selectedText(), QStringLiteral("电路.txt"));
    QTRY_VERIFY(menu->isVisible());
    QAction* del = menu->findChild<QAction*>(QStringLiteral("mnuDel"));
    QVERIFY(del && del->isEnabled());
    menu->hide();
    // Both answers are laid ready in the order of the questions, because trigger() returns only
    // after the dialogs have been dealt with.
    w.world.dialogs.answer(Msg::Yes); // "您确定要删除电路.txt?"
    w.world.dialogs.answer(Msg::OK);  // "删除成功!"
    del->trigger();
    QCOMPARE(w.world.dialogs.unexpected, 0);
    QVERIFY(w.world.dialogs.prompts().contains(QStringLiteral("删除成功!")));
    // With 电路.txt gone, 路 matches only this picture. A rerun with the earlier "txt" would have
    // listed 欧姆定律.txt instead.
    QCOMPARE(listed(w.list), QStringList{"光路图.png"});
}

void tst_FindWindow::oneFindWindowAtATime()
{
    FindWorld w;
    QCOMPARE(FindWindow::instance(), w.window.data());
    w.window->showAndRaise();
    QVERIFY(w.window->isVisible());
    const QRect screen = w.window->screen()->geometry();
    // The distance is the sum of both offsets, so 2 leaves one pixel of rounding on each axis.
    QVERIFY((w.window->frameGeometry().center() - screen.center()).manhattanLength() <= 2);
    w.find(QStringLiteral("路"));
    FindWindow::instance()->showAndRaise();
    QCOMPARE(FindWindow::instance(), w.window.data());
    QCOMPARE(w.row->txtContent()->text(), QStringLiteral("路")); // brought forward as it was
    QCOMPARE(w.list->model()->count(), 2);

    QTest::mouseClick(w.row->cmdCancel(), Qt::LeftButton);
    QVERIFY(!w.window->isVisible());
    QTRY_VERIFY(w.window.isNull()); // closing discards it
    // Held in the same pointer so that the destructor deletes this window too. The checks below go
    // through it, as w.row and w.list belonged to the old one.
    w.window = FindWindow::instance();
    QVERIFY(w.window);
    QCOMPARE(w.window->searchRow()->txtContent()->text(), QString());
    QCOMPARE(w.window->searchRow()->ComCondition()->currentText(), QStringLiteral("文件名"));
    QCOMPARE(w.window->lvw()->model()->count(), 0);
}

void tst_FindWindow::resizeKeepsTheListsPlace_data()
{
    QTest::addColumn<QSize>("window"); // inner size, pixels
    QTest::addColumn<QRect>("list");
    // 120, 360 twips is 8, 24 px; 100 and 400 twips are 7 and 27 px.
    QTest::newRow("design size") << QSize(681, 395) << QRect(8, 24, 674, 368);
    // The width is 1600 - 7 = 1593 and the height 1000 - 27 = 973.
    QTest::newRow("large") << QSize(1600, 1000) << QRect(8, 24, 1593, 973);
    // 5 - 7 and 10 - 27 are negative, so both measures stop at zero while the corner keeps its
    // place.
    QTest::newRow("smaller than the list's place") << QSize(5, 10) << QRect(8, 24, 0, 0);
}

void tst_FindWindow::resizeKeepsTheListsPlace()
{
    QFETCH(QSize, window);
    QFETCH(QRect, list);
    FindWorld w;
    w.window->showAndRaise();
    w.window->resize(window);
    QCOMPARE(w.window->size(), window);
    QCOMPARE(w.list->geometry(), list);
    // The columns fill a list wider than their design, the file name keeping its width.
    QCoreApplication::processEvents();
    const QString misfit = ColumnsMisfit(w.list);
    QVERIFY2(misfit.isEmpty(), qPrintable(misfit));
    w.window->showMinimized();
    w.window->showAndRaise();
}

void tst_FindWindow::boxesAndListShowTheSansChineseFace()
{
    if (ChineseSansFamily().isEmpty()) {
        QSKIP("no Chinese sans-serif face installed");
    }
    FindWorld w;
    w.window->showAndRaise();
    w.find(QString());
    const QWidget* boxes[] = {w.row->txtContent(), w.row->ComCondition(), w.row->ComKid(),
                              w.row->cmdFind(), w.list};
    for (const QWidget* box : boxes) {
        // QFontInfo tells which face is really used; the font alone would only repeat the family
        // asked for.
        QCOMPARE(QFontInfo(box->font()).family(), ChineseSansFamily());
    }
}

void tst_FindWindow::findsByContentWithTheHitLineAsToolTip()
{
    FindWorld w;
    w.add("笔记.txt", Schema::KindText, "王老师",
          QStringLiteral("第一节\n串联电路中电流处处相等,并联电路干路电流等于各支路电流之和。")
              .toUtf8());
    w.add("讲义.html", Schema::KindText, "李老师",
          QStringLiteral("<p>电流表要<b>串联</b>在电路中</p>").toUtf8());
    const std::atomic_bool stop{false};
    // The stop flag stays false, so nothing cuts the run short, and the finds start only after it
    // has returned without an error.
    QVERIFY(ContentCatchUp::run(CurrentDb().conn(), CurrentDb().dialect(),
                                Shared().AttachmentFolder, stop)
                .error.isEmpty());
    QComboBox* condition = w.row->ComCondition();
    condition->setCurrentIndex(condition->findText(QStringLiteral("内容")));
    w.find(QStringLiteral("处处相等"));
    QCOMPARE(listed(w.list), QStringList{"笔记.txt"});
    const QString tip =
        w.list->model()->data(w.list->model()->index(0, 2), Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(QStringLiteral("串联电路中电流处处相等")), qPrintable(tip));
    // The hit line stands alone: the line 第一节 above it is not joined on, and the tip stays within
    // 80 characters.
    QVERIFY2(!tip.contains(u'\n') && tip.size() <= 80, qPrintable(tip));
    w.find(QStringLiteral("串联"));
    QCOMPARE(listed(w.list), QStringList({"笔记.txt", "讲义.html"}));
    // The file name is not the text: by file name the same word finds nothing.
    typeInto(condition, QStringLiteral("文件名"));
    w.find(QStringLiteral("串联"));
    QCOMPARE(listed(w.list), QStringList());
    // The list is empty now, so index (0, 0) names no row and no tip of the earlier hits may be
    // left.
    QCOMPARE(w.list->model()->data(w.list->model()->index(0, 0), Qt::ToolTipRole), QVariant());
}

void tst_FindWindow::previewShowsTheSelectedHitWithItsLine()
{
    QPointer<FindWindow> first;
    {
        FindWorld w;
        // Points the user's cache folder into the test's own world, so that the test does not
        // write to the real one.
        qputenv("XDG_CACHE_HOME", w.world.path(QStringLiteral("cache")).toUtf8());
        w.add("笔记.txt", Schema::KindText, "王老师",
              QStringLiteral("第一节 电流\n串联电路中电流处处相等。").toUtf8());
        const std::atomic_bool stop{false};
        QVERIFY(ContentCatchUp::run(CurrentDb().conn(), CurrentDb().dialect(),
                                    Shared().AttachmentFolder, stop)
                    .error.isEmpty());
        w.window->showAndRaise();
        QVERIFY(QTest::qWaitForWindowActive(w.window)); // the shortcut works in the active window
        PreviewPane* pane = w.window->preview();
        QVERIFY(!pane->isVisible()); // off until asked for
        // Taken before the pane opens, as the measure of the place that list and pane then share.
        const QRect whole = w.list->geometry();
        QTest::keySequence(w.window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
        QTRY_VERIFY(pane->isVisible()); // the button is pressed for a moment
        // The pane takes the right of the list's place, beside the list.
        QCOMPARE(w.list->geometry().left(), whole.left());
        QVERIFY(w.list->geometry().right() < pane->geometry().left());
        QVERIFY(pane->geometry().right() <= whole.right());

        QComboBox* condition = w.row->ComCondition();
        condition->setCurrentIndex(condition->findText(QStringLiteral("内容")));
        w.find(QStringLiteral("处处相等"));
        QCOMPARE(listed(w.list), QStringList{"笔记.txt"});
        // The spy has to be in place before the row is selected, or a signal sent at once would be
        // missed.
        QSignalSpy shown(pane, &PreviewPane::shown);
        w.list->setCurrentIndex(w.list->model()->index(0, 0));
        // wait() looks only for a further signal, so one that has already come is counted first.
        QVERIFY(shown.count() > 0 || shown.wait(10000));
        QCOMPARE(pane->shownFile(), w.list->model()->key(0));
        QCOMPARE(pane->shownKind(), ItemPreview::Kind::Text);
        QVERIFY2(pane->shownText().startsWith(QStringLiteral("第一节 电流")),
                 qPrintable(pane->shownText()));
        QVERIFY2(pane->shownHitLine().contains(QStringLiteral("串联电路中电流处处相等")),
                 qPrintable(pane->shownHitLine()));
        first = w.window;
        w.window->close();
        QTRY_VERIFY(!first); // closing deletes it: the next find window is new

        // A new find window remembers that the pane was shown.
        QPointer<FindWindow> again = FindWindow::instance();
        QVERIFY(again->preview()->isOn());
        QTest::mouseClick(again->preview()->toggle(), Qt::LeftButton);
        QVERIFY(!again->preview()->isOn());
        delete again.data();
        QVERIFY(!FindWindow::instance()->preview()->isOn());
        // Gives the same window as the line above, now held so that the destructor deletes it.
        w.window = FindWindow::instance();
    }
}

QTEST_MAIN(tst_FindWindow)
#include "tst_findwindow.moc"
