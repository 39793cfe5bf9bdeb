/*
 * Drives the main window through its menu items and shortcuts and checks what each command leaves
 * behind. A test builds a local LoggedIn, which writes the login state straight into Shared()
 * instead of going through a login window, and the frame is created when a test first asks for it.
 * Results are read back from Handoffs(), the settings, the library database, the open windows, and
 * the dialogs and platform calls recorded by TestWorld. Because the shared state outlives a single
 * test, each LoggedIn sets it anew and cleanup() removes top-level windows that a test may leave
 * behind.
 */
#include "app/AppStart.h"
#include "app/LibraryCheckWindow.h"
#include "app/MainWindow.h"
#include "app/Session.h"
#include "core/DateText.h"
#include "core/Messages.h"
#include "courseware/BuilderWindow.h"
#include "courseware/content/BackgroundContentReader.h"
#include "library/ImportFile.h"
#include "library/LibraryQueries.h"
#include "library/ResultListView.h"
#include "library/SearchRow.h"
#include "storage/ContentTable.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"
#include "storage/SearchIndex.h"
#include "storage/Settings.h"
#include "storage/SharedState.h"
#include "support/DamagedPage.h"
#include "support/TestWorld.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

namespace {

// A logged-in world: a library, a user of the given level, and the main window shown.
struct LoggedIn
{
    // Prepares the state but opens no window, so a test can still change settings, the index or
    // the library before the frame first sees them.
    explicit LoggedIn(int level, const QString& name = QStringLiteral("王老师"))
    {
        world.makeLibrary();
        // The hand-off values are global to the process. Without this reset a title written by an
        // earlier test would still be there, and checks for an empty title or kind 0 would fail.
        Handoffs() = WindowHandoffs();
        Shared().LoginSucceeded = true;
        Shared().CurrentUserName = name;
        Shared().CurrentUserLevel = QString::number(level);
        // The login time is fixed at 14:00:30 so that the usage minutes written at exit can be
        // worked out exactly.
        Shared().LoginTime = GeneralDateText(QDateTime(QDate(2011, 3, 5), QTime(14, 0, 30)));
    }
    // Creates, shows and activates the frame on the first call and returns the same one
    // afterwards. A test that has put its own window into main gets that one, without a new
    // activation.
    MainWindow& window()
    {
        if (!main) {
            main = std::make_unique<MainWindow>();
            main->show();
            activate();
        }
        return *main;
    }
    // Needs main to be set. A failed QVERIFY returns from this helper only: the test is marked as
    // failed, but its caller carries on.
    void activate()
    {
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main.get()));
    }
    // Lists object names in menu bar order, so a comparison with the result checks the order of
    // the menus as well as their visibility. It opens the window if there is none yet.
    QStringList visibleTopMenus()
    {
        QStringList names;
        for (QAction* a : window().menuBar()->actions()) {
            if (a->isVisible()) {
                names << a->objectName();
            }
        }
        return names;
    }

    // Members are destroyed in reverse order, so the window goes first, while the world it works
    // in still exists. Swapping these two lines would turn that around.
    TestWorld world;
    std::unique_ptr<MainWindow> main;
};

// Counts the usage records in the current library; a normal exit adds one, a new login none.
int usageRows()
{
    return CurrentDb().OpenRecordset(QStringLiteral("使用时间")).RecordCount();
}

} // namespace

// Qt Test runs a slot once for each row of its _data function and calls cleanup() after each run.
// By then the test's local LoggedIn, and the main window with it, is already gone.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void menusVisibleByLevel_data();
    void menusVisibleByLevel();
    void menuCaptionsShortcutsAndDividers();
    void hiddenMenusTakeTheirShortcutsAlong();
    void commandsWriteTheHandOffValues_data();
    void commandsWriteTheHandOffValues();
    void patternsAreReadAtTheMomentOfTheCommand();
    void firstUseWritesThePatternDefaultsOnce();
    void clockShowsTheTimeEverySecond();
    void loginToALibraryWithoutIndexesTellsInTheStatusBar_data();
    void loginToALibraryWithoutIndexesTellsInTheStatusBar();
    void loginReadsTheWaitingTextsAndTellsHowManyWait();
    void exitWritesTheUsageRecordAndEnds();
    void loginAgainRestartsWithoutAUsageRecord();
    void closingTheFrameIsRefusedAfterItsChildrenClose();
    void userWindowIsASingleChildWindow();
    void builderCommandsShowOneTopLevelWindowEach_data();
    void builderCommandsShowOneTopLevelWindowEach();
    void menuShortcutsWinInsideChildWindows_data();
    void menuShortcutsWinInsideChildWindows();
    void libraryCheckIsForTheSuperAdministratorOnly_data();
    void libraryCheckIsForTheSuperAdministratorOnly();
    void libraryCheckShowsADamagedDatabase();
};

void tst_MainWindow::cleanup()
{
    // Browse and find windows are top-level windows of their own. Deleting one also deletes
    // the top-level widgets it owns (its popup menu), so hold them by guarded pointers.
    QList<QPointer<QWidget>> windows;
    // The windows are collected first and deleted in a second pass, because a deletion can also
    // destroy widgets that come later in this list of plain pointers.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("frmBrowse") ||
            w->objectName() == QStringLiteral("frmFind") ||
            w->objectName() == QStringLiteral("frmBuild") ||
            w->objectName() == QStringLiteral("能力测验2")) {
            windows << w;
        }
    }
    for (const QPointer<QWidget>& w : windows) {
        // A guarded pointer turns null when its widget went together with an earlier one, and
        // deleting null does nothing.
        delete w.data();
    }
}

// Level 1 sees all seven menus, level 2 loses mulog, and level 3 also loses mnuAdd and mnubrowse.
void tst_MainWindow::menusVisibleByLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("visible");
    const QStringList all = {"mnu_SysTem", "mnuAdd",    "mnubrowse", "mnu_FindData",
                             "mulog",      "mnu_About", "mnu_Exit"};
    QTest::newRow("super administrator") << 1 << all;
    QTest::newRow("teacher") << 2 << QStringList{"mnu_SysTem",   "mnuAdd",    "mnubrowse",
                                                 "mnu_FindData", "mnu_About", "mnu_Exit"};
    QTest::newRow("student") << 3
                             << QStringList{"mnu_SysTem", "mnu_FindData", "mnu_About", "mnu_Exit"};
}

void tst_MainWindow::menusVisibleByLevel()
{
    QFETCH(int, level);
    QFETCH(QStringList, visible);
    LoggedIn session(level);
    QCOMPARE(session.visibleTopMenus(), visible);
    QCOMPARE(session.window().windowTitle(), QStringLiteral("Kelvastra-") + BannerText());
}

void tst_MainWindow::menuCaptionsShortcutsAndDividers()
{
    LoggedIn session(1);
    MainWindow& w = session.window();
    const QList<QAction*> add = w.menuItem(QStringLiteral("mnuAdd"))->menu()->actions();
    QStringList captions;
    for (QAction* a : add) {
        // Each entry becomes "caption|shortcut". PortableText keeps the key names the same on
        // every platform and in every language, and an entry without a shortcut ends in a bare
        // bar, as the divider among the expected captions does.
        captions << a->text() + u'|' + a->shortcut().toString(QKeySequence::PortableText);
    }
    QCOMPARE(captions, QStringList({"导入课件文件夹(&C)...|Ctrl+C", "导入力学知识|Ctrl+F",
                                    "导入光学知识|Ctrl+I", "导入电学知识|Ctrl+O", "导入习题|Ctrl+P",
                                    "___积件__________|", "导入文本(&A)|Ctrl+D",
                                    "导入图片(&L)|Ctrl+E", "导入动画,视频(&C)|Ctrl+G",
                                    "导入音频(&E)|Ctrl+H", "导入Office软件(&O)|Ctrl+R"}));
    // These items are expected to be disabled, so they can't be triggered like commands.
    QVERIFY(!w.menuItem(QStringLiteral("mnu_bar"))->isEnabled());
    QVERIFY(!w.menuItem(QStringLiteral("mnubar1"))->isEnabled());
    QCOMPARE(w.menuItem(QStringLiteral("mnu能力"))->shortcut(),
             QKeySequence(QStringLiteral("Ctrl+X")));
    QCOMPARE(w.menuItem(QStringLiteral("mnu_Weave"))->shortcut(),
             QKeySequence(QStringLiteral("Ctrl+Z")));
    QCOMPARE(w.menuItem(QStringLiteral("mnuInfo1(3)"))->shortcut(),
             QKeySequence(QStringLiteral("Ctrl+V")));
}

// Sends the same kind of key presses to a teacher and to a student. The teacher's part shows that
// the keys do reach the commands, without which the student's unchanged values would prove
// nothing.
void tst_MainWindow::hiddenMenusTakeTheirShortcutsAlong()
{
    {
        // The inner block ends the teacher's session before the student's begins, since both write
        // the same global login state and would otherwise have two frames open at once.
        LoggedIn teacher(2);
        teacher.window();
        QTest::keyClick(&teacher.window(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(Handoffs().PendingTitle, QStringLiteral("导入文件夹"));
        QTest::keyClick(&teacher.window(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(Handoffs().PendingTitle, QStringLiteral("习题"));
    }
    // Building this session also clears the title left by the teacher's Ctrl+V, so any value found
    // below can only come from the student's keys.
    LoggedIn student(3);
    student.window();
    for (Qt::Key key : {Qt::Key_C, Qt::Key_E, Qt::Key_V, Qt::Key_K}) {
        QTest::keyClick(&student.window(), key, Qt::ControlModifier);
    }
    QCOMPARE(Handoffs().PendingTitle, QString());
    QCOMPARE(Handoffs().PendingKind, 0);
}

void tst_MainWindow::commandsWriteTheHandOffValues_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("kind");
    // Stands for a command that leaves the pattern alone. The test plants this same text before
    // the command and expects to find it again.
    const QString keep = QStringLiteral("(unchanged)");
    QTest::newRow("import folder") << "mnu_AddFolder"
                                   << "导入文件夹"
                                   << "*.*" << 1;
    QTest::newRow("import mechanics") << "mnuInfo(0)"
                                      << "力学知识"
                                      << "*.*" << 1;
    QTest::newRow("import optics") << "mnuInfo(1)"
                                   << "光学知识"
                                   << "*.*" << 1;
    QTest::newRow("import electricity") << "mnuInfo(2)"
                                        << "电学知识"
                                        << "*.*" << 1;
    QTest::newRow("import exercises") << "mnuInfo(3)"
                                      << "习题"
                                      << "*.*" << 1;
    QTest::newRow("import text") << "mnu_AddText"
                                 << "导入文本"
                                 << "*.txt;*.log;*.htm;*.html;*.mht" << 2;
    QTest::newRow("import pictures") << "mnu_AddImage"
                                     << "导入图片"
                                     << "*.bmp;*.ico;*.gif;*.jpg;*.png;*.jpeg;*.webp;*.svg" << 3;
    QTest::newRow("import media")
        << "mnu_AddMedia"
        << "导入动画,视频"
        << "*.exe;*.swf;*.dat;*.avi;*.mpeg;*.rm;*.rmvb;*.3gp;*.mp4;*.webm;*.mkv;*.mov;*.m4v" << 4;
    // The title handed over is a text of its own and not the menu caption: the caption here reads
    // 导入音频(&E), the title 导入音频文件.
    QTest::newRow("import audio") << "mnu_AddSound"
                                  << "导入音频文件"
                                  << "*.Mdi;*.mp3;*.mav;*.wav;*.flac;*.m4a;*.aac;*.ogg" << 5;
    QTest::newRow("import office") << "mnu_AddOffice"
                                   << "导入Office软件"
                                   << "*.doc;*.xls;*.ppt;*.mdb;*.docx;*.xlsx;*.pptx;*.pdf" << 6;
    // The browse commands by kind set title and kind but keep the pattern, while the browse
    // commands by subject below write "*.*" like the imports.
    QTest::newRow("browse folders") << "mnu_BroFolder"
                                    << "浏览文件夹" << keep << 1;
    QTest::newRow("browse mechanics") << "mnuInfo1(0)"
                                      << "力学知识"
                                      << "*.*" << 1;
    QTest::newRow("browse exercises") << "mnuInfo1(3)"
                                      << "习题"
                                      << "*.*" << 1;
    QTest::newRow("browse text") << "mnu_BroText"
                                 << "浏览文本" << keep << 2;
    QTest::newRow("browse pictures") << "mnu_BroImage"
                                     << "浏览图片" << keep << 3;
    QTest::newRow("browse media") << "mnu_BroMedia"
                                  << "浏览动画,视频" << keep << 4;
    QTest::newRow("browse audio") << "mnu_BroSound"
                                  << "浏览音频文件" << keep << 5;
    QTest::newRow("browse office") << "mnu_BroOffice"
                                   << "浏览Office软件" << keep << 6;
}

// Uses level 1, which has all the menus, and finds each item by its object name, so a renamed item
// breaks its row here.
void tst_MainWindow::commandsWriteTheHandOffValues()
{
    QFETCH(QString, item);
    QFETCH(QString, title);
    QFETCH(QString, pattern);
    QFETCH(int, kind);
    LoggedIn session(1);
    session.window();
    // Planted after the window exists and right before the command, so that whatever changes it is
    // the command and not the opening of the window.
    Handoffs().PendingPattern = QStringLiteral("(unchanged)");
    session.window().menuItem(item)->trigger();
    QCOMPARE(Handoffs().PendingTitle, title);
    QCOMPARE(Handoffs().PendingPattern, pattern);
    QCOMPARE(Handoffs().PendingKind, kind);
}

void tst_MainWindow::patternsAreReadAtTheMomentOfTheCommand()
{
    LoggedIn session(2);
    session.window();
    // The setting changes after the window was built. A pattern read once at the start and kept
    // would still give the old list here.
    WriteSetting(QStringLiteral("txtImage"), QStringLiteral("*.webp"));
    session.window().menuItem(QStringLiteral("mnu_AddImage"))->trigger();
    QCOMPARE(Handoffs().PendingPattern, QStringLiteral("*.webp"));
}

// Two sessions, each with its own empty settings: the first shows the defaults being written, the
// second that they are not written over a setting already there.
void tst_MainWindow::firstUseWritesThePatternDefaultsOnce()
{
    {
        LoggedIn fresh(1);
        fresh.window();
        // The first program's patterns, then today's formats of the same kinds.
        QCOMPARE(ReadSetting(QStringLiteral("txtImage")),
                 QStringLiteral("*.bmp;*.ico;*.gif;*.jpg;*.png;*.jpeg;*.webp;*.svg"));
        QCOMPARE(ReadSetting(QStringLiteral("txtMedia")),
                 QStringLiteral("*.exe;*.swf;*.dat;*.avi;*.mpeg;*.rm;*.rmvb;*.3gp;*.mp4;*.webm;"
                                "*.mkv;*.mov;*.m4v"));
        QCOMPARE(ReadSetting(QStringLiteral("txtOffice")),
                 QStringLiteral("*.doc;*.xls;*.ppt;*.mdb;*.docx;*.xlsx;*.pptx;*.pdf"));
        QCOMPARE(ReadSetting(QStringLiteral("txtSound")),
                 QStringLiteral("*.Mdi;*.mp3;*.mav;*.wav;*.flac;*.m4a;*.aac;*.ogg"));
        QCOMPARE(ReadSetting(QStringLiteral("txtText")),
                 QStringLiteral("*.txt;*.log;*.htm;*.html;*.mht"));
    }
    LoggedIn used(1);
    // This has to come before window(), which is what writes the defaults. With txtText already
    // stored the whole step is skipped, so txtImage stays empty as well.
    WriteSetting(QStringLiteral("txtText"), QStringLiteral("*.md"));
    used.window();
    QCOMPARE(ReadSetting(QStringLiteral("txtText")), QStringLiteral("*.md"));
    QCOMPARE(ReadSetting(QStringLiteral("txtImage")), QString()); // nothing written at all
}

void tst_MainWindow::clockShowsTheTimeEverySecond()
{
    LoggedIn session(1);
    MainWindow& w = session.window();
    QCOMPARE(w.clockTimer()->interval(), 1000);
    QVERIFY(w.clockTimer()->isActive());
    auto* panel = w.findChild<QLabel*>(QStringLiteral("Panel1"));
    // The time is one the test chooses, so the expected text stands still while the label catches
    // up. The limit of 3000 ms leaves room for about three ticks of the 1000 ms timer.
    session.world.platform.clock = QDateTime(QDate(2012, 9, 1), QTime(8, 30, 15));
    QTRY_COMPARE_WITH_TIMEOUT(panel->text(), GeneralDateText(session.world.platform.clock), 3000);
}

// Without the search indexes a teacher gets only the status bar text, while the super
// administrator is asked first and sees a different text after answering no.
void tst_MainWindow::loginToALibraryWithoutIndexesTellsInTheStatusBar_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("answer"); // 0: no question
    QTest::addColumn<QString>("said");
    QTest::newRow("teacher: no box") << 2 << 0 << QStringLiteral("直到超级管理员打开积件库");
    QTest::newRow("super administrator, 否")
        << 1 << int(Msg::No) << QStringLiteral("下次打开积件库时会再次询问");
}

void tst_MainWindow::loginToALibraryWithoutIndexesTellsInTheStatusBar()
{
    QFETCH(int, level);
    QFETCH(int, answer);
    QFETCH(QString, said);
    LoggedIn session(level);
    QString error;
    QVERIFY(SearchIndex::drop(CurrentDb().conn(), CurrentDb().dialect()));
    if (answer != 0) {
        // The answer must be waiting before the window is shown, because the question comes up
        // inside ShowMainWindow().
        session.world.dialogs.answer(answer);
    }
    // Opens the window the way the program does after a login, since the index check belongs to
    // that path, and hands it to main, which deletes it at the end.
    session.main.reset(ShowMainWindow());
    QCOMPARE(session.world.dialogs.shown.size(), answer != 0 ? 1 : 0);
    QVERIFY2(session.main->statusBar()->currentMessage().contains(said),
             qPrintable(session.main->statusBar()->currentMessage()));
}

// An imported text is first only marked as waiting, and showing the main window starts the reading
// in the background. That is why the count is 1 straight after the import and is then polled until
// it drops to 0.
void tst_MainWindow::loginReadsTheWaitingTextsAndTellsHowManyWait()
{
    LoggedIn session(2);
    const QString source =
        session.world.writeFile(QStringLiteral("src/杠杆.txt"), QByteArray("杠杆的平衡条件"));
    QVERIFY(ImportFile(source, Schema::KindText, QStringLiteral("导入文本")));
    QCOMPARE(ContentTable::waitingCount(CurrentDb().conn(), CurrentDb().dialect()), 1);
    session.main.reset(ShowMainWindow());
    QLabel* waiting = session.main->contentWaitingLabel();
    QVERIFY(waiting);
    QTRY_COMPARE(ContentTable::waitingCount(CurrentDb().conn(), CurrentDb().dialect()), 0);
    QTRY_VERIFY(waiting->isHidden());
    // The words searched for are in the text of the file but not in its name, 杠杆.txt, so a hit
    // shows that the content was read and indexed.
    const ItemQuery found =
        FindQuery(CurrentDb(), ContentCondition(), QStringLiteral("平衡条件"), QString());
    QCOMPARE(CurrentDb().OpenRecordset(found.sql, found.params).RecordCount(), 1);
    // While items wait, the status bar says how many.
    auto* reader = session.main->findChild<BackgroundContentReader*>();
    QVERIFY(reader);
    // Sends the reader's own signal by hand, which tests the label with a count of 3 without
    // having to keep three items waiting.
    Q_EMIT reader->waitingChanged(3);
    QVERIFY(waiting->isVisible());
    QVERIFY2(waiting->text().contains(QStringLiteral("还有 3 个积件的文字等待读取")),
             qPrintable(waiting->text()));
}

// The login was at 14:00:30 and the clock now says 14:03:01. That is 151 seconds, a little over
// two and a half minutes, and the record must say 3, so the minutes are not simply cut off.
void tst_MainWindow::exitWritesTheUsageRecordAndEnds()
{
    LoggedIn session(2, QStringLiteral("Zhang"));
    session.world.platform.clock = QDateTime(QDate(2011, 3, 5), QTime(14, 3, 1));
    session.window().menuItem(QStringLiteral("mnu_Exit"))->trigger();
    QCOMPARE(session.world.platform.endReasons.size(), 1);
    Recordset rs = CurrentDb().OpenRecordset(QStringLiteral("使用时间"));
    QCOMPARE(rs.RecordCount(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("用户名")).toString(), QStringLiteral("Zhang"));
    QCOMPARE(rs.Fields(QStringLiteral("使用分钟")).toInt(), 3);
}

// A new login starts the program's own file again, ends this process and clears the login state.
// The usage table must stay empty, unlike after mnu_Exit.
void tst_MainWindow::loginAgainRestartsWithoutAUsageRecord()
{
    LoggedIn session(1);
    session.window().menuItem(QStringLiteral("mnu_LoginAgain"))->trigger();
    QCOMPARE(session.world.platform.started.size(), 1);
    QCOMPARE(session.world.platform.started.first().program,
             QCoreApplication::applicationFilePath());
    QVERIFY(session.world.platform.ended());
    QVERIFY(Shared().CurrentUserName.isEmpty());
    QVERIFY(!Shared().LoginSucceeded);
    QCOMPARE(usageRows(), 0);
}

// Closing the frame closes its child windows but not the frame itself: close() returns false and a
// message points the user to the exit command, which is the one that writes the usage record.
void tst_MainWindow::closingTheFrameIsRefusedAfterItsChildrenClose()
{
    LoggedIn session(1);
    MainWindow& w = session.window();
    w.menuItem(QStringLiteral("mnu_UserSetting"))->trigger();
    QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    // The child window leaves the list only once the event loop has run, so the count is polled
    // rather than compared at once.
    QTRY_COMPARE(w.mdiArea()->subWindowList().size(), 0);
    QCOMPARE(session.world.dialogs.prompts(), QStringList{QStringLiteral("请点击退出,关闭系统")});
    QCOMPARE(session.world.dialogs.last().buttons, 64);
    QVERIFY(!session.world.platform.ended());
}

void tst_MainWindow::userWindowIsASingleChildWindow()
{
    LoggedIn session(1);
    MainWindow& w = session.window();
    w.menuItem(QStringLiteral("mnu_UserSetting"))->trigger();
    // The second trigger must bring back the open window instead of adding another.
    w.menuItem(QStringLiteral("mnu_UserSetting"))->trigger();
    QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
    QCOMPARE(w.mdiArea()->subWindowList().first()->widget()->objectName(),
             QStringLiteral("frmUser"));
}

void tst_MainWindow::builderCommandsShowOneTopLevelWindowEach_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("folderText");
    QTest::newRow("courseware") << "mnu_Weave"
                                << "frmBuild"
                                << "生成的积件文件夹";
    QTest::newRow("exercises") << "mnu能力"
                               << "能力测验2"
                               << "能力测验";
}

// Triggers the command twice and looks for its window among the top-level widgets, since a builder
// is not a child of the MDI area. It then runs a small build to see which folder is handed over.
void tst_MainWindow::builderCommandsShowOneTopLevelWindowEach()
{
    QFETCH(QString, item);
    QFETCH(QString, window);
    QFETCH(QString, folderText);
    LoggedIn session(3); // students build courseware too
    const QString source = session.world.writeFile(QStringLiteral("source/电路.txt"), "circuit");
    QVERIFY(ImportFile(source, 2, QStringLiteral("习题")));
    MainWindow& w = session.window();
    w.menuItem(item)->trigger();
    w.menuItem(item)->trigger();
    QList<BuilderWindow*> builders;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == window) {
            // The cast gives null if a widget of that name is of another class. The check after
            // the count catches this before builder is used.
            builders << qobject_cast<BuilderWindow*>(top);
        }
    }
    QCOMPARE(builders.size(), 1);
    BuilderWindow* builder = builders.first();
    QVERIFY(builder && builder->isVisible() && !builder->parentWidget());
    QCOMPARE(w.mdiArea()->subWindowList().size(), 0);

    // Its build leaves the folder for the players in the session's hand-off.
    QTest::mouseClick(builder->searchRow()->cmdFind(), Qt::LeftButton);
    ResultListModel* rows = builder->lvw()->model();
    QCOMPARE(rows->count(), 1);
    // Ticks the found row through the model, as a click on its check box would, so that the build
    // has one item to work on.
    QVERIFY(rows->setData(rows->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    // Has to be set before the click, because mouseClick returns only after the build has run,
    // together with any question it asks.
    session.world.dialogs.answer(Msg::No);
    QTest::mouseClick(builder->cmdBuild(), Qt::LeftButton);
    // The folder name is the user's name followed directly by the text of the row, for example
    // 王老师能力测验 on the desktop for the exercises.
    QCOMPARE(Handoffs().LastBuildFolder,
             session.world.platform.desktop + QStringLiteral("/王老师") + folderText);
}

void tst_MainWindow::menuShortcutsWinInsideChildWindows_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("child");
    QTest::newRow("import window") << "mnu_AddImage"
                                   << "frmFile";
    QTest::newRow("user window") << "mnu_UserSetting"
                                 << "frmUser";
}

// A child window's own close key is Ctrl+W too; the menu command must win, and the child
// keeps Ctrl+F4 to close itself.
void tst_MainWindow::menuShortcutsWinInsideChildWindows()
{
    QFETCH(QString, opener);
    QFETCH(QString, child);
    LoggedIn session(1);
    MainWindow& w = session.window();
    w.menuItem(opener)->trigger();
    QMdiSubWindow* sub = w.mdiArea()->activeSubWindow();
    QVERIFY(sub);
    QCOMPARE(sub->widget()->objectName(), child);
    // The key must be sent from inside the child window to test the conflict, so wait until the
    // focus is there. The first half of the condition also guards against no widget having the
    // focus.
    QTRY_VERIFY(QApplication::focusWidget() && sub->isAncestorOf(QApplication::focusWidget()));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    QWidget* find = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("frmFind")) {
            find = top;
        }
    }
    QVERIFY(find);
    QVERIFY(find->isVisible());
    // The child window is still open, so Ctrl+W went to the menu command and did not close it.
    QCOMPARE(w.mdiArea()->subWindowList().size(), 1);

    // The find window has come to the front. It is put away and the frame and its child are made
    // active again, or the next key would not reach the child.
    find->hide();
    session.activate();
    w.mdiArea()->setActiveSubWindow(sub);
    QTRY_VERIFY(QApplication::focusWidget() && sub->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
    QTRY_COMPARE(w.mdiArea()->subWindowList().size(), 0);
}

void tst_MainWindow::libraryCheckIsForTheSuperAdministratorOnly_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("offered");
    QTest::newRow("super administrator") << 1 << true;
    QTest::newRow("teacher") << 2 << false;
    QTest::newRow("student") << 3 << false;
}

void tst_MainWindow::libraryCheckIsForTheSuperAdministratorOnly()
{
    QFETCH(int, level);
    QFETCH(bool, offered);
    LoggedIn session(level);
    MainWindow& w = session.window();
    // A stored file that no record refers to. It is the one problem the check should find, which
    // gives the report its counts of 0 records and 1 file.
    session.world.writeFile(QStringLiteral("program/Attachment/20110305140001.txt"), "no row");
    QStringList system;
    // Hidden entries are left out, so the list is what the user would see in the menu.
    for (QAction* a : w.menuItem(QStringLiteral("mnu_SysTem"))->menu()->actions()) {
        if (a->isVisible()) {
            system << a->text();
        }
    }
    QStringList expected = {QStringLiteral("用户管理(&A)"), QStringLiteral("重新登陆(&B)")};
    if (offered) {
        expected << QStringLiteral("检查积件库") << QStringLiteral("文件类型设置(&Y)");
    }
    QCOMPARE(system, expected);

    // Even when reached some other way, the check opens for the super administrator alone.
    w.menuItem(QStringLiteral("mnu_CheckLibrary"))->trigger();
    auto* check = w.findChild<LibraryCheckWindow*>(QStringLiteral("frmLibraryCheck"));
    // The window must exist exactly when the level allows it; for the other levels the test ends
    // after this, as there is nothing more to look at.
    QCOMPARE(check != nullptr, offered);
    if (!check) {
        return;
    }
    QVERIFY(check->isVisible());
    QVERIFY(check->isModal());
    // The bar is already at its end when the trigger returns, so the whole check has run by then
    // and no polling is needed.
    QCOMPARE(check->findChild<QProgressBar*>(QStringLiteral("prgCheck"))->value(), 1000);
    QCOMPARE(check->findChild<QPlainTextEdit*>(QStringLiteral("txtReport"))->toPlainText(),
             QStringLiteral("没有记录的存储文件:“20110305140001.txt”\n"
                            "发现 1 个问题(0 条记录,1 个存储文件)。"));
    check->close();
}

void tst_MainWindow::libraryCheckShowsADamagedDatabase()
{
    // An index whose rows no longer match its table: every row still reads, only the
    // engine's own check finds it.
    LoggedIn session(1);
    // Enough rows to spread the table and its index over many pages of the database file.
    QVERIFY(AddManyItemRows(2000));
    // Lets go of the open connection before the file is changed underneath it. The check then
    // opens the damaged file afresh instead of working with pages it already holds.
    Shared().currentDb.reset();
    // Returns a text that says what went wrong, or an empty one when the page was damaged as
    // asked.
    const QString damaged = DamageSqlitePage(session.world.path(QStringLiteral("program/Data.mdb")),
                                             QStringLiteral("tblAttachment_save"), 1000, 2000);
    QVERIFY2(damaged.isEmpty(), qPrintable(damaged));
    MainWindow& w = session.window();
    w.menuItem(QStringLiteral("mnu_CheckLibrary"))->trigger();
    auto* check = w.findChild<LibraryCheckWindow*>(QStringLiteral("frmLibraryCheck"));
    QVERIFY(check);
    QCOMPARE(check->findChild<QLabel*>(QStringLiteral("lblStatus"))->text(),
             QStringLiteral("检查完毕:数据库已损坏,请看下面的说明。"));
    const QString report =
        check->findChild<QPlainTextEdit*>(QStringLiteral("txtReport"))->toPlainText();
    // The report must begin with the damage and name the index concerned. On failure only its
    // first 500 characters are printed, as a report on a damaged library can be long.
    QVERIFY2(report.startsWith(QStringLiteral("数据库已损坏:索引“tblAttachment_save”")),
             qPrintable(report.left(500)));
    QVERIFY(report.contains(QStringLiteral("数据库损坏后请不要再往这个积件库里导入或修改")));
    check->close();
}

// Supplies a main() with a QApplication, which the widgets need. The moc file has to be included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
