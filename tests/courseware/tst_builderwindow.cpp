/*
 * Runs the courseware and exercise builder windows over a small imported library and checks what
 * they list, build, preview and offer as commands. Each test makes a Builder, which prepares the
 * test world, imports the files and opens the window; the test then drives the real widgets and
 * reads back rows, ticks, prompts and the files in the build folder. Answers to prompts have to be
 * queued before the click that leads to them, because the question is asked while that click is
 * still being handled. Builder windows are deleted some time after they close, so they are held in
 * a QPointer and waited for until it is null.
 */
#include "courseware/BuildOperation.h"
#include "courseware/BuilderWindow.h"
#include "courseware/PlayerWindow.h"
#include "library/ImportFile.h"
#include "library/ItemPopupMenu.h"
#include "library/PreviewPane.h"
#include "library/ResultListView.h"
#include "library/SearchRow.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>

using Kind = BuilderWindow::Kind;
// Lets the kind travel through the QVariant behind test columns and QFETCH. The macro has to stand
// at global scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(BuilderWindow::Kind)

namespace {

// The build folder's name begins with this user name, so it is part of the expected paths as well
// as the current user.
const QString kUser = QStringLiteral("王老师");

// Finds a player window that the builder opened by itself and to which the test holds no pointer.
// Gives null when there is none, which the callers use to prove that no player opened.
QWidget* topLevelNamed(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name) {
            return w;
        }
    }
    return nullptr;
}

// Exposes how the list lays out a row, to find the check box in it.
struct ItemLayout : QStyledItemDelegate
{
    using QStyledItemDelegate::initStyleOption;
};

// A teacher over a library of a few items, and a builder of one kind, which never outlives
// the test.
struct Builder
{
    // The order matters: items are imported first, the teacher becomes the current user next, and
    // the window opens last, so the window starts with a full library and the right user.
    explicit Builder(Kind kind)
    {
        world.makeLibrary();
        Shared().CurrentUserLevel = QStringLiteral("1");
        // The searches below rely on this mix: two names contain 路, two end in .txt, and two
        // items, 电路.txt and 光路图.png, carry the title 习题 that makes them exercises.
        add("凸透镜.png", Schema::KindImage, "导入图片", "one", "lens");
        add("电路.txt", Schema::KindText, "习题", "one", "circuit");
        add("欧姆定律.txt", Schema::KindText, "导入文本", "one", "ohm");
        add("光路图.png", Schema::KindImage, "习题", "two", "light");
        Shared().CurrentUserName = kUser;
        // The window writes the finished build's folder into lastBuildFolder, and the string is
        // empty again once a player has taken the folder over.
        window = BuilderWindow::showBuilder(kind, lastBuildFolder);
        row = window->searchRow();
        list = window->lvw();
    }
    // Players go first, then the builder, and all of this before the members are destroyed, since
    // the window works with lastBuildFolder and the world. Deleting null is harmless, so windows
    // that never opened or have already closed need no test.
    ~Builder()
    {
        for (const char* name : {"frmDemo", "习题"}) {
            delete topLevelNamed(QString::fromUtf8(name));
        }
        delete window.data();
    }

    // Writes a source file and imports it under the given user, then puts the former current user
    // back. The items therefore belong to someone other than the teacher who builds from them.
    void add(const char* name, int kind, const char* title, const char* folder,
             const QByteArray& contents, const char* user = "李老师")
    {
        // Moves the clock on by a second so that no two imports happen at the same time, which
        // keeps the import order definite.
        world.platform.clock = world.platform.clock.addSecs(1);
        const QString builder = Shared().CurrentUserName;
        Shared().CurrentUserName = QString::fromUtf8(user);
        // The folder is part of the source path, so two files of the same name can be imported
        // from "one" and "two".
        const QString path = world.writeFile(QStringLiteral("source/") + QString::fromUtf8(folder) +
                                                 u'/' + QString::fromUtf8(name),
                                             contents);
        QCOMPARE(ImportFileEx(CurrentLibrary(), path, kind, QString::fromUtf8(title),
                              AskUserAboutDuplicate)
                     .result,
                 ImportOutcome::Recorded);
        Shared().CurrentUserName = builder;
    }
    // Searches as a user does, through the text box and the button. An empty text does not narrow
    // the list.
    void find(const QString& text = QString())
    {
        row->txtContent()->setText(text);
        QTest::mouseClick(row->cmdFind(), Qt::LeftButton);
    }
    // The file names in the model's present order, so a sort by the header shows up here too.
    QStringList listed() const
    {
        QStringList out;
        for (int r = 0; r < list->model()->count(); ++r) {
            out << list->model()->row(r).fileName;
        }
        return out;
    }
    // Gives -1 for a file that is not listed and the first row when several share the name.
    int rowOf(const QString& fileName) const { return int(listed().indexOf(fileName)); }
    // Ticks through the model instead of the mouse, for tests that are not about the check box
    // itself. A name that is not listed fails the test.
    void tick(const QString& fileName)
    {
        const int r = rowOf(fileName);
        QVERIFY(r >= 0);
        QVERIFY(
            list->model()->setData(list->model()->index(r, 0), Qt::Checked, Qt::CheckStateRole));
    }
    // Covers the first column, where the check box is drawn, and not the whole row.
    QRect rowRect(int r) const { return list->visualRect(list->model()->index(r, 0)); }
    // The check box in front of a row, where the list draws it.
    QPoint checkBoxOf(int r) const
    {
        // Rebuilds the option with which the list draws the row and asks the style where the check
        // indicator lies. A fixed offset would miss the box under another style or font.
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = rowRect(r);
        // Item views fall back to the style's small icon size when no icon size is set, so the
        // same fallback is used here.
        option.decorationSize = list->iconSize().isValid()
                                    ? list->iconSize()
                                    : QSize(list->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                            list->style()->pixelMetric(QStyle::PM_SmallIconSize));
        option.showDecorationSelected = true;
        // Fills in the row's data, including the fact that it has a check state; without that the
        // style leaves no room for an indicator.
        ItemLayout().initStyleOption(&option, list->model()->index(r, 0));
        option.widget = list;
        return list->style()
            ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list)
            .center();
    }
    // Where a build of this window's kind is expected on the test desktop. The kind picks the
    // ending of the folder's name.
    QString folder(int suffix = 0) const
    {
        return BuildFolderCandidate(world.platform.desktop, kUser,
                                    window->kind() == Kind::Courseware ? kCoursewareFolderText
                                                                       : kExercisesFolderText,
                                    suffix);
    }
    // Describes the build folder as "name=contents", for example "电路.txt=circuit", in name order.
    // Hidden files are listed too, so a leftover of the copying would fail the comparison. A
    // folder that does not exist gives an empty list.
    QStringList built(int suffix = 0) const
    {
        QStringList out;
        const QDir dir(folder(suffix));
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            QFile f(dir.filePath(name));
            out << name + u'=' + QString::fromUtf8(f.open(QIODevice::ReadOnly) ? f.readAll() : "");
        }
        return out;
    }
    // A window without the command menu counts as not showing it.
    bool popupShown() const
    {
        QMenu* menu = window->findChild<QMenu*>(QStringLiteral("mnuBar"));
        return menu && menu->isVisible();
    }

    TestWorld world;
    QString lastBuildFolder;
    // Becomes null when the window deletes itself, which the tests wait for and which keeps the
    // destructor from deleting it twice.
    QPointer<BuilderWindow> window;
    SearchRow* row = nullptr;
    ResultListView* list = nullptr;
};

// The full text of the question after a build, with the folder written in the platform's own
// separators.
QString successPrompt(const QString& folder)
{
    return QStringLiteral("构造成功,积件文件夹保存在") + QDir::toNativeSeparators(folder) +
           QStringLiteral("\r\n\r\n是否现在查看演示?");
}

} // namespace

class tst_BuilderWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowLooksAsDesigned_data();
    void windowLooksAsDesigned();
    void oneWindowOfEachKind();
    void ticksAreTheSelectionInTheListsOrder_data();
    void ticksAreTheSelectionInTheListsOrder();
    void newSearchClearsTheTicks();
    void answerDecidesWhetherThePlayerOpens_data();
    void answerDecidesWhetherThePlayerOpens();
    void buildCanBeStopped_data();
    void buildCanBeStopped();
    void onlyTheRightButtonOpensTheCommands();
    void deleteRunsTheSearchAgain();
    void exerciseBuilderListsOnlyExercises_data();
    void exerciseBuilderListsOnlyExercises();
    void exerciseBuilderHasNoCommands();
    void previewShowsTheSelectedRow_data();
    void previewShowsTheSelectedRow();
};

void tst_BuilderWindow::windowLooksAsDesigned_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("build");
    QTest::addColumn<QSize>("size");
    QTest::newRow("courseware") << Kind::Courseware << "frmBuild"
                                << " 新建课件"
                                << "生成课件" << QSize(681, 395);
    // A pixel is 15 twips here: 12060 / 15 = 804 and 7335 / 15 = 489.
    QTest::newRow("exercises") << Kind::Exercises << "能力测验2"
                               << "能力测验2"
                               << "生成习题" << QSize(804, 489); // 12060 x 7335 twips
}

void tst_BuilderWindow::windowLooksAsDesigned()
{
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, build);
    QFETCH(QSize, size);
    Builder b(kind);
    QCOMPARE(b.window->objectName(), name);
    QCOMPARE(b.window->windowTitle(), caption);
    QVERIFY(b.window->isWindow() && !b.window->parentWidget());
    QVERIFY(b.window->isVisible());
    QCOMPARE(b.window->size(), size);
    // 7320, 8280 and 9240 twips along the top, in this order for the Tab key.
    QCOMPARE(b.row->cmdFind()->text(), QStringLiteral("查找"));
    QCOMPARE(b.window->cmdBuild()->text(), build);
    QCOMPARE(b.row->cmdCancel()->text(), QStringLiteral("取消"));
    // At 15 twips to a pixel the left edges are 7320 / 15 = 488, 8280 / 15 = 552 and 9240 / 15 =
    // 616. With a width of 60 this leaves 4 pixels between the buttons.
    QCOMPARE(b.row->cmdFind()->geometry(), QRect(488, 0, 60, 20));
    QCOMPARE(b.window->cmdBuild()->geometry(), QRect(552, 0, 60, 20));
    QCOMPARE(b.row->cmdCancel()->geometry(), QRect(616, 0, 60, 20));
    // The build button comes from the window and its two neighbours from the search row, so the
    // Tab order has to be checked across both.
    QCOMPARE(b.row->cmdFind()->nextInFocusChain(), b.window->cmdBuild());
    QCOMPARE(b.window->cmdBuild()->nextInFocusChain(), b.row->cmdCancel());
    // The cancel button ends at 616 + 60 = 676; a narrower row would cut it off.
    QVERIFY(b.row->width() >= 676);
    QCOMPARE(b.list->pos(), QPoint(8, 24));
    QVERIFY(b.list->model()->isCheckable());
    QCOMPARE(b.window->commands() != nullptr, kind == Kind::Courseware);
    if (kind == Kind::Courseware) {
        const QRect screen = b.window->screen()->geometry();
        // Halving odd widths and heights rounds the centres, so a difference of two pixels in all
        // is accepted.
        QVERIFY((b.window->frameGeometry().center() - screen.center()).manhattanLength() <= 2);
    }
    QTest::mouseClick(b.row->cmdCancel(), Qt::LeftButton);
    QTRY_VERIFY(b.window.isNull()); // unloaded
}

void tst_BuilderWindow::oneWindowOfEachKind()
{
    Builder b(Kind::Courseware);
    // Finds 电路.txt and 光路图.png; the two rows later show whether the window was kept or made anew.
    b.find(QStringLiteral("路"));
    QCOMPARE(BuilderWindow::showBuilder(Kind::Courseware, b.lastBuildFolder), b.window.data());
    QCOMPARE(b.listed().size(), 2); // brought forward as it was
    QPointer<BuilderWindow> exercises =
        BuilderWindow::showBuilder(Kind::Exercises, b.lastBuildFolder);
    // The other kind gets a window of its own and leaves the first one open.
    QVERIFY(exercises && exercises != b.window);
    QCOMPARE(exercises->kind(), Kind::Exercises);
    QCOMPARE(BuilderWindow::showBuilder(Kind::Exercises, b.lastBuildFolder), exercises.data());
    exercises->close();
    // The closed window has to be gone before the next call, or a window returned then would not
    // prove that a new one was made.
    QTRY_VERIFY(exercises.isNull());
    exercises = BuilderWindow::showBuilder(Kind::Exercises, b.lastBuildFolder);
    QVERIFY(exercises);
    QCOMPARE(exercises->lvw()->model()->count(), 0); // a new one starts afresh
    // Builder cleans up its own window but knows nothing of this second one.
    delete exercises.data();
}

void tst_BuilderWindow::ticksAreTheSelectionInTheListsOrder_data()
{
    QTest::addColumn<int>("headerClicks"); // on "调用时的文件夹"
    QTest::addColumn<QString>("expected"); // the contents of "同名.txt" in the folder
    // The import order lists "one" before "two"; a first header click sorts descending.
    QTest::newRow("query order") << 0 << "from two";
    // Both ticked files are copied to the same name, so the later copy remains. In query order
    // "one" is copied before "two" and "from two" is left; sorted descending, "two" comes first
    // and "from one" is left.
    QTest::newRow("sorted by folder, descending") << 1 << "from one";
}

void tst_BuilderWindow::ticksAreTheSelectionInTheListsOrder()
{
    QFETCH(int, headerClicks);
    QFETCH(QString, expected);
    Builder b(Kind::Courseware);
    b.add("同名.txt", Schema::KindText, "导入文本", "one", "from one");
    b.add("同名.txt", Schema::KindText, "导入文本", "two", "from two");
    b.find(QStringLiteral("txt"));
    for (int i = 0; i < headerClicks; ++i) {
        const QHeaderView* header = b.list->header();
        // Clicks five pixels inside the left edge of the second column's header, at half its
        // height.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    }
    // Two rows have this name and tick() would find the first alone, so the rows are gone through
    // one by one.
    for (int r = 0; r < b.list->model()->count(); ++r) {
        if (b.list->model()->row(r).fileName == QStringLiteral("同名.txt")) {
            QVERIFY(b.list->model()->setData(b.list->model()->index(r, 0), Qt::Checked,
                                             Qt::CheckStateRole));
        }
    }
    // One row ticked by its check box; the selected row is not ticked and is not built.
    QTest::mouseClick(b.list->viewport(), Qt::LeftButton, {},
                      b.checkBoxOf(b.rowOf(QStringLiteral("电路.txt"))));
    b.list->setCurrentIndex(b.list->model()->index(b.rowOf(QStringLiteral("欧姆定律.txt")), 0));
    // Two rows of the same name and the one ticked by mouse; the row made current adds nothing.
    QCOMPARE(b.list->model()->checkedKeys().size(), 3);

    // Declines the demonstration, so no player opens and lastBuildFolder keeps its value for the
    // check below.
    b.world.dialogs.answer(Msg::No);
    QTest::mouseClick(b.window->cmdBuild(), Qt::LeftButton);
    // Three ticks give two files, because two of them share a name.
    QCOMPARE(b.built(), QStringList({"同名.txt=" + expected, "电路.txt=circuit"}));
    QCOMPARE(b.world.dialogs.prompts(), QStringList{successPrompt(b.folder())});
    QCOMPARE(b.lastBuildFolder, b.folder());
    // The window stays, with its rows and ticks.
    QVERIFY(b.window->isVisible());
    QCOMPARE(b.list->model()->checkedKeys().size(), 3);
}

void tst_BuilderWindow::newSearchClearsTheTicks()
{
    Builder b(Kind::Courseware);
    b.find();
    b.tick(QStringLiteral("电路.txt"));
    // The same search lists 电路.txt again, so its tick is gone because of the new search and not
    // because the row vanished.
    b.find();
    QCOMPARE(b.list->model()->checkedKeys(), QStringList());
    // Without ticks the build is refused before a folder is created.
    QTest::mouseClick(b.window->cmdBuild(), Qt::LeftButton);
    QCOMPARE(b.world.dialogs.prompts(), QStringList{"构造失败,没有选择文件无法构造!"});
    QVERIFY(!QFileInfo::exists(b.folder()));
}

void tst_BuilderWindow::answerDecidesWhetherThePlayerOpens_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("answer");
    QTest::newRow("courseware, yes") << Kind::Courseware << int(Msg::Yes);
    QTest::newRow("courseware, no") << Kind::Courseware << int(Msg::No);
    QTest::newRow("exercises, yes") << Kind::Exercises << int(Msg::Yes);
    QTest::newRow("exercises, no") << Kind::Exercises << int(Msg::No);
}

void tst_BuilderWindow::answerDecidesWhetherThePlayerOpens()
{
    QFETCH(Kind, kind);
    QFETCH(int, answer);
    Builder b(kind);
    b.find();
    b.tick(QStringLiteral("光路图.png"));
    // The exercise viewer is modal: whatever shows it is closed again from within its wait.
    QString viewerFolder;
    // Closes the exercise viewer from inside the click on the build button, which does not return
    // while that modal window is open. The folder is read before closing, as the viewer cannot be
    // asked afterwards.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* viewer = qobject_cast<PlayerWindow*>(topLevelNamed(QStringLiteral("习题")))) {
            viewerFolder = viewer->shownFolder();
            viewer->close();
        }
    });
    // An interval of zero fires whenever an event loop has nothing else to do, the viewer's own
    // loop included.
    closer.start(0);
    b.world.dialogs.answer(answer);
    QTest::mouseClick(b.window->cmdBuild(), Qt::LeftButton);
    closer.stop();
    QCOMPARE(b.built(), QStringList{"光路图.png=light"});
    QCOMPARE(b.world.dialogs.prompts(), QStringList{successPrompt(b.folder())});

    // The courseware player is not closed by the timer, so it is still there to be found after the
    // click.
    auto* demo = qobject_cast<PlayerWindow*>(topLevelNamed(QStringLiteral("frmDemo")));
    if (answer == Msg::No) {
        QVERIFY(!demo);
        QCOMPARE(viewerFolder, QString());
        QCOMPARE(b.lastBuildFolder, b.folder()); // left for a player opened later
    } else {
        // The player took the folder over.
        QCOMPARE(b.lastBuildFolder, QString());
        if (kind == Kind::Courseware) {
            QVERIFY(demo);
            QCOMPARE(demo->shownFolder(), b.folder());
        } else {
            QVERIFY(!demo);
            // The timer may reach the viewer before it shows a folder, so an empty one is
            // accepted; a folder that was seen has to be the one just built.
            QVERIFY(viewerFolder.isEmpty() || viewerFolder == b.folder());
        }
    }
    QVERIFY(b.window->isVisible());
}

void tst_BuilderWindow::buildCanBeStopped_data()
{
    QTest::addColumn<bool>("byClosing"); // the window closed instead of the stop button
    QTest::newRow("stop button") << false;
    QTest::newRow("window closed") << true;
}

void tst_BuilderWindow::buildCanBeStopped()
{
    QFETCH(bool, byClosing);
    Builder b(Kind::Courseware);
    b.find();
    // All four items are ticked, so a build that ignored the stop would leave four files.
    for (const QString& name : b.listed()) {
        b.tick(name);
    }
    // Both texts stay empty if the build shows no progress box with a button, and the comparisons
    // below then fail.
    QString button;
    QString label;
    // Runs from within the build, at its first look at the user's input.
    QTimer::singleShot(0, b.window, [&] {
        auto* progress = b.window->findChild<QProgressDialog*>();
        auto* stop = progress ? progress->findChild<QPushButton*>() : nullptr;
        if (stop) {
            button = stop->text();
            label = progress->labelText();
            if (byClosing) {
                // Closing in the middle of a build has to act as a stop; the window may not go
                // while the build is still running in it.
                b.window->close();
            } else {
                stop->click();
            }
        }
    });
    // A stopped build also ends with a prompt, and its answer has to be waiting before the click.
    b.world.dialogs.answer(Msg::No);
    QTest::mouseClick(b.window->cmdBuild(), Qt::LeftButton);
    QCOMPARE(button, QStringLiteral("停止"));
    QCOMPARE(label, QStringLiteral("正在复制第 1 个,共 4 个文件:凸透镜.png"));
    // The file being copied when the stop came is complete, and the other three were never begun.
    QCOMPARE(b.built(), QStringList{"凸透镜.png=lens"});
    QVERIFY(
        b.world.dialogs.last().prompt.startsWith(QStringLiteral("构造已停止,已复制的文件保存在")));
    if (byClosing) {
        QTRY_VERIFY(b.window.isNull()); // closed once the build was over
    } else {
        QVERIFY(b.window->isVisible());
        // The controls have to be usable again after a stop, or the window would be open but of no
        // use.
        QVERIFY(b.window->cmdBuild()->isEnabled() && b.list->isEnabled());
    }
}

void tst_BuilderWindow::onlyTheRightButtonOpensTheCommands()
{
    Builder b(Kind::Courseware);
    QVERIFY(QTest::qWaitForWindowExposed(b.window));
    // With no rows the middle of the list is empty space, so the click hits no item.
    const QPoint somewhere = b.list->viewport()->rect().center();
    QTest::mouseClick(b.list->viewport(), Qt::RightButton, {}, somewhere);
    QVERIFY(!b.popupShown()); // an empty list

    b.find();
    const QPoint first = b.rowRect(0).center();
    // The left click selects the row and must not open the menu; the right click at the same point
    // then does.
    QTest::mouseClick(b.list->viewport(), Qt::LeftButton, {}, first);
    QCOMPARE(b.list->selectedText(), QStringLiteral("凸透镜.png"));
    QVERIFY(!b.popupShown());

    QTest::mouseClick(b.list->viewport(), Qt::RightButton, {}, first);
    // The menu may open through the event loop after the click, hence the repeated check.
    QTRY_VERIFY(b.popupShown());
    QMenu* menu = b.window->commands()->menu();
    QStringList captions;
    for (QAction* a : menu->actions()) {
        captions << a->text();
    }
    QCOMPARE(captions, QStringList({"打开", "另存为", "删除"}));
    // An open popup would go on taking the mouse and keyboard input.
    menu->hide();
}

void tst_BuilderWindow::deleteRunsTheSearchAgain()
{
    Builder b(Kind::Courseware);
    b.find(QStringLiteral("txt"));
    QCOMPARE(b.listed(), QStringList({"电路.txt", "欧姆定律.txt"}));
    // Only the text is changed and no search is run, so the list still shows the .txt files until
    // the deletion refreshes it.
    b.row->txtContent()->setText(QStringLiteral("路")); // the refresh reads the fields as now
    QTest::mouseClick(b.list->viewport(), Qt::RightButton, {}, b.rowRect(0).center());
    QTRY_VERIFY(b.popupShown());
    b.window->commands()->menu()->hide();
    b.world.dialogs.answer(Msg::Yes); // "您确定要删除电路.txt?"
    // The right click chose row 0, 电路.txt; the action is triggered directly, with the menu already
    // hidden.
    b.window->commands()->menu()->findChild<QAction*>(QStringLiteral("mnuDel"))->trigger();
    QCOMPARE(b.world.dialogs.unexpected, 0);
    QCOMPARE(b.world.dialogs.last().prompt, QStringLiteral("删除成功!"));
    // Two names held 路 and 电路.txt has just been deleted, which leaves one. A refresh with the old
    // text would list 欧姆定律.txt instead.
    QCOMPARE(b.listed(), QStringList{"光路图.png"});
}

void tst_BuilderWindow::exerciseBuilderListsOnlyExercises_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kindText");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("every exercise") << "文件名"
                                    << ""
                                    << "全部" << QStringList({"电路.txt", "光路图.png"});
    QTest::newRow("by name") << "文件名"
                             << "txt"
                             << "全部" << QStringList{"电路.txt"};
    QTest::newRow("by kind") << "文件名"
                             << ""
                             << "图片" << QStringList{"光路图.png"};
    // Part of a name is enough, and it is matched against the user who imported the items, not the
    // one who builds.
    QTest::newRow("by user") << "用户名"
                             << "李"
                             << "全部" << QStringList({"电路.txt", "光路图.png"});
    // The picture is in the library, but its title is not 习题, so even a search for its exact name
    // must not bring it up here.
    QTest::newRow("not an exercise") << "文件名"
                                     << "凸透镜"
                                     << "全部" << QStringList();
}

void tst_BuilderWindow::exerciseBuilderListsOnlyExercises()
{
    QFETCH(QString, condition);
    QFETCH(QString, text);
    QFETCH(QString, kindText);
    QFETCH(QStringList, expected);
    Builder b(Kind::Exercises);
    // The condition and the kind are set before find(), which reads them together with the text.
    b.row->ComCondition()->setEditText(condition);
    b.row->ComKid()->setEditText(kindText);
    b.find(text);
    QCOMPARE(b.listed(), expected);
    QCOMPARE(b.list->model()->checkedKeys(), QStringList());
}

void tst_BuilderWindow::exerciseBuilderHasNoCommands()
{
    Builder b(Kind::Exercises);
    QVERIFY(QTest::qWaitForWindowExposed(b.window));
    b.find();
    // No menu may exist at all, which is stricter than checking that none is visible.
    QVERIFY(!b.window->findChild<QMenu*>());
    const QPoint first = b.rowRect(0).center();
    QTest::mouseClick(b.list->viewport(), Qt::RightButton, {}, first);
    QTest::mouseClick(b.list->viewport(), Qt::LeftButton, {}, first);
    QVERIFY(!QApplication::activePopupWidget());
    // The header sort and the check boxes work all the same.
    const QHeaderView* header = b.list->header();
    // The first click on a header sorts descending, which the mark in the caption below shows.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    QCOMPARE(b.list->model()->headerCaption(0), QStringLiteral("文件名▼"));
    QTest::mouseClick(b.list->viewport(), Qt::LeftButton, {}, b.checkBoxOf(1));
    QCOMPARE(b.list->model()->checkedKeys().size(), 1);
    // Which exercise lands in the second row depends on how the names are sorted, so the name is
    // read from the model and the expected contents follow from it.
    const QString ticked = b.list->model()->row(1).fileName;
    b.world.dialogs.answer(Msg::No);
    QTest::mouseClick(b.window->cmdBuild(), Qt::LeftButton);
    QCOMPARE(b.built(), QStringList{ticked + (ticked == "电路.txt" ? "=circuit" : "=light")});
    // Spells the folder out once, so that the helper's own way of forming the path is checked too.
    QCOMPARE(b.folder(), b.world.platform.desktop + u'/' + kUser + QStringLiteral("能力测验"));
}

void tst_BuilderWindow::previewShowsTheSelectedRow_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::newRow("courseware") << Kind::Courseware << "欧姆定律.txt"
                                << "ohm";
    QTest::newRow("exercises") << Kind::Exercises << "电路.txt"
                               << "circuit";
}

void tst_BuilderWindow::previewShowsTheSelectedRow()
{
    QFETCH(Kind, kind);
    QFETCH(QString, file);
    QFETCH(QString, text);
    Builder b(kind);
    // Sends whatever is kept in the XDG cache directory into the test's own folder, before the
    // preview is opened.
    qputenv("XDG_CACHE_HOME", b.world.path(QStringLiteral("cache")).toUtf8());
    b.find();
    const int row = b.listed().indexOf(file);
    QVERIFY2(row >= 0, qPrintable(b.listed().join(u',')));
    PreviewPane* pane = b.window->preview();
    // The list's place before the pane opens; list and pane together have to fit into it
    // afterwards.
    const QRect whole = b.list->geometry();
    QTest::mouseClick(pane->toggle(), Qt::LeftButton);
    QVERIFY(pane->isVisible());
    QVERIFY(b.list->geometry().width() < whole.width());
    QVERIFY(!b.list->geometry().intersects(pane->geometry()));
    QVERIFY(whole.contains(pane->geometry()));

    // The spy has to exist before the row is selected, or a signal sent at once would be missed.
    QSignalSpy shown(pane, &PreviewPane::shown);
    b.list->setCurrentIndex(b.list->model()->index(row, 0));
    // The count is looked at first because wait() notices only signals that come after it is
    // called; a preview already shown would otherwise run into the ten seconds.
    QVERIFY(shown.count() > 0 || shown.wait(10000));
    // The pane names its file by the model's key for the row, so this ties the preview to the
    // selected row and not merely to a file with the same text.
    QCOMPARE(pane->shownFile(), b.list->model()->key(row));
    QCOMPARE(pane->shownText(), text);
    // Ticks stay the user's: showing a row ticks nothing.
    QVERIFY(b.list->model()->checkedKeys().isEmpty());
}

QTEST_MAIN(tst_BuilderWindow)
#include "tst_builderwindow.moc"
