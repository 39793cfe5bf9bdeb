/*
 * Drives the browse window as a user does, over a library made for the test, and compares what its
 * folder list and result list then show. A test imports files or inserts rows, opens a window by
 * title and kind, clicks a folder entry and reads the rows back through the result list's model.
 * Folder entries are looked up by the key in their user role, the recorded folder path or "*" for
 * all folders, and not by their text. Names are sorted before they are compared, so a row order
 * that differs between database engines does not matter. The Library object has to outlive the
 * windows opened over it, which the tests get by declaring it first.
 */
#include "controls/ChineseFonts.h"
#include "library/BrowseWindow.h"
#include "library/ImportFile.h"
#include "library/ItemPopupMenu.h"
#include "library/PreviewPane.h"
#include "library/ResultListView.h"
#include "library/ThumbnailGrid.h"
#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"
#include "support/ResultListColumns.h"
#include "support/TestWorld.h"

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// A logged-in teacher over a fresh library.
struct Library
{
    // The library is made before the user is set and the database is asked for. The result of
    // CurrentDb() is dropped here, as the call is made just for its effect.
    Library()
    {
        world.makeLibrary();
        Shared().CurrentUserName = QStringLiteral("王老师");
        Shared().CurrentUserLevel = QStringLiteral("1");
        CurrentDb();
    }
    // Imports source/<folder>/<name>; returns the folder as recorded.
    QString import(const QString& folder, const QString& name, int kind, const QString& title)
    {
        // The file's content is its own name in UTF-8, so each imported file has bytes of its own
        // and none is empty.
        const QString path =
            world.writeFile(QStringLiteral("source/%1/%2").arg(folder, name), name.toUtf8());
        // QVERIFY cannot stand in a function that returns a value, so a failed import ends the
        // whole run through qFatal.
        if (!ImportFile(path, kind, title)) {
            qFatal("import of %s failed", qPrintable(path));
        }
        // Tests use this result as the key for clickFolder() and entry(), so it has to be spelt
        // just as the window keeps it.
        return ParentFolderOf(path);
    }
    // The caller owns the window. Declared after the Library in a test, it is destroyed first,
    // while the database is still there.
    std::unique_ptr<BrowseWindow> open(const QString& title, int kind)
    {
        auto window = std::make_unique<BrowseWindow>(title, kind);
        window->show();
        // Clicks are aimed at positions in the laid-out lists, so the window has to be on screen
        // first. A window that is not exposed in time gives a warning here and leaves the verdict
        // to the test's own checks.
        if (!QTest::qWaitForWindowExposed(window.get())) {
            qWarning("browse window not exposed");
        }
        return window;
    }

    // Holds the files, the library and the recorded dialogs. It goes away with the Library object.
    TestWorld world;
};

// Finds an entry by its key, since two folders can end in the same last part and so show the same
// text. Gives nullptr when no entry has the key.
QListWidgetItem* entry(const BrowseWindow& w, const QString& key)
{
    QListWidget* list = w.folderList();
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toString() == key) {
            return list->item(i);
        }
    }
    return nullptr;
}

// The folder entries after the all-folders entry, as "key=text", sorted (the engines order
// text differently).
QStringList folders(const BrowseWindow& w)
{
    QStringList out;
    QListWidget* list = w.folderList();
    // Entry 0 is the all-folders entry, so the walk starts at 1. A list with nothing imported
    // gives an empty result.
    for (int i = 1; i < list->count(); ++i) {
        out << list->item(i)->data(Qt::UserRole).toString() + u'=' + list->item(i)->text();
    }
    out.sort();
    return out;
}

// The file names in the result list, sorted.
QStringList listed(const BrowseWindow& w)
{
    // A file listed twice appears twice here, so a doubled row makes a comparison fail.
    QStringList out;
    const ResultListModel& m = *w.resultList()->model();
    for (int r = 0; r < m.count(); ++r) {
        out << m.row(r).fileName;
    }
    out.sort();
    return out;
}

// Clicks an entry of the folder list as the user does.
void clickFolder(BrowseWindow& w, const QString& key)
{
    // A failed QVERIFY returns from this helper alone. The test is marked as failed, but its next
    // lines still run.
    QListWidgetItem* item = entry(w, key);
    QVERIFY2(item, qPrintable(key));
    QListWidget* list = w.folderList();
    // An entry scrolled out of view has its rectangle outside the viewport, where the click would
    // miss it.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    QVERIFY(item->isSelected());
}

// Puts the root before each "name=text" pair and sorts as folders() does: with the root /x/source,
// "力学=力学" becomes "/x/source/力学=力学". Each name has to hold an equals sign.
QStringList entriesIn(const QString& root, const QStringList& names)
{
    QStringList out;
    for (const QString& n : names) {
        const qsizetype eq = n.indexOf(u'=');
        out << root + u'/' + n.left(eq) + n.mid(eq);
    }
    out.sort();
    return out;
}

} // namespace

// Each test makes a library of its own, so no test depends on rows that another one left. The font
// set in initTestCase() is what they share.
class tst_BrowseWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void opensAsATopLevelWindowAtItsDesignSize();
    void layoutFollowsTheSize_data();
    void layoutFollowsTheSize();
    void modesListTheirFoldersAndItems_data();
    void modesListTheirFoldersAndItems();
    void folderTextIsTheLastPart_data();
    void folderTextIsTheLastPart();
    void folderEntryListsExactlyItsFolder_data();
    void folderEntryListsExactlyItsFolder();
    void clickWithNoEntrySelectedChangesNothing();
    void arrowKeysWalkThroughTheFolders();
    void twoWindowsKeepTheirOwnTitlesAndKinds();
    void deleteListsTheChosenFolderAgain();
    void listsShowTheSansChineseFace();
    void gridShowsTheFoldersPictures();
};

// Runs before the other slots, so the font is in place before the first window is made.
// listsShowTheSansChineseFace() relies on it.
void tst_BrowseWindow::initTestCase()
{
    UseChineseFonts(); // as the program does at start
}

void tst_BrowseWindow::opensAsATopLevelWindowAtItsDesignSize()
{
    Library lib;
    // Uses the static open(), whose window no test object owns. The QPointer turns null when the
    // window is deleted, which the last check waits for.
    QPointer<BrowseWindow> w = BrowseWindow::open(QStringLiteral("浏览文本"), 2);
    QVERIFY(w->isVisible());
    QVERIFY(w->isWindow());
    QVERIFY(!w->parentWidget());
    QCOMPARE(w->size(), QSize(722, 459));
    const QRect screen = w->screen()->geometry();
    // One pixel of difference is allowed because the centre of an even width or height falls
    // between two pixels and is rounded.
    QVERIFY(qAbs(w->frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(w->frameGeometry().center().y() - screen.center().y()) <= 1);
    auto* lbl = w->findChild<QLabel*>(QStringLiteral("lbl"));
    QCOMPARE(lbl->text(), QStringLiteral("浏览对应的文件夹"));
    QCOMPARE(w->folderList()->objectName(), QStringLiteral("List"));
    QCOMPARE(w->resultList()->model()->count(), 0); // until a folder is chosen
    w->close();
    // The deletion may come only when the event loop runs again, so the check is repeated for a
    // while instead of made once.
    QTRY_VERIFY(w.isNull()); // the window deletes itself
}

void tst_BrowseWindow::layoutFollowsTheSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("listHeight");
    QTest::addColumn<int>("resultWidth");
    // The list height is the window's height less 26 and the result width is its width less 138:
    // 459 gives 433 and 722 gives 584, while 700 gives 674 and 1000 gives 862. At 60 by 20 both
    // would be negative, and 0 is expected.
    QTest::newRow("design") << QSize(722, 459) << 433 << 584;
    QTest::newRow("larger") << QSize(1000, 700) << 674 << 862;
    QTest::newRow("too small") << QSize(60, 20) << 0 << 0;
}

void tst_BrowseWindow::layoutFollowsTheSize()
{
    QFETCH(QSize, size);
    QFETCH(int, listHeight);
    QFETCH(int, resultWidth);
    Library lib;
    auto w = lib.open(QStringLiteral("浏览文件夹"), 1);
    w->resize(size);
    // The window has to take the small size as well, so a minimum size larger than 60 by 20 would
    // fail here, before the geometry is looked at.
    QCOMPARE(w->size(), size);
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("lbl"))->pos(), QPoint(8, 0));
    QCOMPARE(w->folderList()->geometry(), QRect(8, 16, 113, listHeight));
    QCOMPARE(w->resultList()->geometry(), QRect(128, 16, resultWidth, listHeight));
    // The columns fill a list wider than their design, the file name keeping its width.
    QCoreApplication::processEvents();
    // An empty string means that the columns fit. Otherwise it says what does not, and becomes the
    // failure message.
    const QString misfit = ColumnsMisfit(w->resultList());
    QVERIFY2(misfit.isEmpty(), qPrintable(misfit));
}

// The lists of files are compared with sorted names, so they have to be written in the order of
// their character codes: 牛顿, 第一课, 透镜. The folders may stand in any order, as entriesIn() sorts
// them.
void tst_BrowseWindow::modesListTheirFoldersAndItems_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("byKind");
    QTest::addColumn<QStringList>("folders"); // below source/, "name=text"
    QTest::addColumn<QStringList>("all");     // what the all-folders entry lists
    QTest::addColumn<QStringList>("inMechanics");
    // Knowledge areas are imported with kind 1, so browsing kind 1 shows them too.
    QTest::newRow("folders of kind 1")
        << "浏览文件夹" << 1 << true << QStringList{"光学=光学", "力学=力学", "课件=课件"}
        << QStringList{"牛顿.doc", "第一课.ppt", "透镜.doc"} << QStringList{"牛顿.doc"};
    QTest::newRow("pictures") << "浏览图片" << 3 << true << QStringList{"力学=力学", "图片=图片"}
                              << QStringList{"实验.png", "杠杆.png"} << QStringList{"杠杆.png"};
    // By title every kind counts.
    QTest::newRow("knowledge area")
        << "力学知识" << 1 << false << QStringList{"力学=力学"}
        << QStringList{"杠杆.png", "牛顿.doc"} << QStringList{"杠杆.png", "牛顿.doc"};
    // With no folder entry besides the first, the mechanics folder cannot be clicked. The empty
    // last column makes the test leave that step out.
    QTest::newRow("nothing imported")
        << "习题" << 1 << false << QStringList() << QStringList() << QStringList();
}

void tst_BrowseWindow::modesListTheirFoldersAndItems()
{
    QFETCH(QString, title);
    QFETCH(int, kind);
    QFETCH(bool, byKind);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, all);
    QFETCH(QStringList, inMechanics);
    Library lib;
    // Two files of different kinds go into this folder under one title, so browsing by kind finds
    // one of them and browsing by title finds both.
    const QString mechanics = lib.import(QStringLiteral("力学"), QStringLiteral("牛顿.doc"), 1,
                                         QStringLiteral("力学知识"));
    lib.import(QStringLiteral("力学"), QStringLiteral("杠杆.png"), 3, QStringLiteral("力学知识"));
    lib.import(QStringLiteral("光学"), QStringLiteral("透镜.doc"), 1, QStringLiteral("光学知识"));
    lib.import(QStringLiteral("课件"), QStringLiteral("第一课.ppt"), 1,
               QStringLiteral("课件文件夹"));
    lib.import(QStringLiteral("图片"), QStringLiteral("实验.png"), 3, QStringLiteral("图片"));

    auto w = lib.open(title, kind);
    QCOMPARE(w->windowTitle(), title);
    // The result list carries the kind as text in its "Tag" property, so kind 3 has to read "3".
    QCOMPARE(w->resultList()->property("Tag").toString(), QString::number(kind));
    QCOMPARE(w->byKind(), byKind);
    QCOMPARE(w->folderList()->item(0)->text(), QStringLiteral("全部文件夹"));
    QCOMPARE(w->folderList()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("*"));
    // The local variable folders hides the helper of that name, hence the leading colons. The
    // parent of the mechanics folder is the root below which all the test's folders lie.
    QCOMPARE(::folders(*w), entriesIn(QFileInfo(mechanics).absolutePath(), folders));

    clickFolder(*w, QStringLiteral("*"));
    QCOMPARE(listed(*w), all);
    if (!inMechanics.isEmpty()) {
        clickFolder(*w, mechanics);
        QCOMPARE(listed(*w), inMechanics);
    }
    QVERIFY(lib.world.dialogs.shown.isEmpty());
}

void tst_BrowseWindow::folderTextIsTheLastPart_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("text");
    QTest::newRow("root folder") << "/"
                                 << "/";
    QTest::newRow("drive without separator") << "D:"
                                             << "D:";
    QTest::newRow("drive root") << "D:\\"
                                << "D:\\";
    QTest::newRow("folder") << "/home/t/电学"
                            << "电学";
    QTest::newRow("recorded on Windows") << "D:\\物理\\光学"
                                         << "光学";
}

void tst_BrowseWindow::folderTextIsTheLastPart()
{
    QFETCH(QString, folder);
    QFETCH(QString, text);
    Library lib;
    // The row is written straight into the table, because an import records the folder of a real
    // file and cannot produce paths such as "D:\". Its kind is 1, the kind the window is opened
    // with.
    QVERIFY(CurrentDb().Execute(
        QStringLiteral("INSERT INTO tblAttachment (FileName, SaveFileName, FolderName, "
                       "tblFileKind, title) VALUES (?, ?, ?, 1, ?)"),
        {QStringLiteral("电路.doc"), QStringLiteral("1.doc"), folder, QStringLiteral("电学知识")}));
    auto w = lib.open(QStringLiteral("浏览文件夹"), 1);
    // The key stays the full recorded path, and just the text is shortened: "D:\物理\光学" shows as
    // "光学", whatever separator the running system uses.
    QCOMPARE(::folders(*w), QStringList{folder + u'=' + text});
    clickFolder(*w, folder);
    QCOMPARE(listed(*w), QStringList{"电路.doc"});
}

void tst_BrowseWindow::folderEntryListsExactlyItsFolder_data()
{
    QTest::addColumn<QString>("folder");
    // Each name fits the other of its pair as a LIKE pattern.
    for (const char* name : {"a_b", "axb", "p%q", "pzq"}) {
        // The row is named after its folder. Matched as a pattern, "a_b" also fits "axb", and
        // "p%q" also fits "pzq".
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

void tst_BrowseWindow::folderEntryListsExactlyItsFolder()
{
    QFETCH(QString, folder);
    Library lib;
    QString key;
    for (const QString name : {"a_b", "axb", "p%q", "pzq"}) {
        const QString recorded =
            lib.import(name, name + QStringLiteral(".txt"), 2, QStringLiteral("文本"));
        if (name == folder) {
            key = recorded;
        }
    }
    auto w = lib.open(QStringLiteral("浏览文本"), 2);
    // Four folders and the all-folders entry.
    QCOMPARE(w->folderList()->count(), 5);
    clickFolder(*w, key);
    // If the folder were compared as a pattern, choosing "a_b" would list axb.txt as well.
    QCOMPARE(listed(*w), QStringList{folder + QStringLiteral(".txt")});
    clickFolder(*w, QStringLiteral("*"));
    QCOMPARE(listed(*w).size(), 4);
}

void tst_BrowseWindow::clickWithNoEntrySelectedChangesNothing()
{
    Library lib;
    lib.import(QStringLiteral("文本"), QStringLiteral("讲义.txt"), 2, QStringLiteral("文本"));
    auto w = lib.open(QStringLiteral("浏览文本"), 2);
    clickFolder(*w, QStringLiteral("*"));
    // Clearing the selection leaves the rows of the last choice in the result list. Showing the
    // selected folder must then succeed and leave them as they are.
    w->folderList()->clearSelection();
    QVERIFY(w->showSelectedFolder());
    QCOMPARE(listed(*w), QStringList{"讲义.txt"});
    // Below the last entry there is only empty space.
    QListWidget* list = w->folderList();
    // The list has two entries at its top, so a point five pixels above the lower edge of the
    // viewport hits none of them.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(10, list->viewport()->height() - 5));
    QCOMPARE(listed(*w), QStringList{"讲义.txt"});
    QVERIFY(lib.world.dialogs.shown.isEmpty());
}

// Every choice of an entry lists its items once, by mouse or by keyboard; a click on the entry
// already chosen lists it afresh.
void tst_BrowseWindow::arrowKeysWalkThroughTheFolders()
{
    Library lib;
    // The expected files by folder key. The order of the two folders in the list is not assumed:
    // after each step the current entry's key picks what to compare with.
    QHash<QString, QStringList> items;
    items[QStringLiteral("*")] = QStringList{"摩擦.txt", "透镜.txt"};
    items[lib.import(QStringLiteral("力学"), QStringLiteral("摩擦.txt"), 2,
                     QStringLiteral("文本"))] = QStringList{"摩擦.txt"};
    items[lib.import(QStringLiteral("光学"), QStringLiteral("透镜.txt"), 2,
                     QStringLiteral("文本"))] = QStringList{"透镜.txt"};
    auto w = lib.open(QStringLiteral("浏览文本"), 2);
    QListWidget* list = w->folderList();
    QCOMPARE(list->count(), 3);
    // Each listing resets the result model once, so the number of resets is the number of
    // listings. The spy is made after the window has opened, so nothing from its opening is
    // counted.
    QSignalSpy listings(w->resultList()->model(), &QAbstractItemModel::modelReset);

    clickFolder(*w, QStringLiteral("*"));
    QCOMPARE(listings.size(), 1);
    QCOMPARE(listed(*w), items[QStringLiteral("*")]);
    // The click must leave the keyboard focus on the folder list, or the key presses below would
    // not stand for what a user does.
    QCOMPARE(QApplication::focusWidget(), list);

    const auto shown = [&] { return items[list->currentItem()->data(Qt::UserRole).toString()]; };
    const Qt::Key walk[] = {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End};
    // The row expected after each key, starting from row 0: down to 1, down to 2, up to 1, Home to
    // 0, End to 2.
    const int rows[] = {1, 2, 1, 0, 2};
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(list, walk[i]);
        QCOMPARE(list->currentRow(), rows[i]);
        QVERIFY(list->currentItem()->isSelected());
        // The first click made one listing and each key adds one, so the count goes from 2 after
        // the first key to 6 after the fifth.
        QCOMPARE(listings.size(), 2 + i);
        QCOMPARE(listed(*w), shown());
    }
    QTest::keyClick(list, Qt::Key_Down); // already at the last entry: nothing new to list
    QCOMPARE(listings.size(), 6);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    QCOMPARE(listings.size(), 7);
    QCOMPARE(listed(*w), items[list->item(1)->data(Qt::UserRole).toString()]);
    // The entry is the current one already, so no selection changes. The click itself has to cause
    // the eighth listing.
    clickFolder(*w, list->item(1)->data(Qt::UserRole).toString());
    QCOMPARE(listings.size(), 8);
    QCOMPARE(listed(*w), items[list->item(1)->data(Qt::UserRole).toString()]);
}

void tst_BrowseWindow::twoWindowsKeepTheirOwnTitlesAndKinds()
{
    Library lib;
    lib.import(QStringLiteral("文本"), QStringLiteral("讲义.txt"), 2, QStringLiteral("文本"));
    lib.import(QStringLiteral("力学"), QStringLiteral("牛顿.doc"), 1, QStringLiteral("力学知识"));
    auto texts = lib.open(QStringLiteral("浏览文本"), 2);
    auto mechanics = lib.open(QStringLiteral("力学知识"), 1);
    QCOMPARE(texts->windowTitle(), QStringLiteral("浏览文本"));
    QCOMPARE(texts->resultList()->property("Tag").toString(), QStringLiteral("2"));
    QCOMPARE(mechanics->windowTitle(), QStringLiteral("力学知识"));
    QCOMPARE(mechanics->resultList()->property("Tag").toString(), QStringLiteral("1"));
    clickFolder(*texts, QStringLiteral("*"));
    clickFolder(*mechanics, QStringLiteral("*"));
    QCOMPARE(listed(*texts), QStringList{"讲义.txt"});
    QCOMPARE(listed(*mechanics), QStringList{"牛顿.doc"});
    // Destroying one window must leave the other working, so nothing that the first still uses may
    // belong to the second.
    mechanics.reset();
    clickFolder(*texts, QStringLiteral("*"));
    QCOMPARE(listed(*texts), QStringList{"讲义.txt"});
}

void tst_BrowseWindow::deleteListsTheChosenFolderAgain()
{
    Library lib;
    const QString mechanics = lib.import(QStringLiteral("力学"), QStringLiteral("牛顿.doc"), 1,
                                         QStringLiteral("力学知识"));
    lib.import(QStringLiteral("光学"), QStringLiteral("透镜.doc"), 1, QStringLiteral("光学知识"));
    auto w = lib.open(QStringLiteral("浏览文件夹"), 1);
    clickFolder(*w, mechanics);
    QCOMPARE(listed(*w), QStringList{"牛顿.doc"});

    // A click on the row selects it and opens the item commands.
    ResultListView* lvw = w->resultList();
    // The click goes to the middle of the first row, the one file of the chosen folder.
    QTest::mouseClick(lvw->viewport(), Qt::LeftButton, {},
                      lvw->visualRect(lvw->model()->index(0, 0)).center());
    QMenu* menu = w->commands()->menu();
    // The menu may open after the click has returned, so the check waits for it.
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(lvw->selectedText(), QStringLiteral("牛顿.doc"));
    // The answer has to be ready before the command is triggered, because the question is asked
    // while trigger() runs.
    lib.world.dialogs.answer(Msg::Yes);
    menu->findChild<QAction*>(QStringLiteral("mnuDel"))->trigger();
    menu->hide();

    QCOMPARE(lib.world.dialogs.prompts(), QStringList({"您确定要删除牛顿.doc?", "删除成功!"}));
    // No folder has been clicked since the deletion, so the list must have been filled again by
    // the command itself.
    QCOMPARE(lvw->model()->count(), 0);
    // The all-folders entry and two folders. The count is unchanged although one folder has no
    // item left.
    QCOMPARE(w->folderList()->count(), 3); // the emptied folder keeps its entry
    QVERIFY(entry(*w, mechanics)->isSelected());
    clickFolder(*w, QStringLiteral("*"));
    QCOMPARE(listed(*w), QStringList{"透镜.doc"});
}

void tst_BrowseWindow::listsShowTheSansChineseFace()
{
    // Without such a font there is no family to compare with, so the test is skipped and not
    // failed.
    if (ChineseSansFamily().isEmpty()) {
        QSKIP("no Chinese sans-serif face installed");
    }
    Library lib;
    lib.import(QStringLiteral("光学"), QStringLiteral("透镜.txt"), 2, QStringLiteral("文本"));
    auto w = lib.open(QStringLiteral("浏览文本"), 2);
    clickFolder(*w, QStringLiteral("*"));
    const QWidget* parts[] = {w->findChild<QLabel*>(QStringLiteral("lbl")), w->folderList(),
                              w->resultList()};
    for (const QWidget* part : parts) {
        // QFontInfo tells the family really used for drawing, where the widget's font tells just
        // the one asked for.
        QCOMPARE(QFontInfo(part->font()).family(), ChineseSansFamily());
    }
}

void tst_BrowseWindow::gridShowsTheFoldersPictures()
{
    Library lib;
    // Set before the window is opened, so that a cache kept under this variable starts empty in
    // the test's own folder and pictures left by an earlier run are not found.
    qputenv("XDG_CACHE_HOME", lib.world.path(QStringLiteral("cache")).toUtf8());
    // Real pictures, and a file with no picture of its own.
    const QString realfiles = qEnvironmentVariable("TESTDATA") + QStringLiteral("/realfiles/");
    const QStringList pictures = {QStringLiteral("picture-einstein.jpg"),
                                  QStringLiteral("picture-puredata-patch.png")};
    // The real files are copied into one folder below source/ and imported with kind 3, the kind
    // the window is opened with.
    for (const QString& name : pictures) {
        QFile real(realfiles + name);
        QVERIFY(real.open(QIODevice::ReadOnly));
        const QString path =
            lib.world.writeFile(QStringLiteral("source/光学/") + name, real.readAll());
        QVERIFY(ImportFile(path, 3, QStringLiteral("图片")));
    }
    // The third file goes into the same folder, so the one key returned here selects all three
    // rows.
    const QString folder =
        lib.import(QStringLiteral("光学"), QStringLiteral("说明.xyz"), 3, QStringLiteral("图片"));
    auto w = lib.open(QStringLiteral("图片浏览"), 3);
    clickFolder(*w, folder);
    const ResultListModel& rows = *w->resultList()->model();
    QCOMPARE(rows.count(), 3);

    ThumbnailGrid* grid = w->grid();
    QVERIFY(!grid->isVisible());
    // The spy has to exist before the grid is shown, or pictures finished early would be missed in
    // the count.
    QSignalSpy ready(grid, &ThumbnailGrid::thumbnailReady);
    QTest::mouseClick(grid->toggle(), Qt::LeftButton);
    QVERIFY(grid->isVisible());
    QVERIFY(!w->resultList()->isVisible());
    QCOMPARE(grid->model()->rowCount(), 3);
    // The pictures are made for the rows shown, each once.
    QTRY_COMPARE(ready.count(), 2);
    // The row order is not assumed: the suffix of each row tells whether a picture is expected.
    // The .xyz file must have none, which also accounts for two signals for three rows.
    for (int r = 0; r < rows.count(); ++r) {
        const bool picture = !rows.fileName(r).endsWith(QLatin1String(".xyz"));
        QCOMPARE(!grid->thumbnail(r).isNull(), picture);
    }
    // A row chosen in the grid is the list's selected row: the item commands and the preview
    // work on it.
    const QModelIndex second = grid->model()->index(1, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(second).center());
    // The grid's row 1 has to be row 1 of the result list too, since both show the same rows in
    // the same order.
    QCOMPARE(w->resultList()->selectedKey(), rows.key(1));
    QTest::mouseClick(grid->toggle(), Qt::LeftButton);
    QVERIFY(!grid->isVisible());
    QVERIFY(w->resultList()->isVisible());
}

// Makes a QApplication, which widgets need.
QTEST_MAIN(tst_BrowseWindow)
#include "tst_browsewindow.moc"
