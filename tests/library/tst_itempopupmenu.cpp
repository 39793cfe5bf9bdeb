/*
 * Runs a result list's item commands (open, save as, delete) against a fresh library and checks
 * what reaches the shell, the dialogs, the disk and the table tblAttachment. A typical case builds
 * a Library, imports files or inserts rows, fills the list, makes a row current and then calls a
 * command, because the commands work on the current row. Dialog answers are queued before the
 * command that asks for them, and the recorded prompts are compared afterwards. User level and
 * attachment folder live in Shared(), which the Library constructor sets up, so it has to run
 * before a case reads them.
 */
#include "library/ImportFile.h"
#include "library/ItemOperations.h"
#include "library/ItemPopupMenu.h"
#include "library/LibraryQueries.h"
#include "library/ResultListView.h"
#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>

namespace {

// A file that cannot be opened gives the same empty array as an empty file. The comparisons below
// therefore expect non-empty contents, so a vanished file fails them.
QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders first, because opening a file for writing does not create them. QVERIFY
// returns from this helper only: the failure is recorded, but the calling test runs on.
void writeAt(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(contents), contents.size());
}

// Expected messages contain paths in the platform's own notation; where the separator is a slash
// already, the path comes back unchanged.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A logged-in teacher over a fresh library, and a result list carrying the item commands,
// whose refresh refills the list with every item.
struct Library
{
    // The library is made first, then the user is put into Shared(), and only then are the list
    // and its commands built on top. The default level "1" is one that may delete;
    // studentsMayNotDelete passes others.
    explicit Library(const QString& level = QStringLiteral("1"))
    {
        world.makeLibrary();
        Shared().CurrentUserName = QStringLiteral("王老师");
        Shared().CurrentUserLevel = level;
        CurrentDb();
        list = new ResultListView(&window);
        // The counter goes up before the outcome is known, so a failed refresh counts too. With
        // refreshSucceeds false, the && skips fill() and the list keeps its old rows.
        commands = new ItemPopupMenu(list, &window, [this] {
            ++refreshes;
            return refreshSucceeds && fill();
        });
    }
    // Imports a file and returns its stored path.
    QString import(const QString& name, const QByteArray& contents = "contents")
    {
        const QString path = world.writeFile(QStringLiteral("source/") + name, contents);
        const ImportOutcome out =
            ImportFileEx(CurrentLibrary(), path, 2, QStringLiteral("文本"), AskUserAboutDuplicate);
        // QVERIFY cannot be used in a function that returns a value, so a failed import ends the
        // whole test program instead of handing back a path to nothing.
        if (out.result != ImportOutcome::Recorded) {
            qFatal("import failed: %s", qPrintable(out.error));
        }
        // Folder and name are joined without a separator, so AttachmentFolder has to end in one.
        // Other cases build stored paths the same way.
        return Shared().AttachmentFolder + out.storedName;
    }
    // Reads the whole table in the order ItemOrderBy gives. Tests that pick a row by number rely
    // on that order: after importing a.txt and then b.txt, row 0 is a.txt and row 1 is b.txt.
    bool fill()
    {
        return list->FillResultList(QStringLiteral("SELECT * FROM tblAttachment ") +
                                    ItemOrderBy(CurrentDb().dialect()));
    }
    // Makes a row current by its first column. It needs a filled list, and a refill calls for a
    // new selection.
    void select(int row) { list->setCurrentIndex(list->model()->index(row, 0)); }
    // The list's row showing an item's file name; -1 when none does.
    int rowShowing(const QString& fileName) const
    {
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            if (list->model()->index(r, 0).data().toString() == fileName) {
                return r;
            }
        }
        return -1;
    }
    // Takes a full stored path and drops the folder, because SaveFileName holds the name alone. It
    // asks the table and not the list, so a stale list cannot hide a remaining row.
    int rowsNamed(const QString& storedPath)
    {
        return CurrentDb()
            .OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment WHERE SaveFileName = ?"),
                           {QFileInfo(storedPath).fileName()})
            .RecordCount();
    }
    int allRows()
    {
        return CurrentDb()
            .OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment"))
            .RecordCount();
    }
    // Looks the action up by object name, not by caption. findChild gives null for an unknown
    // name, and the callers use the result without a check, so the names must match exactly.
    QAction* action(const char* name) const
    {
        return commands->menu()->findChild<QAction*>(QString::fromLatin1(name));
    }

    // Declared before window so that it is destroyed after it: the widgets go while the world they
    // work in still exists.
    TestWorld world;
    QWidget window;
    ResultListView* list = nullptr;
    ItemPopupMenu* commands = nullptr;
    // Calls of the refresh callback, failed ones included. Tests compare it with 0 or 1 to tell
    // whether a deletion got as far as updating the list.
    int refreshes = 0;
    bool refreshSucceeds = true;
};

} // namespace

// A slot with a _data partner runs once for each row that partner adds. The cases build their own
// world inside the slot, so none relies on what another left behind.
class tst_ItemPopupMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuHoldsTheThreeCommands();
    void openHandsTheStoredPathToTheShell();
    void missingStoredFileIsRefused_data();
    void missingStoredFileIsRefused();
    void saveAs_data();
    void saveAs();
    void failedCopyKeepsTheExistingTarget();
    void secondSaveAsProposesTheRowNameAgain();
    void deleteAnsweredNoKeepsEverything();
    void deleteRemovesEveryRowOfTheStoredName_data();
    void deleteRemovesEveryRowOfTheStoredName();
    void storedFileThatCannotBeRemovedIsReported();
    void storedNamesDifferingInLetterCaseAreTwoItems();
    void hostileStoredNamesReachOnlyTheirOwnFile_data();
    void hostileStoredNamesReachOnlyTheirOwnFile();
    void failedRefreshIsNotFollowedBySuccess();
    void failedRowDeleteLeavesTheFile();
    void studentsMayNotDelete_data();
    void studentsMayNotDelete();
    void nothingSelectedDoesNothing();
    void storedNameLeadingElsewhereIsNeverFollowed_data();
    void storedNameLeadingElsewhereIsNeverFollowed();
};

// Checks the menu from both sides: what it lists, then that a triggered entry really reaches the
// command for the current row.
void tst_ItemPopupMenu::menuHoldsTheThreeCommands()
{
    Library lib;
    const QString stored = lib.import(QStringLiteral("讲义.txt"));
    QVERIFY(lib.fill());
    lib.select(0);
    QMenu* menu = lib.commands->menu();
    QCOMPARE(menu->objectName(), QStringLiteral("mnuBar"));
    // Object name and caption are joined into one string, such as "mnuDel=删除", so a single
    // comparison covers names, captions, order and number of entries.
    QStringList entries;
    for (QAction* a : menu->actions()) {
        entries << a->objectName() + u'=' + a->text();
    }
    QCOMPARE(entries, QStringList({"mnuFileOpen=打开", "mnuFileSave=另存为", "mnuDel=删除"}));
    lib.commands->popup(QPoint(10, 10));
    QTRY_VERIFY(menu->isVisible());
    lib.action("mnuFileOpen")->trigger();
    QCOMPARE(lib.world.platform.opened, QStringList{stored});
}

// Two items are imported and the second one is chosen, so a command that simply took the first row
// would fail. Comparing the whole list of opened paths also rules out a second call.
void tst_ItemPopupMenu::openHandsTheStoredPathToTheShell()
{
    Library lib;
    lib.import(QStringLiteral("a.txt"));
    const QString stored = lib.import(QStringLiteral("b.txt"));
    QVERIFY(lib.fill());
    lib.select(1);
    lib.commands->Open();
    QCOMPARE(lib.world.platform.opened, QStringList{stored});
    QVERIFY(lib.world.dialogs.shown.isEmpty());
}

void tst_ItemPopupMenu::missingStoredFileIsRefused_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("message");
    QTest::newRow("open") << false << QStringLiteral("附件库中不存在原文件,打开失败!");
    QTest::newRow("save as") << true << QStringLiteral("附件库中不存在原文件,复制失败!");
}

void tst_ItemPopupMenu::missingStoredFileIsRefused()
{
    QFETCH(bool, save);
    QFETCH(QString, message);
    Library lib;
    const QString stored = lib.import(QStringLiteral("a.txt"));
    QVERIFY(lib.fill());
    // Removed only after the list was filled, so the row is still there to select while its file
    // is gone.
    QVERIFY(QFile::remove(stored));
    lib.select(0);
    save ? lib.commands->SaveAs() : lib.commands->Open();
    QCOMPARE(lib.world.dialogs.shown.size(), 1); // no save dialog either
    QCOMPARE(lib.world.dialogs.last().prompt, message);
    QCOMPARE(lib.world.dialogs.last().buttons, 64);
    QVERIFY(lib.world.platform.opened.isEmpty());
}

void tst_ItemPopupMenu::saveAs_data()
{
    QTest::addColumn<QString>("target"); // below the world's root; empty: the dialog is cancelled
    QTest::addColumn<QByteArray>("before"); // at the target before; null: no file
    // Zero can stand for "not asked" because saveAs() queues an answer only for a non-zero value.
    QTest::addColumn<int>("overwrite");     // the answer to the question; 0: not asked
    QTest::addColumn<QString>("outcome");   // nothing, copied, failed
    QTest::newRow("cancelled") << QString() << QByteArray() << 0 << "nothing";
    QTest::newRow("new file") << "out/副本.txt" << QByteArray() << 0 << "copied";
    QTest::newRow("existing, No") << "out/副本.txt" << QByteArray("old") << int(Msg::No)
                                  << "nothing";
    QTest::newRow("existing, Yes")
        << "out/副本.txt" << QByteArray("old") << int(Msg::Yes) << "copied";
    // A folder that is a plain file cannot take files, whoever runs the test.
    QTest::newRow("folder is a file") << "plain/副本.txt" << QByteArray() << 0 << "failed";
    // saveAs() does not create this folder, and the command is expected to fail rather than create
    // it.
    QTest::newRow("no such folder") << "nowhere/副本.txt" << QByteArray() << 0 << "failed";
    // 250 bytes: as long as the system allows, near enough.
    const QString longName = QString(82, QChar(0x526F)) + QStringLiteral(".txt");
    // U+526F takes three bytes in UTF-8, so 82 of them make 246 bytes and ".txt" brings the name
    // to 250. Common Linux file systems stop at 255, so a temporary name made by adding more than
    // five bytes to the target's would be refused.
    QTest::newRow("name of 250 bytes")
        << QStringLiteral("out/") + longName << QByteArray() << 0 << "copied";
    QTest::newRow("name of 250 bytes, existing, Yes")
        << QStringLiteral("out/") + longName << QByteArray("old") << int(Msg::Yes) << "copied";
}

// Sets the disk up as the row says, queues the answers, runs the command once and then reads the
// dialogs in order. For "existing, Yes" these are the save dialog, the overwrite question and the
// result message, three in all, and the target changes from "old" to the stored contents.
void tst_ItemPopupMenu::saveAs()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, before);
    QFETCH(int, overwrite);
    QFETCH(QString, outcome);
    Library lib;
    const QString stored = lib.import(QStringLiteral("实验.txt"), "实验数据");
    QVERIFY(lib.fill());
    lib.select(0);
    lib.world.writeFile(QStringLiteral("plain"), "a file");
    // Made for every row, because the closing check lists this folder: it must be empty if no file
    // was there and none was copied, and otherwise hold just the target.
    QDir().mkpath(lib.world.path(QStringLiteral("out")));
    const QString path = target.isEmpty() ? QString() : lib.world.path(target);
    // Tests for null, not for empty: a null array means that no file is to be there beforehand.
    if (!before.isNull()) {
        lib.world.writeFile(target, before);
    }
    if (path.isEmpty()) {
        lib.world.dialogs.cancelSave();
    } else {
        lib.world.dialogs.answerSave(path);
    }
    // Queued only where the question is expected. An answer left unused would show up in
    // pendingAnswers() at the end.
    if (overwrite) {
        lib.world.dialogs.answer(overwrite);
    }

    lib.commands->SaveAs();

    const QList<FakeDialogs::Shown>& shown = lib.world.dialogs.shown;
    QCOMPARE(shown.first().kind, QStringLiteral("save"));
    QCOMPARE(shown.first().defaultText, QStringLiteral("实验.txt"));
    if (overwrite) {
        QCOMPARE(shown.at(1).prompt, native(path) + QStringLiteral("文件存在,是否覆盖原文件?"));
        QCOMPARE(shown.at(1).buttons, 36);
    }
    // Dialogs that come before any result message: the save dialog, plus the overwrite question if
    // there is one. A copied or failed row then shows exactly one more.
    const int questions = 1 + (overwrite ? 1 : 0);
    if (outcome == QLatin1String("nothing")) {
        QCOMPARE(shown.size(), questions);
        // A cancelled dialog has no path to read; after a No the old contents must still be there.
        if (!path.isEmpty()) {
            QCOMPARE(contentsOf(path), before);
        }
    } else if (outcome == QLatin1String("copied")) {
        QCOMPARE(shown.size(), questions + 1);
        QCOMPARE(shown.last().prompt, QStringLiteral("复制完成,成功将文件复制到") + native(path));
        QCOMPARE(shown.last().buttons, 64);
        QCOMPARE(contentsOf(path), QByteArray("实验数据"));
    } else {
        QCOMPARE(shown.size(), questions + 1);
        QVERIFY2(shown.last().prompt.startsWith(QStringLiteral("复制失败,无法将文件复制到") +
                                                native(path) + QStringLiteral(":")),
                 qPrintable(shown.last().prompt));
        // The 1 is the colon after the path. A strictly longer text means that a reason follows
        // it.
        QVERIFY(shown.last().prompt.size() >
                QStringLiteral("复制失败,无法将文件复制到").size() + native(path).size() + 1);
        QCOMPARE(shown.last().buttons, 16);
        QVERIFY(!QFileInfo::exists(path));
    }
    // No temporary copy is left beside the target, and the stored file is untouched.
    QCOMPARE(QDir(lib.world.path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
             before.isNull() && outcome != QLatin1String("copied")
                 ? QStringList()
                 : QStringList{QFileInfo(path).fileName()});
    QCOMPARE(contentsOf(stored), QByteArray("实验数据"));
    QCOMPARE(lib.world.dialogs.unexpected, 0);
    QCOMPARE(lib.world.dialogs.pendingAnswers(), 0);
}

// Calls CopyReplacing directly, without a library or dialogs. A failed copy has to leave the old
// target's contents alone and no half-made file beside it.
void tst_ItemPopupMenu::failedCopyKeepsTheExistingTarget()
{
    TestWorld world;
    // A folder as the source fails once the target side is under way.
    QDir().mkpath(world.path(QStringLiteral("source")));
    const QString target = world.writeFile(QStringLiteral("out/副本.txt"), "keep me");
    QVERIFY(!CopyReplacing(world.path(QStringLiteral("source")), target).ok());
    QCOMPARE(contentsOf(target), QByteArray("keep me"));
    QCOMPARE(QDir(world.path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{"副本.txt"});
}

// The first save goes to a different name, 第一份.png. The second proposal must come from the row
// again and not from the name last chosen.
void tst_ItemPopupMenu::secondSaveAsProposesTheRowNameAgain()
{
    Library lib;
    lib.import(QStringLiteral("电路图.png"));
    QVERIFY(lib.fill());
    lib.select(0);
    lib.world.dialogs.answerSave(lib.world.path(QStringLiteral("desktop/第一份.png")));
    lib.commands->SaveAs();
    lib.world.dialogs.cancelSave();
    lib.commands->SaveAs();
    QStringList proposals;
    for (const FakeDialogs::Shown& s : lib.world.dialogs.shown) {
        // The first command may show a message box as well, so only the save dialogs are
        // collected. How the first copy ended plays no part here.
        if (s.kind == QLatin1String("save")) {
            proposals << s.defaultText;
        }
    }
    QCOMPARE(proposals, QStringList({"电路图.png", "电路图.png"}));
}

void tst_ItemPopupMenu::deleteAnsweredNoKeepsEverything()
{
    Library lib;
    const QString stored = lib.import(QStringLiteral("讲义.txt"));
    QVERIFY(lib.fill());
    lib.select(0);
    lib.world.dialogs.answer(Msg::No);
    lib.commands->Delete();
    // The question names the file as the list shows it, not by its stored name.
    QCOMPARE(lib.world.dialogs.prompts(), QStringList{"您确定要删除讲义.txt?"});
    QCOMPARE(lib.world.dialogs.last().buttons, 36);
    QCOMPARE(lib.rowsNamed(stored), 1);
    QVERIFY(QFileInfo::exists(stored));
    QCOMPARE(lib.refreshes, 0);
    QCOMPARE(lib.list->model()->count(), 1);
}

void tst_ItemPopupMenu::deleteRemovesEveryRowOfTheStoredName_data()
{
    QTest::addColumn<bool>("shared");      // a second row names the same stored file
    QTest::addColumn<bool>("fileMissing"); // the stored file is gone already
    QTest::newRow("two rows, one stored file") << true << false;
    QTest::newRow("stored file missing") << false << true;
}

// Deletion works by stored name, not by single row, so rows that share a file go together with it.
// A stored file that is gone already does not turn the deletion into a failure: the success
// message still appears.
void tst_ItemPopupMenu::deleteRemovesEveryRowOfTheStoredName()
{
    QFETCH(bool, shared);
    QFETCH(bool, fileMissing);
    Library lib;
    const QString a = lib.import(QStringLiteral("a.txt"));
    const QString b = lib.import(QStringLiteral("b.txt"));
    const QString c = lib.import(QStringLiteral("c.txt"));
    if (shared) {
        // Points b's row at a's stored file, which makes two rows with one name. The file of b
        // then belongs to no row and is removed.
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("UPDATE tblAttachment SET SaveFileName = ? WHERE SaveFileName = ?"),
            {QFileInfo(a).fileName(), QFileInfo(b).fileName()}));
        QVERIFY(QFile::remove(b));
        QCOMPARE(lib.rowsNamed(a), 2);
    }
    if (fileMissing) {
        QVERIFY(QFile::remove(a));
    }
    QVERIFY(lib.fill());
    lib.select(0);
    lib.world.dialogs.answer(Msg::Yes);

    lib.commands->Delete();

    QCOMPARE(lib.world.dialogs.prompts(), QStringList({"您确定要删除a.txt?", "删除成功!"}));
    QCOMPARE(lib.world.dialogs.last().buttons, 64);
    QCOMPARE(lib.rowsNamed(a), 0);
    // Three items were imported. In the shared case the rows of a and b both go and only c is
    // left; otherwise a goes alone and two remain.
    QCOMPARE(lib.allRows(), shared ? 1 : 2);
    QVERIFY(!QFileInfo::exists(a));
    QVERIFY(QFileInfo::exists(c));
    QCOMPARE(lib.refreshes, 1);
    // findRow takes the full stored path and gives -1 when no row has it, so this shows that the
    // list itself was refilled.
    QCOMPARE(lib.list->model()->findRow(a), -1);
    QCOMPARE(lib.list->model()->count(), shared ? 1 : 2);
}

// The row is deleted before the file, so a file that will not go leaves the library without the
// row. The list is still refreshed, and a warning that names the path takes the place of the
// success message.
void tst_ItemPopupMenu::storedFileThatCannotBeRemovedIsReported()
{
    Library lib;
    const QString stored = lib.import(QStringLiteral("a.txt"));
    QVERIFY(lib.fill());
    // A folder holding a file stands where the stored file was: no one can remove it as a
    // file, not even the system's administrator.
    QVERIFY(QFile::remove(stored));
    QVERIFY(QDir().mkpath(stored));
    writeAt(stored + QStringLiteral("/inside"), "x");
    lib.select(0);
    lib.world.dialogs.answer(Msg::Yes);

    lib.commands->Delete();

    QCOMPARE(lib.rowsNamed(stored), 0);
    QVERIFY(QFileInfo(stored).isDir());
    QCOMPARE(lib.refreshes, 1);
    QCOMPARE(lib.world.dialogs.shown.size(), 2);
    const QString prefix = QStringLiteral("积件已从库中删除,但无法删除存储文件:") + native(stored);
    QVERIFY2(lib.world.dialogs.last().prompt.startsWith(prefix),
             qPrintable(lib.world.dialogs.last().prompt));
    QVERIFY(lib.world.dialogs.last().prompt.size() > prefix.size() + 1); // and why
    QCOMPARE(lib.world.dialogs.last().buttons, 48);
}

void tst_ItemPopupMenu::storedNamesDifferingInLetterCaseAreTwoItems()
{
    // Two imports in one second of "x.png" and "y.PNG" get stored names that differ only in
    // the extension's letter case: two files here, and deleting one keeps the other whole.
    Library lib;
    const QString lower = lib.import(QStringLiteral("x.png"));
    const QString upper = lib.import(QStringLiteral("y.PNG"));
    // Checks the setup first: unless the stems are equal, the two names differ in more than letter
    // case and the rest would prove nothing.
    QCOMPARE(QFileInfo(lower).completeBaseName(), QFileInfo(upper).completeBaseName());
    QVERIFY(lib.fill());
    // Imported in one second with one stem, the two are listed in the order of their stored
    // names, which differ only in the extension: chosen by name, not by place.
    lib.select(lib.rowShowing(QStringLiteral("x.png")));
    lib.world.dialogs.answer(Msg::Yes);
    lib.commands->Delete();
    QCOMPARE(lib.allRows(), 1);
    QVERIFY(!QFileInfo::exists(lower));
    QVERIFY(QFileInfo::exists(upper));
}

void tst_ItemPopupMenu::hostileStoredNamesReachOnlyTheirOwnFile_data()
{
    // The item acted on is stored as name; another item is stored as twin beside it.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("twin");
    // Code that trimmed the stored name would look for "L.txt" here and hit the twin. The next row
    // turns the pair round, so that the item without the blank must not reach the one with it.
    QTest::newRow("trailing blank") << "L.txt "
                                    << "L.txt";
    QTest::newRow("twin with a trailing blank") << "L.txt"
                                                << "L.txt ";
    QTest::newRow("leading blank") << " L.txt"
                                   << "L.txt";
    QTest::newRow("blanks on both sides") << " L.txt "
                                          << "L.txt";
    QTest::newRow("differing in the number of blanks") << "L.txt  "
                                                       << "L.txt ";
    QTest::newRow("letter case") << "L.TXT"
                                 << "L.txt";
}

// Runs all three commands on one item while a near-namesake lies beside it. Delete comes last
// because the other two need the row and the file.
void tst_ItemPopupMenu::hostileStoredNamesReachOnlyTheirOwnFile()
{
    QFETCH(QString, name);
    QFETCH(QString, twin);
    Library lib;
    const QString folder = Shared().AttachmentFolder;
    // The rows are inserted by hand because an import picks the stored name itself. Each file
    // contains its own display name, so its contents tell later which of the two was read or kept.
    for (const auto& [fileName, stored] : {std::pair{QStringLiteral("mine.txt"), name},
                                           std::pair{QStringLiteral("twin.txt"), twin}}) {
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("INSERT INTO tblAttachment (FileName, SaveFileName, tblFileKind) "
                           "VALUES (?, ?, 2)"),
            {fileName, stored}));
        writeAt(folder + stored, fileName.toUtf8());
    }
    QVERIFY(lib.fill());
    // Found by the full stored path, blanks included, so the choice does not depend on how the two
    // names sort.
    const int mine = lib.list->model()->findRow(folder + name);
    QVERIFY(mine >= 0);
    lib.select(mine);

    lib.commands->Open();
    QCOMPARE(lib.world.platform.opened, QStringList{folder + name});

    const QString copy = lib.world.path(QStringLiteral("out/副本.txt"));
    QDir().mkpath(QFileInfo(copy).absolutePath());
    lib.world.dialogs.answerSave(copy);
    lib.commands->SaveAs();
    QCOMPARE(contentsOf(copy), QByteArray("mine.txt"));

    lib.world.dialogs.answer(Msg::Yes);
    lib.commands->Delete();
    QCOMPARE(lib.world.dialogs.last().prompt, QStringLiteral("删除成功!"));
    QVERIFY(!QFileInfo::exists(folder + name));
    QCOMPARE(contentsOf(folder + twin), QByteArray("twin.txt"));
    QStringList left;
    for (Recordset rs = CurrentDb().OpenRecordset(QStringLiteral("tblAttachment")); !rs.Eof();
         rs.MoveNext()) {
        left << rs.Fields(QStringLiteral("SaveFileName")).toString();
    }
    // Table and folder are both compared with the twin's exact name, so a twin that lost a blank
    // or changed its letter case would fail too.
    QCOMPARE(left, QStringList{twin});
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{twin});
}

// The refresh comes after the row and the file are gone, so its failure undoes nothing. It only
// holds back the success message, which leaves the question as the single prompt.
void tst_ItemPopupMenu::failedRefreshIsNotFollowedBySuccess()
{
    Library lib;
    const QString stored = lib.import(QStringLiteral("a.txt"));
    QVERIFY(lib.fill());
    lib.select(0);
    lib.refreshSucceeds = false;
    lib.world.dialogs.answer(Msg::Yes);
    lib.commands->Delete();
    QCOMPARE(lib.refreshes, 1);
    QCOMPARE(lib.world.dialogs.prompts(), QStringList{"您确定要删除a.txt?"});
    QCOMPARE(lib.rowsNamed(stored), 0);
    QVERIFY(!QFileInfo::exists(stored));
}

void tst_ItemPopupMenu::failedRowDeleteLeavesTheFile()
{
    Library lib;
    const QString stored = lib.import(QStringLiteral("a.txt"));
    QVERIFY(lib.fill());
    lib.select(0);
    // Renamed after the list was filled: the row can still be selected and confirmed, but the
    // deletion then meets a table that no longer exists.
    QVERIFY(CurrentDb().Execute(QStringLiteral("ALTER TABLE tblAttachment RENAME TO tblgone")));
    lib.world.dialogs.answer(Msg::Yes);
    lib.commands->Delete();
    QCOMPARE(lib.world.dialogs.shown.size(), 2);
    QCOMPARE(lib.world.dialogs.last().buttons, 16); // the database's own failure message
    // The file may go only once its rows are gone. Otherwise a failed statement would leave a row
    // pointing at nothing.
    QVERIFY(QFileInfo::exists(stored));
    QCOMPARE(lib.refreshes, 0);
}

void tst_ItemPopupMenu::studentsMayNotDelete_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("mayDelete");
    QTest::newRow("administrator") << "1" << true;
    QTest::newRow("teacher") << "2" << true;
    QTest::newRow("student") << "3" << false;
}

// The right to delete is checked in two places: the menu entry is disabled, and Delete() called
// directly does nothing and asks nothing.
void tst_ItemPopupMenu::studentsMayNotDelete()
{
    QFETCH(QString, level);
    QFETCH(bool, mayDelete);
    Library lib(level);
    const QString stored = lib.import(QStringLiteral("a.txt"));
    QVERIFY(lib.fill());
    lib.select(0);
    QCOMPARE(lib.action("mnuDel")->isEnabled(), mayDelete);
    QVERIFY(lib.action("mnuFileOpen")->isEnabled());
    QVERIFY(lib.action("mnuFileSave")->isEnabled());
    // Only a user who may delete is asked, so an answer is queued only then.
    if (mayDelete) {
        lib.world.dialogs.answer(Msg::Yes);
    }
    lib.commands->Delete();
    QCOMPARE(lib.rowsNamed(stored), mayDelete ? 0 : 1);
    if (!mayDelete) {
        QVERIFY(lib.world.dialogs.shown.isEmpty());
        // A login as someone else in the meantime counts when the menu next opens.
        Shared().CurrentUserLevel = QStringLiteral("2");
        // The entry was disabled for level "3". Opening the menu has to work its state out again
        // from Shared(), where the level is now "2".
        lib.commands->popup(QPoint(10, 10));
        QTRY_VERIFY(lib.commands->menu()->isVisible());
        QVERIFY(lib.action("mnuDel")->isEnabled());
    }
}

void tst_ItemPopupMenu::nothingSelectedDoesNothing()
{
    Library lib;
    const QString stored = lib.import(QStringLiteral("a.txt"));
    QVERIFY(lib.fill());
    // Filling the list must not choose a row by itself; otherwise the commands below would have
    // something to act on.
    QVERIFY(lib.list->selectedKey().isEmpty());
    lib.commands->Open();
    lib.commands->SaveAs();
    lib.commands->Delete();
    QVERIFY(lib.world.dialogs.shown.isEmpty());
    QVERIFY(lib.world.platform.opened.isEmpty());
    QCOMPARE(lib.rowsNamed(stored), 1);
}

void tst_ItemPopupMenu::storedNameLeadingElsewhereIsNeverFollowed_data()
{
    QTest::addColumn<QString>("storedName");
    QTest::newRow("parent folder") << "../outside.txt";
    QTest::newRow("sub-folder") << "sub/inner.txt";
}

// The stored name is a path that leaves the attachment folder or goes below it. The file it leads
// to really exists, so a refusal can only come from the form of the name. Open answers as if the
// file were absent, while Delete removes the row, leaves the file alone and reports success.
void tst_ItemPopupMenu::storedNameLeadingElsewhereIsNeverFollowed()
{
    QFETCH(QString, storedName);
    Library lib;
    const QString file = Shared().AttachmentFolder + storedName;
    // The folder "sub" does not exist yet; writeAt makes it on the way.
    writeAt(file, "not ours");
    QVERIFY(CurrentDb().Execute(
        QStringLiteral("INSERT INTO tblAttachment (FileName, SaveFileName, tblFileKind) "
                       "VALUES (?, ?, 2)"),
        {QStringLiteral("别处.txt"), storedName}));
    QVERIFY(lib.fill());
    lib.select(0);
    lib.commands->Open();
    QCOMPARE(lib.world.dialogs.last().prompt, QStringLiteral("附件库中不存在原文件,打开失败!"));
    QVERIFY(lib.world.platform.opened.isEmpty());
    lib.world.dialogs.answer(Msg::Yes);
    lib.commands->Delete();
    QCOMPARE(lib.allRows(), 0); // the row is the library's own
    QCOMPARE(contentsOf(file), QByteArray("not ours"));
    QCOMPARE(lib.world.dialogs.last().prompt, QStringLiteral("删除成功!"));
}

// Supplies main() with an application object, which the widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_ItemPopupMenu)
#include "tst_itempopupmenu.moc"
