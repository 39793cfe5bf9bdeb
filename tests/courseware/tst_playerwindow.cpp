/*
 * Drives the player window with fake viewers and checks what it asks of them, in presentation and
 * exercise mode. A test builds a PlayerWorld, which writes the courseware folder, installs the
 * viewer factory and shows the owner window. It then creates a player and acts on it through its
 * buttons, list, timers or keys. The fakes append each request to one shared log, so a test
 * compares that log, the selected index and the recorded dialogs with what it expects. Tests clear
 * the log after their setup steps, and tests of changed documents queue the dialog's answer before
 * the action that asks.
 */
#include "controls/PatternChanges.h"
#include "controls/Twips.h"
#include "courseware/PlayerWindow.h"
#include "courseware/ViewerChoice.h"
#include "courseware/Viewers.h"
#include "storage/Settings.h"
#include "support/TestWorld.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <utility>

namespace {

// Stands for the document a viewer shows: it takes the focus and writes down the keys it
// gets, which it keeps for itself, as an office document or a page does.
class DocumentPane final : public QWidget
{
public:
    // The log is held by reference, so the list passed in must outlive the pane. Here it belongs
    // to the factory, and windows are destroyed before the factory is.
    DocumentPane(QWidget* parent, QStringList& log) : QWidget(parent), m_log(log)
    {
        setFocusPolicy(Qt::StrongFocus);
        resize(100, 100);
    }

protected:
    // The base handler is not called, because it would ignore the event and let it travel on to
    // the parent widgets. Left accepted, the key ends here, so one key press gives exactly one log
    // line.
    void keyPressEvent(QKeyEvent* event) override
    {
        // The portable key name is logged, the same text a test gets from
        // QKeySequence(key).toString(): the left arrow gives "key Left".
        m_log << QStringLiteral("key ") + QKeySequence(event->key()).toString();
    }

private:
    QStringList& m_log;
};

// What both fake viewers share: their widget with a document pane in it, the file shown, and
// a document that a test marks as changed and whose save it ends.
class FakeViewer : public QObject
{
public:
    // The viewer makes its widget under the parent the window passes, then makes itself a child of
    // that widget. Deleting the window therefore deletes the widget, the pane and the viewer
    // together, and the QPointers in the factory turn null.
    FakeViewer(QWidget* parent, QStringList& log) : m_widget(new QWidget(parent)), m_log(log)
    {
        setParent(m_widget);
        pane = new DocumentPane(m_widget, log);
    }
    // Ends the save under way as saveOutcome says.
    void finishSave()
    {
        // The flag falls before the callback runs, so a window that asks isModified() from inside
        // the callback already sees a saved document. A failed outcome leaves the document
        // changed.
        if (saveOutcome) {
            modified = false;
        }
        // The stored callback is emptied before it is called, so a new save started from inside
        // the callback is kept and not wiped afterwards.
        std::exchange(m_saving, {})(saveOutcome);
    }

    DocumentPane* pane = nullptr;
    // Set by tests to stand for an edit. It falls on a successful save, when a file is shown and
    // when the viewer is blanked, so setting it must come after the file has been presented.
    bool modified = false;
    // As constructed it stands for a save that succeeds. A test assigns Fail(...) to make the next
    // save end with that problem.
    Result<> saveOutcome;
    // The save ends by itself from the event loop, for a window that cannot wait for the test.
    bool finishAtOnce = false;

protected:
    // Logs the request with the bare file name, such as "showFile b.txt". The suffix " (hidden)"
    // appears when the window makes the request before bringing the viewer up; expected logs carry
    // no suffix, so they check that order too.
    void show(const QString& line, const QString& path)
    {
        m_log << line + QFileInfo(path).fileName() +
                     (m_widget->isHidden() ? QStringLiteral(" (hidden)") : QString());
        m_file = path;
        // A newly shown file starts unchanged, so an edit to the previous one is gone from here
        // on. That is why the window has to ask before it calls this.
        modified = false;
    }
    // Keeps the callback and returns without calling it, as a save that takes time would. The end
    // comes from finishSave(), called by the test or, with finishAtOnce, by the event loop.
    void startSave(const QString& line, SavedCallback done)
    {
        m_log << line;
        m_saving = std::move(done);
        if (finishAtOnce) {
            // The viewer is the timer's context object, so nothing is called if it has been
            // deleted before the event loop gets there.
            QTimer::singleShot(0, this, [this] { finishSave(); });
        }
    }

    QWidget* m_widget;
    QStringList& m_log;
    QString m_file;
    // The callback of the save under way, empty between saves.
    SavedCallback m_saving;
};

// Viewers that only write down what the window asks of them, each line naming the file,
// and whether the viewer was hidden at the moment.
class FakeWebViewer final : public FakeViewer, public WebViewer
{
public:
    using FakeViewer::FakeViewer;
    QWidget* widget() override { return m_widget; }
    // Blanks the view. Its own log line lets tests check that the window clears the web view
    // before each load: presenting A.doc gives "N", then "LoadFiel A.doc".
    void N() override
    {
        m_log << QStringLiteral("N");
        m_file.clear();
        modified = false;
    }
    void LoadFiel(const QString& path) override { show(QStringLiteral("LoadFiel "), path); }
    void SaveN(SavedCallback done) override { startSave(QStringLiteral("SaveN"), std::move(done)); }
    QString shownFile() const override { return m_file; }
    bool isModified() const override { return modified; }
};

// The object container's counterpart of the web fake. Its log words differ ("showFile", "clear",
// "save"), so a log line tells which of the two viewers the window chose.
class FakeObjectViewer final : public FakeViewer, public ObjectViewer
{
public:
    using FakeViewer::FakeViewer;
    QWidget* widget() override { return m_widget; }
    void showFile(const QString& path) override { show(QStringLiteral("showFile "), path); }
    void clear() override
    {
        m_log << QStringLiteral("clear");
        m_file.clear();
        modified = false;
    }
    void togglePlayback() override { m_log << QStringLiteral("togglePlayback"); }
    QString shownFile() const override { return m_file; }
    bool isModified() const override { return modified; }
    void save(SavedCallback done) override { startSave(QStringLiteral("save"), std::move(done)); }
};

// Installs itself for as long as it lives, so it must exist before a player is created. It keeps
// the latest viewer of each kind for the test to reach, and it owns the log both of them write to.
class FakeViewerFactory final : public ViewerFactory
{
public:
    FakeViewerFactory() { install(this); }
    ~FakeViewerFactory() override { install(nullptr); }

    WebViewer* createWebViewer(QWidget* parent) override
    {
        web = new FakeWebViewer(parent, log);
        return web;
    }
    ObjectViewer* createObjectViewer(QWidget* parent) override
    {
        object = new FakeObjectViewer(parent, log);
        return object;
    }

    QStringList log;
    // Guarded pointers, because the window's widgets own the viewers. They are null before a
    // player exists and again after it has been deleted.
    QPointer<FakeWebViewer> web;
    QPointer<FakeObjectViewer> object;
};

// Finds a descendant by object name and type. When there is none it prints both before returning
// null, so the output tells which control a test was after.
template <typename T> T* child(const QWidget* window, const QString& name)
{
    T* found = window->findChild<T*>(name);
    if (!found) {
        qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    }
    return found;
}

// The texts in row order, so that one comparison checks both which files are listed and how they
// are sorted.
QStringList entries(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out << list->item(i)->text();
    }
    return out;
}

// In the order a file list box shows them; the office owner file, the hidden file and the
// subfolder are not listed.
const QStringList kListed = {"A.doc", "b.txt", "c.PNG", "d.swf", "e.avi", "README"};

// The file that the latest presentation showed, empty when nothing was presented.
QString lastPresented(const QStringList& log)
{
    // Searches from the end and passes over lines such as "N", "SaveN" or "key Left", which
    // present no file.
    for (qsizetype i = log.size() - 1; i >= 0; --i) {
        const QString& line = log.at(i);
        if (line.startsWith(QStringLiteral("LoadFiel ")) ||
            line.startsWith(QStringLiteral("showFile "))) {
            // Takes the second word: "LoadFiel c.PNG" gives "c.PNG", and a " (hidden)" suffix is
            // dropped. File names used with this helper must not contain a space.
            return line.section(u' ', 1, 1);
        }
    }
    return QString();
}

// The map is ordered by the addresses of its keys, which does not matter as each pattern is
// written under its own key. A failed write marks the test as failed but returns from this helper
// alone, so the calling test runs on.
void writePatterns(const QMap<const char*, QString>& patterns)
{
    for (auto it = patterns.begin(); it != patterns.end(); ++it) {
        QVERIFY(WriteSetting(QString::fromLatin1(it.key()), it.value()));
    }
}

// A courseware folder just built on the desktop, the builder window that owns the player,
// the first-use patterns, and fake viewers.
struct PlayerWorld
{
    // The patterns and the folder are written before a test can create a player, since the window
    // reads both. The names added to kListed are there to be left out of the list.
    PlayerWorld()
    {
        for (const PatternDefault& d : kFirstUsePatterns) {
            WriteSetting(QString::fromLatin1(d.key), QString::fromLatin1(d.patterns));
        }
        folder = world.path(QStringLiteral("desktop/admin生成的积件文件夹"));
        for (const QString& name : kListed + QStringList{"~$A.doc", ".hidden", "sub/x.txt"}) {
            world.writeFile(QStringLiteral("desktop/admin生成的积件文件夹/") + name, "x");
        }
        owner.setObjectName(QStringLiteral("frmBuild"));
        owner.setGeometry(100, 80, 1000, 700);
        owner.show();
        // The player takes the folder through this string and empties it, so folder keeps a copy
        // for later comparisons.
        lastBuildFolder = folder;
    }
    // Runs before the members are destroyed, so the windows go while the factory, the log and the
    // recorded dialogs still exist.
    ~PlayerWorld()
    {
        // The presentation player has a single instance: none may outlive its test. A change
        // a test left would ask once more.
        for (FakeViewer* viewer : {static_cast<FakeViewer*>(viewers.web.data()),
                                   static_cast<FakeViewer*>(viewers.object.data())}) {
            if (viewer) {
                viewer->modified = false;
            }
        }
        // topLevelWidgets() returns a list of its own, so deleting windows does not disturb the
        // loop. A player that has an owner counts as top level as well, because it is a window.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<PlayerWindow*>(w)) {
                delete w;
            }
        }
    }

    // Opens the player, or gets the one already open, and waits until it is active, since focus
    // and key presses depend on that. If it does not become active a warning is printed and the
    // window is returned all the same.
    PlayerWindow* present()
    {
        PlayerWindow* w = PlayerWindow::showPresentation(lastBuildFolder, &owner);
        if (!QTest::qWaitForWindowActive(w)) {
            qWarning("the player did not become active");
        }
        return w;
    }

    TestWorld world;
    // Declared after world and before owner, so it is destroyed after the owner window and
    // anything the owner still holds.
    FakeViewerFactory viewers;
    QWidget owner;
    QString lastBuildFolder;
    QString folder;
};

QWidget* webWidget(PlayerWindow* w)
{
    return child<QWidget>(w, QStringLiteral("Web"));
}

QWidget* wwWWidget(PlayerWindow* w)
{
    return child<QWidget>(w, QStringLiteral("wwW"));
}

// Fires a timer by hand. The signal is private to QTimer, so it is invoked by name. The connected
// slots have run when this returns, and the test need not wait out an interval such as 50 seconds.
void timeout(QTimer* timer)
{
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

} // namespace

class tst_PlayerWindow : public QObject
{
    Q_OBJECT

private slots:
    void presentationOpensOnTheBuildFolder();
    void barHoldsItsControls_data();
    void barHoldsItsControls();
    void previousAndNextStopAtTheEnds_data();
    void previousAndNextStopAtTheEnds();
    void clickOnTheSelectedEntryPresentsItAgain();
    void autoPlayStepsUntilTheLastFile();
    void optionFiltersTheListAndShowsAViewer_data();
    void optionFiltersTheListAndShowsAViewer();
    void changedPatternsRelistTheOptionChosen();
    void fileGoesToItsViewer_data();
    void fileGoesToItsViewer();
    void secondShowBringsTheOpenPlayerForward();
    void exerciseViewerIsModalAndUsesTheWebView();
    void saveReportsTheOutcome_data();
    void saveReportsTheOutcome();
    void resizeFollowsTheDesignRules_data();
    void resizeFollowsTheDesignRules();
    void fullScreenAndPlaybackKeys();
    void documentShownKeepsItsKeys_data();
    void documentShownKeepsItsKeys();
    void leavingAChangedDocumentAsks_data();
    void leavingAChangedDocumentAsks();
    void aWindowDeletedOnAChangedDocumentAsksToo_data();
    void aWindowDeletedOnAChangedDocumentAsksToo();
    void closingBeforeTheProgramEndsAsks_data();
    void closingBeforeTheProgramEndsAsks();
    void objectViewerOpensWithTheSystem();
};

// Opening lists the folder but selects and presents nothing: the index is -1 and the log stays
// empty. The owner serves to place the window, and the build folder is emptied once it has been
// taken over.
void tst_PlayerWindow::presentationOpensOnTheBuildFolder()
{
    PlayerWorld s;
    PlayerWindow* w = s.present();
    QCOMPARE(w->objectName(), QStringLiteral("frmDemo"));
    QCOMPARE(w->windowTitle(), QStringLiteral("生成课件"));
    QVERIFY(w->isWindow());
    QCOMPARE(w->windowModality(), Qt::NonModal);
    // Its own window: closing the builder leaves it open.
    QCOMPARE(w->parentWidget(), nullptr);
    // The centres may differ by one pixel, as halving an odd width or height rounds.
    QVERIFY(qAbs(w->frameGeometry().center().x() - s.owner.frameGeometry().center().x()) <= 1);
    QVERIFY(qAbs(w->frameGeometry().center().y() - s.owner.frameGeometry().center().y()) <= 1);

    QCOMPARE(s.lastBuildFolder, QString());
    QCOMPARE(w->shownFolder(), s.folder);
    auto* f1 = child<QListWidget>(w, "f1");
    QCOMPARE(entries(f1), kListed);
    QCOMPARE(w->selectedIndex(), -1);
    QVERIFY(child<QRadioButton>(w, "Opt(1)")->isChecked());
    QVERIFY(webWidget(w)->isVisible());
    QVERIFY(!wwWWidget(w)->isVisible());
    QVERIFY(!child<QCheckBox>(w, "chk")->isChecked());
    auto* timer1 = child<QTimer>(w, "Timer1");
    QVERIFY(!timer1->isActive());
    // An interval of 0 with the timer stopped is the state without auto-play; checking the box
    // sets the real interval.
    QCOMPARE(timer1->interval(), 0);
    QCOMPARE(s.viewers.log, QStringList());
}

void tst_PlayerWindow::barHoldsItsControls_data()
{
    QTest::addColumn<bool>("exercises");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // empty: the control is absent
    QTest::addColumn<QPoint>("twips");
    // Both modes share the same bar positions and differ in two controls: the group with the kind
    // options belongs to the presentation, the save button to the exercises. The empty text marks
    // the one that must be missing.
    const auto rows = [](bool exercises) {
        const char* mode = exercises ? "exercises" : "presentation";
        const auto row = [&](const char* name, const char* text, QPoint at) {
            QTest::addRow("%s %s", mode, name)
                << exercises << QString::fromLatin1(name) << QString::fromUtf8(text) << at;
        };
        row("Fra", exercises ? "" : "积件演示", {-120, 0});
        row("chk", "自动演示", {0, 720});
        row("Command1", exercises ? "保存" : "", {3480, 720});
        row("cmdBefore", "上一个", {4680, 720});
        row("cmdAfter", "下一个", {6000, 720});
        row("cmdClose", "关闭", {7440, 720});
        row("cmdFullScreen", "全屏", {8640, 720});
    };
    rows(false);
    rows(true);
}

// The window is not shown here, so the controls must have their places as soon as the constructor
// has run.
void tst_PlayerWindow::barHoldsItsControls()
{
    QFETCH(bool, exercises);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QPoint, twips);
    PlayerWorld s;
    PlayerWindow w(exercises ? PlayerWindow::Mode::Exercises : PlayerWindow::Mode::Presentation,
                   s.lastBuildFolder, &s.owner);
    auto* bar = child<QWidget>(&w, "Picture1");
    auto* control = bar->findChild<QWidget*>(name);
    // A missing control must be absent from the whole window and not merely from the bar, so that
    // it cannot turn up under another parent.
    if (text.isEmpty()) {
        QVERIFY(!control);
        QVERIFY(!w.findChild<QWidget*>(name));
        return;
    }
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), bar);
    // A group box carries its caption as a title and is not a button, so it is asked first; the
    // other controls in the table are buttons of some kind.
    const QString shown = qobject_cast<QGroupBox*>(control)
                              ? qobject_cast<QGroupBox*>(control)->title()
                              : qobject_cast<QAbstractButton*>(control)->text();
    QCOMPARE(shown, text);
    // The table is in twips, 15 to a pixel: cmdBefore at (4680, 720) must stand at (312, 48), and
    // the group at -120 begins 8 pixels left of the bar.
    QCOMPARE(control->pos(), Twips::rect(twips.x(), twips.y(), 0, 0).topLeft());
}

void tst_PlayerWindow::previousAndNextStopAtTheEnds_data()
{
    QTest::addColumn<QString>("action"); // a button, the timer, or a key sent to a widget
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("presented");
    // With six files listed the last row is 5, so "goes on" runs from row 2 to 3 and presents
    // d.swf, while a step from row 5 stays there and presents nothing.
    const int last = int(kListed.size()) - 1;
    // The keys are sent to different widgets because lists, radio buttons and push buttons each
    // have a use of their own for arrow keys. The window has to get the key first whichever of
    // them has the focus.
    const QList<std::pair<const char*, const char*>> nextActions = {{"cmdAfter", ""},
                                                                    {"Timer1", ""},
                                                                    {"Right", "cmdClose"},
                                                                    {"Down", "f1"},
                                                                    {"PageDown", "Opt(3)"}};
    for (const auto& [action, focus] : nextActions) {
        QTest::addRow("%s with none selected takes the first", action)
            << action << focus << -1 << 0 << kListed.first();
        QTest::addRow("%s goes on", action) << action << focus << 2 << 3 << kListed.at(3);
        QTest::addRow("%s on the last does nothing", action)
            << action << focus << last << last << "";
    }
    // Going back is not the mirror image of going on: with nothing selected, next takes row 0 but
    // previous stays at -1.
    const QList<std::pair<const char*, const char*>> previousActions = {
        {"cmdBefore", ""}, {"Left", "f1"}, {"Up", "Opt(3)"}, {"PageUp", "cmdAfter"}};
    for (const auto& [action, focus] : previousActions) {
        QTest::addRow("%s goes back", action) << action << focus << 2 << 1 << kListed.at(1);
        QTest::addRow("%s on the first does nothing", action) << action << focus << 0 << 0 << "";
        QTest::addRow("%s with none selected does nothing", action)
            << action << focus << -1 << -1 << "";
    }
}

void tst_PlayerWindow::previousAndNextStopAtTheEnds()
{
    QFETCH(QString, action);
    QFETCH(QString, focus);
    QFETCH(int, start);
    QFETCH(int, selected);
    QFETCH(QString, presented);
    PlayerWorld s;
    PlayerWindow* w = s.present();
    auto* f1 = child<QListWidget>(w, "f1");
    // Choosing a row presents its file at once. That is checked here and then cleared from the
    // log, so that what follows shows the effect of the action alone.
    if (start >= 0) {
        f1->setCurrentRow(start);
        QCOMPARE(lastPresented(s.viewers.log), kListed.at(start));
    }
    s.viewers.log.clear();

    const QMap<QString, Qt::Key> keys = {
        {"Right", Qt::Key_Right}, {"Down", Qt::Key_Down}, {"PageDown", Qt::Key_PageDown},
        {"Left", Qt::Key_Left},   {"Up", Qt::Key_Up},     {"PageUp", Qt::Key_PageUp}};
    if (keys.contains(action)) {
        auto* target = child<QWidget>(w, focus);
        target->setFocus();
        // Focus may arrive through the event loop, so the test waits for it before sending the
        // key.
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, keys.value(action));
    } else if (action == QStringLiteral("Timer1")) {
        timeout(child<QTimer>(w, action));
    } else {
        child<QPushButton>(w, action)->click();
    }
    QCOMPARE(w->selectedIndex(), selected);
    QCOMPARE(lastPresented(s.viewers.log), presented);
    // The keys never change the kind option, also with the focus on one of its buttons.
    QCOMPARE(w->kindOption(), KindOption::Folder);
}

// The first click changes the row and must present the file once, not once for the row and again
// for the click. The second click changes no row, so the presentation has to come from the click
// itself.
void tst_PlayerWindow::clickOnTheSelectedEntryPresentsItAgain()
{
    PlayerWorld s;
    PlayerWindow* w = s.present();
    auto* f1 = child<QListWidget>(w, "f1");
    // The item's rectangle is in viewport coordinates, which is why the clicks go to the viewport
    // and not to the list.
    const QPoint at = f1->visualItemRect(f1->item(1)).center();
    QTest::mouseClick(f1->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(s.viewers.log, QStringList{"showFile b.txt"});
    QTest::mouseClick(f1->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(s.viewers.log, QStringList({"showFile b.txt", "showFile b.txt"}));
    QCOMPARE(w->selectedIndex(), 1);
}

// Steps through the files by firing the timers by hand, so the 50000 ms interval is checked as a
// value but not waited for.
void tst_PlayerWindow::autoPlayStepsUntilTheLastFile()
{
    PlayerWorld s;
    PlayerWindow* w = s.present();
    auto* timer1 = child<QTimer>(w, "Timer1");
    auto* countdown = child<QTimer>(w, "tmrCountdown");
    auto* label = child<QLabel>(w, "lblCountdown");
    auto* chk = child<QCheckBox>(w, "chk");
    QVERIFY(!label->isVisible());

    QTest::mouseClick(chk, Qt::LeftButton);
    QVERIFY(chk->isChecked());
    QVERIFY(timer1->isActive());
    QCOMPARE(timer1->interval(), 50000);
    QVERIFY(countdown->isActive());
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("下一个: 50 秒"));

    // The first timeout takes the player from no selection to row 0 and the sixth to row 5, each
    // presenting its file.
    for (int i = 0; i < kListed.size(); ++i) {
        timeout(timer1);
        QCOMPARE(w->selectedIndex(), i);
        QCOMPARE(lastPresented(s.viewers.log), kListed.at(i));
    }
    QCOMPARE(label->text(), QStringLiteral("已是最后一个"));
    s.viewers.log.clear();
    // One more timeout on the last file presents nothing and leaves the timer running, so
    // auto-play can go on if the user steps back.
    timeout(timer1);
    QCOMPARE(w->selectedIndex(), int(kListed.size()) - 1);
    QCOMPARE(s.viewers.log, QStringList());
    QVERIFY(timer1->isActive());

    w->showPrevious();
    timeout(countdown);
    // The number depends on how much real time has passed, so anything from 1 to 50 is accepted; 0
    // and 51 are not.
    QVERIFY2(QRegularExpression(QStringLiteral("^下一个: ([1-9]|[1-4][0-9]|50) 秒$"))
                 .match(label->text())
                 .hasMatch(),
             qPrintable(label->text()));

    QTest::mouseClick(chk, Qt::LeftButton);
    QVERIFY(!timer1->isActive());
    QCOMPARE(timer1->interval(), 0);
    QVERIFY(!countdown->isActive());
    QVERIFY(!label->isVisible());
}

// Each row gives the files left by one option and the viewer that must be up. With the patterns
// the test writes, "*.TXT" matches b.txt and "*.png" matches c.PNG, so case is ignored. "*.avi;
// *.swf" also shows that the blank after the semicolon is dropped and that files keep the list's
// order, d.swf first.
void tst_PlayerWindow::optionFiltersTheListAndShowsAViewer_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("webShown");
    QTest::newRow("文件夹") << 1 << "文件夹" << kListed << false;
    QTest::newRow("文本") << 2 << "文本" << QStringList{"b.txt", "README"} << false;
    QTest::newRow("图片") << 3 << "图片" << QStringList{"c.PNG"} << true;
    QTest::newRow("动画,视频") << 4 << "动画,视频" << QStringList{"d.swf", "e.avi"} << false;
    // No file matches "*.mp3", so the list is empty rather than falling back to the whole folder.
    QTest::newRow("音频: nothing matches") << 5 << "音频" << QStringList{} << false;
    QTest::newRow("Office软件") << 6 << "Office软件" << QStringList{"A.doc"} << false;
}

void tst_PlayerWindow::optionFiltersTheListAndShowsAViewer()
{
    QFETCH(int, option);
    QFETCH(QString, caption);
    QFETCH(QStringList, listed);
    QFETCH(bool, webShown);
    PlayerWorld s;
    PlayerWindow* w = s.present();
    auto* f1 = child<QListWidget>(w, "f1");
    // Something shown in each viewer before: the object container last.
    f1->setCurrentRow(0);
    // Leaves A.doc in the web view and b.txt in the object container, so each viewer holds a
    // different file and any later change to either would show.
    f1->setCurrentRow(1);
    QCOMPARE(s.viewers.log, QStringList({"N", "LoadFiel A.doc", "showFile b.txt"}));
    s.viewers.log.clear();
    // The patterns are read when the option is chosen, not when the window opened.
    writePatterns({{SettingKey::TextPatterns, "*.TXT;README"},
                   {SettingKey::ImagePatterns, "*.png;*.bmp"},
                   {SettingKey::MediaPatterns, "*.avi; *.swf"},
                   {SettingKey::SoundPatterns, "*.mp3"},
                   {SettingKey::OfficePatterns, "*.doc;*.xls"}});

    auto* button = child<QRadioButton>(w, QStringLiteral("Opt(%1)").arg(option));
    QCOMPARE(button->text(), caption);
    // Opt(1) is already checked when its row clicks it, and the selection must still be cleared.
    // The click therefore has to relist even when the checked option does not change.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(button->isChecked());
    QCOMPARE(w->kindOption(), option);
    QCOMPARE(entries(f1), listed);
    QCOMPARE(w->selectedIndex(), -1);
    QCOMPARE(wwWWidget(w)->isVisible(), webShown);
    QCOMPARE(webWidget(w)->isVisible(), !webShown);
    // No file is presented: the viewer that comes up keeps what it showed.
    QCOMPARE(s.viewers.log, QStringList());
    QCOMPARE(QFileInfo(s.viewers.object->shownFile()).fileName(), QStringLiteral("b.txt"));
    QCOMPARE(QFileInfo(s.viewers.web->shownFile()).fileName(), QStringLiteral("A.doc"));
}

// Patterns changed in the program relist the option chosen at once, and present nothing.
void tst_PlayerWindow::changedPatternsRelistTheOptionChosen()
{
    PlayerWorld s;
    PlayerWindow* w = s.present();
    auto* f1 = child<QListWidget>(w, "f1");
    QTest::mouseClick(child<QRadioButton>(w, QStringLiteral("Opt(3)")), Qt::LeftButton);
    QCOMPARE(entries(f1), QStringList{"c.PNG"});
    s.viewers.log.clear();
    // Writing the setting does not touch the open list; the call to changed() that follows is what
    // makes the window read the patterns again. With "*.txt" added, b.txt joins c.PNG under the
    // same option.
    writePatterns({{SettingKey::ImagePatterns, "*.png;*.txt"}});
    PatternChanges::instance().changed();
    QCOMPARE(entries(f1), (QStringList{"b.txt", "c.PNG"}));
    QCOMPARE(w->selectedIndex(), -1);
    QCOMPARE(s.viewers.log, QStringList());
}

// In the presentation the extension decides. Documents, pictures and Flash go to the web view;
// text, video and files without an extension go to the object container. The same d.swf goes to
// the web view under either option tried here.
void tst_PlayerWindow::fileGoesToItsViewer_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("web");
    QTest::newRow("office document") << KindOption::Folder << "A.doc" << true;
    QTest::newRow("text file") << KindOption::Folder << "b.txt" << false;
    QTest::newRow("picture in capitals") << KindOption::Folder << "c.PNG" << true;
    QTest::newRow("Flash movie") << KindOption::Folder << "d.swf" << true;
    QTest::newRow("Flash movie among the animations") << KindOption::Media << "d.swf" << true;
    QTest::newRow("video") << KindOption::Media << "e.avi" << false;
    QTest::newRow("no extension") << KindOption::Folder << "README" << false;
    QTest::newRow("under 图片") << KindOption::Image << "c.PNG" << true;
    QTest::newRow("under Office软件") << KindOption::Office << "A.doc" << true;
}

void tst_PlayerWindow::fileGoesToItsViewer()
{
    QFETCH(int, option);
    QFETCH(QString, file);
    QFETCH(bool, web);
    PlayerWorld s;
    PlayerWindow* w = s.present();
    w->chooseKindOption(option);
    auto* f1 = child<QListWidget>(w, "f1");
    const QList<QListWidgetItem*> items = f1->findItems(file, Qt::MatchExactly);
    // Exactly one match guards against a file that the chosen option does not list, for which
    // there would be no item to select.
    QCOMPARE(items.size(), 1);
    s.viewers.log.clear();
    // Making the item current is enough to present it; no click is needed.
    f1->setCurrentItem(items.first());

    const QString path = s.folder + u'/' + file;
    if (web) {
        // A blank page first, and the web view is up before it loads the file.
        QCOMPARE(s.viewers.log, QStringList({"N", "LoadFiel " + file}));
        QCOMPARE(s.viewers.web->shownFile(), path);
    } else {
        QCOMPARE(s.viewers.log, QStringList({"showFile " + file}));
        QCOMPARE(s.viewers.object->shownFile(), path);
    }
    QCOMPARE(wwWWidget(w)->isVisible(), web);
    QCOMPARE(webWidget(w)->isVisible(), !web);
}

// A second request while the player is open returns the same window and leaves its folder, its
// list and the new build folder untouched. The new folder waits until the player has been closed
// and a fresh one takes it over and empties the string.
void tst_PlayerWindow::secondShowBringsTheOpenPlayerForward()
{
    PlayerWorld s;
    PlayerWindow* first = s.present();
    const QString other = s.world.path(QStringLiteral("desktop/admin生成的积件文件夹1"));
    s.world.writeFile(QStringLiteral("desktop/admin生成的积件文件夹1/新.txt"), "x");
    s.lastBuildFolder = other;
    QPointer<PlayerWindow> again = s.present();
    QCOMPARE(again.data(), first);
    QCOMPARE(first->shownFolder(), s.folder);
    QCOMPARE(entries(child<QListWidget>(first, "f1")), kListed);
    QCOMPARE(s.lastBuildFolder, other);

    QTest::mouseClick(child<QPushButton>(first, "cmdClose"), Qt::LeftButton);
    // The window is deleted from the event loop after it closes, hence the wait. From here on
    // first points to nothing and must not be used.
    QTRY_VERIFY(!again);
    PlayerWindow* next = s.present();
    QCOMPARE(next->shownFolder(), other);
    QCOMPARE(entries(child<QListWidget>(next, "f1")), QStringList{"新.txt"});
    QCOMPARE(s.lastBuildFolder, QString());
}

void tst_PlayerWindow::exerciseViewerIsModalAndUsesTheWebView()
{
    PlayerWorld s;
    bool returned = false;
    bool checked = false;
    // execExercises() does not return until the viewer has closed, so the checks are queued
    // beforehand and run in its event loop.
    QTimer::singleShot(0, [&] {
        PlayerWindow* w = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QStringLiteral("习题")) {
                w = qobject_cast<PlayerWindow*>(top);
            }
        }
        QVERIFY(w);
        // Whatever the checks find, the viewer closes so that the wait ends.
        const auto closing = qScopeGuard([w] { w->close(); });
        // Still false while the call is waiting, which shows that the viewer holds its caller up.
        QVERIFY(!returned);
        QCOMPARE(QApplication::activeModalWidget(), w);
        QCOMPARE(w->windowType(), Qt::Tool); // not in the task bar
        QCOMPARE(w->windowTitle(), QStringLiteral("习题"));
        QCOMPARE(w->size(), Twips::size(12690, 9690));
        QCOMPARE(s.lastBuildFolder, QString());
        QVERIFY(!w->findChild<QGroupBox*>(QStringLiteral("Fra")));
        QVERIFY(!w->findChild<QRadioButton*>());
        auto* f1 = child<QListWidget>(w, "f1");
        QCOMPARE(entries(f1), kListed);
        QVERIFY(webWidget(w)->isVisible());
        QVERIFY(!wwWWidget(w)->isVisible());
        QCOMPARE(s.viewers.log, QStringList());

        QStringList expected;
        for (const QString& name : kListed) {
            // Exercise mode sends every listed file to the web view, including b.txt and e.avi,
            // which the presentation gives to the object container. Each step logs "N" and then
            // the load.
            child<QPushButton>(w, "cmdAfter")->click();
            expected << "N"
                     << "LoadFiel " + name;
            QVERIFY(!webWidget(w)->isVisible());
            QVERIFY(wwWWidget(w)->isVisible());
        }
        QCOMPARE(s.viewers.log, expected);
        // A failed check leaves the lambda alone, not the test. This flag is set at the very end,
        // so the test can tell that all the checks were reached.
        checked = true;
    });
    PlayerWindow::execExercises(s.lastBuildFolder, &s.owner);
    returned = true;
    QVERIFY(checked);
    // The builder can be used again.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // The viewer must be gone by the time the call returns, not merely hidden.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QVERIFY(!qobject_cast<PlayerWindow*>(top));
    }
}

void tst_PlayerWindow::saveReportsTheOutcome_data()
{
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<int>("buttons");
    QTest::newRow("saved") << true << ""
                           << "保存成功" << int(Msg::OKOnly + Msg::Information);
    QTest::newRow("not saved") << false << "显示的不是 Office 文档"
                               << "保存失败:显示的不是 Office 文档"
                               << int(Msg::OKOnly + Msg::Exclamation);
}

void tst_PlayerWindow::saveReportsTheOutcome()
{
    QFETCH(bool, saved);
    QFETCH(QString, problem);
    QFETCH(QString, prompt);
    QFETCH(int, buttons);
    PlayerWorld s;
    PlayerWindow w(PlayerWindow::Mode::Exercises, s.lastBuildFolder, &s.owner);
    w.show();
    // Presents the first file, which also leaves it unmodified. The save button is thus expected
    // to save a document even when nothing has changed in it.
    child<QPushButton>(&w, "cmdAfter")->click();
    if (!saved) {
        s.viewers.web->saveOutcome = Fail(problem);
    }
    s.viewers.log.clear();
    auto* save = child<QPushButton>(&w, "Command1");
    save->click();
    // Nothing is said until the viewer has saved, and no second save starts meanwhile.
    QVERIFY(s.world.dialogs.prompts().isEmpty());
    // This click comes while the first save is still waiting for its callback, so the log must
    // still hold a single "SaveN".
    save->click();
    QCOMPARE(s.viewers.log, QStringList{"SaveN"});
    s.viewers.web->finishSave();
    // The button has to be usable again after a failure as well as after a success.
    QVERIFY(save->isEnabled());
    QCOMPARE(s.world.dialogs.prompts(), QStringList{prompt});
    QCOMPARE(s.world.dialogs.last().buttons, buttons);
}

// At 15 twips to a pixel, the 652 by 440 row is 9780 by 6600. The list is 6600 - 1095 - 200 = 5305
// high, or 354 pixels. The viewers start at 104 and are 9780 - 1560 - 500 = 7720 wide, or 515. The
// web view's 5305 - 850 = 4455 makes 297, and the bar starts at 440 - 73 = 367.
void tst_PlayerWindow::resizeFollowsTheDesignRules_data()
{
    QTest::addColumn<bool>("exercises");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("f1");
    QTest::addColumn<QRect>("web");
    QTest::addColumn<QRect>("wwW");
    QTest::addColumn<QRect>("bar");
    // In twips: the list is 200 shorter than the area above the 1095 bar; the viewers start
    // at 1560 and end 500 short of the right edge; the web view is 850 shorter.
    QTest::newRow("presentation as designed")
        << false << QSize(652, 440) << QRect(0, 0, 105, 354) << QRect(104, 0, 515, 354)
        << QRect(104, 0, 515, 297) << QRect(0, 367, 652, 73);
    QTest::newRow("presentation enlarged")
        << false << QSize(1200, 900) << QRect(0, 0, 105, 814) << QRect(104, 0, 1063, 814)
        << QRect(104, 0, 1063, 757) << QRect(0, 827, 1200, 73);
    // At 100 by 60 the widths and heights would come out negative and are held at 0. The bar keeps
    // its height of 73 and so starts at 60 - 73 = -13.
    QTest::newRow("too small for the viewers")
        << false << QSize(100, 60) << QRect(0, 0, 105, 0) << QRect(104, 0, 0, 0)
        << QRect(104, 0, 0, 0) << QRect(0, -13, 100, 73);
    QTest::newRow("exercises as designed")
        << true << QSize(846, 646) << QRect(0, 0, 105, 560) << QRect(104, 0, 709, 560)
        << QRect(104, 0, 709, 503) << QRect(0, 573, 846, 73);
}

void tst_PlayerWindow::resizeFollowsTheDesignRules()
{
    QFETCH(bool, exercises);
    QFETCH(QSize, size);
    QFETCH(QRect, f1);
    QFETCH(QRect, web);
    QFETCH(QRect, wwW);
    QFETCH(QRect, bar);
    PlayerWorld s;
    PlayerWindow w(exercises ? PlayerWindow::Mode::Exercises : PlayerWindow::Mode::Presentation,
                   s.lastBuildFolder, &s.owner);
    // Lifts any larger minimum, so that the row of 100 by 60 is really reached.
    w.setMinimumSize(1, 1);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(size);
    // The window system may apply the new size later, and the geometries are compared once it is
    // in force.
    QTRY_COMPARE(w.size(), size);
    QCOMPARE(child<QWidget>(&w, "f1")->geometry(), f1);
    QCOMPARE(webWidget(&w)->geometry(), web);
    QCOMPARE(wwWWidget(&w)->geometry(), wwW);
    QCOMPARE(child<QWidget>(&w, "Picture1")->geometry(), bar);
}

// The order of the steps matters: each part starts from the row and the log the part before it
// left, so the log is cleared after every change of row.
void tst_PlayerWindow::fullScreenAndPlaybackKeys()
{
    PlayerWorld s;
    PlayerWindow* w = s.present();
    auto* button = child<QPushButton>(w, "cmdFullScreen");
    auto* f1 = child<QListWidget>(w, "f1");
    f1->setFocus();

    // The keys and the button lead to the same state, and the button's caption has to follow
    // whichever of them was used.
    QTest::keyClick(f1, Qt::Key_F11);
    QVERIFY(w->isFullScreen());
    QCOMPARE(button->text(), QStringLiteral("退出全屏"));
    QTest::keyClick(f1, Qt::Key_Escape);
    QVERIFY(!w->isFullScreen());
    QCOMPARE(button->text(), QStringLiteral("全屏"));
    button->click();
    QVERIFY(w->isFullScreen());
    button->click();
    QVERIFY(!w->isFullScreen());

    // Space plays or pauses what the object container shows, from the list or the window.
    f1->setCurrentRow(1); // b.txt, in the object container
    s.viewers.log.clear();
    QTest::keyClick(f1, Qt::Key_Space);
    QTest::keyClick(w, Qt::Key_Space);
    QCOMPARE(s.viewers.log, QStringList({"togglePlayback", "togglePlayback"}));
    // Also while the list's current entry is not the selected one.
    f1->setCurrentRow(2, QItemSelectionModel::NoUpdate);
    s.viewers.log.clear();
    QTest::keyClick(f1, Qt::Key_Space);
    QCOMPARE(s.viewers.log, QStringList{"togglePlayback"});
    // A list normally uses Space to select its current entry, here row 2. The selection staying on
    // row 1 shows that the window took the key before the list could.
    QCOMPARE(w->selectedIndex(), 1);
    // Not while the web view shows the file; and a focused check box keeps Space for itself.
    f1->setCurrentRow(0); // A.doc, in the web view
    s.viewers.log.clear();
    QTest::keyClick(f1, Qt::Key_Space);
    QCOMPARE(s.viewers.log, QStringList());
    f1->setCurrentRow(1);
    s.viewers.log.clear();
    auto* chk = child<QCheckBox>(w, "chk");
    chk->setFocus();
    QTest::keyClick(chk, Qt::Key_Space);
    QVERIFY(chk->isChecked());
    QCOMPARE(s.viewers.log, QStringList());

    // With the focus in the document shown, F11 still fills the screen and Esc leaves it.
    s.viewers.object->pane->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), s.viewers.object->pane);
    // Sent to the native window, so the key passes through the shortcuts before it can reach the
    // focused pane.
    QTest::keyClick(w->windowHandle(), Qt::Key_F11);
    QVERIFY(w->isFullScreen());
    QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
    QVERIFY(!w->isFullScreen());
    // The pane would have logged "key F11" or "key Esc" had it received them. In full screen Esc
    // thus belongs to the window, whereas outside it the document gets Esc.
    QCOMPARE(s.viewers.log, QStringList());
}

// Ten keys are tried in each of three places, 30 rows in all. The row number picks the viewer:
// b.txt (1) is in the web view for exercises but in the object container for the presentation,
// where c.PNG (2) fills the web view.
void tst_PlayerWindow::documentShownKeepsItsKeys_data()
{
    QTest::addColumn<bool>("exercises");
    QTest::addColumn<int>("row"); // the file shown, with the focus in its document
    QTest::addColumn<bool>("web");
    QTest::addColumn<int>("key");
    const QList<std::pair<const char*, Qt::Key>> keys = {
        {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right},
        {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},
        {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown},
        {"Home", Qt::Key_Home},     {"End", Qt::Key_End},
        {"Space", Qt::Key_Space},   {"Esc outside full screen", Qt::Key_Escape}};
    struct Shown
    {
        const char* where;
        bool exercises;
        int row;
        bool web;
    };
    for (const Shown& shown : {Shown{"exercise viewer", true, 1, true},
                               Shown{"player's object container", false, 1, false},
                               Shown{"player's web view", false, 2, true}}) {
        for (const auto& [name, key] : keys) {
            QTest::addRow("%s: %s", shown.where, name)
                << shown.exercises << shown.row << shown.web << int(key);
        }
    }
}

// The teacher's caret in an office document, a page scrolled: the paging keys move in the
// document, never to another file (which would leave the document).
void tst_PlayerWindow::documentShownKeepsItsKeys()
{
    QFETCH(bool, exercises);
    QFETCH(int, row);
    QFETCH(bool, web);
    QFETCH(int, key);
    PlayerWorld s;
    PlayerWindow w(exercises ? PlayerWindow::Mode::Exercises : PlayerWindow::Mode::Presentation,
                   s.lastBuildFolder, &s.owner);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    child<QListWidget>(&w, "f1")->setCurrentRow(row);
    QCOMPARE(wwWWidget(&w)->isVisible(), web);
    DocumentPane* pane = web ? s.viewers.web->pane : s.viewers.object->pane;
    // The focus goes into the pane inside the viewer, not to the viewer's own widget, as it would
    // after a click in a document.
    pane->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), pane);
    s.viewers.log.clear();

    // As the keyboard sends it: to the window, through its shortcuts.
    QTest::keyClick(w.windowHandle(), Qt::Key(key));
    // The whole log is this single line: the key arrived once, Space did not toggle playback and
    // no other file was loaded.
    QCOMPARE(s.viewers.log, QStringList{"key " + QKeySequence(key).toString()});
    QCOMPARE(w.selectedIndex(), row);
    QVERIFY(!w.isFullScreen());
}

// Every way starts from b.txt in row 1. A click on the entry already shown counts as leaving too,
// because presenting the file again would drop the change. Seven ways with four endings each, and
// three rows for the object container, make 31.
void tst_PlayerWindow::leavingAChangedDocumentAsks_data()
{
    QTest::addColumn<bool>("exercises");
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saveFails");
    QTest::addColumn<int>("target"); // the entry gone to from b.txt; -1: the window closes
    const QList<std::pair<const char*, int>> ways = {{"上一个", 0},
                                                     {"下一个", 2},
                                                     {"a click in the list", 4},
                                                     {"a click on the entry shown", 1},
                                                     {"auto-play", 2},
                                                     {"关闭", -1},
                                                     {"the title bar", -1}};
    for (const auto& [way, target] : ways) {
        QTest::addRow("%s, 是", way) << true << way << int(Msg::Yes) << false << target;
        QTest::addRow("%s, 是 but the save fails", way)
            << true << way << int(Msg::Yes) << true << target;
        QTest::addRow("%s, 否", way) << true << way << int(Msg::No) << false << target;
        QTest::addRow("%s, 取消", way) << true << way << int(Msg::Cancel) << false << target;
    }
    // In the player a text shown in the object container, going to a picture in the web view.
    QTest::addRow("player's object container, 是")
        << false << "下一个" << int(Msg::Yes) << false << 2;
    QTest::addRow("player's object container, 否")
        << false << "下一个" << int(Msg::No) << false << 2;
    QTest::addRow("player's object container, 取消")
        << false << "auto-play" << int(Msg::Cancel) << false << 2;
}

void tst_PlayerWindow::leavingAChangedDocumentAsks()
{
    QFETCH(bool, exercises);
    QFETCH(QString, way);
    QFETCH(int, answer);
    QFETCH(bool, saveFails);
    QFETCH(int, target);
    PlayerWorld s;
    // On the heap and watched by a QPointer, since the window deletes itself when it closes and
    // the test has to notice that.
    QPointer<PlayerWindow> w = new PlayerWindow(exercises ? PlayerWindow::Mode::Exercises
                                                          : PlayerWindow::Mode::Presentation,
                                                s.lastBuildFolder, &s.owner);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto* f1 = child<QListWidget>(w, "f1");
    auto* timer1 = child<QTimer>(w, "Timer1");
    auto* chk = child<QCheckBox>(w, "chk");
    f1->setCurrentRow(1); // b.txt
    const bool autoPlay = way == u"auto-play";
    w->setAutoPlay(autoPlay);
    // The two fakes share FakeViewer as their base, so the rest of the test can mark, save and
    // check either one the same way.
    FakeViewer* viewer = exercises ? static_cast<FakeViewer*>(s.viewers.web.data())
                                   : static_cast<FakeViewer*>(s.viewers.object.data());
    // Set after b.txt was shown, because showing a file resets the flag.
    viewer->modified = true;
    if (saveFails) {
        viewer->saveOutcome = Fail(QStringLiteral("文件正被其他程序使用"));
    }
    s.viewers.log.clear();
    // The answer is queued first, as the question is asked and answered within the action itself.
    s.world.dialogs.answer(answer);

    if (way == u"上一个") {
        child<QPushButton>(w, "cmdBefore")->click();
    } else if (way == u"下一个") {
        child<QPushButton>(w, "cmdAfter")->click();
    } else if (way.startsWith(u"a click")) {
        QTest::mouseClick(f1->viewport(), Qt::LeftButton, {},
                          f1->visualItemRect(f1->item(target)).center());
    } else if (autoPlay) {
        timeout(timer1);
    } else if (way == u"关闭") {
        child<QPushButton>(w, "cmdClose")->click();
    } else {
        // Closes the native window, the route a click on the title bar's button takes, so the
        // question must hang on the close event and not on the window's own button.
        w->windowHandle()->close();
    }

    const QString ask = QStringLiteral("是否保存对“b.txt”的修改?");
    QCOMPARE(s.world.dialogs.prompts(), QStringList{ask});
    QCOMPARE(s.world.dialogs.last().buttons, int(Msg::YesNoCancel + Msg::Question));
    if (answer == Msg::Yes) {
        // Nothing is left before the save has ended, and auto-play waits for it.
        QCOMPARE(s.viewers.log, QStringList{exercises ? "SaveN" : "save"});
        // The window must still be there while the save runs; ending the save below is what lets
        // it move to the target or close.
        QVERIFY(w && w->isVisible());
        QVERIFY(!timer1->isActive());
        viewer->finishSave();
    }

    if (answer == Msg::Cancel || saveFails) {
        // Stays on the document, changed, and auto-play ends.
        QStringList prompts{ask};
        // A failed save adds its own message after the question and then counts as a cancel: same
        // file, still changed, nothing presented.
        if (saveFails) {
            prompts << QStringLiteral("保存失败:文件正被其他程序使用");
        }
        QCOMPARE(s.world.dialogs.prompts(), prompts);
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->selectedIndex(), 1);
        QCOMPARE(lastPresented(s.viewers.log), QString());
        QVERIFY(viewer->modified);
        QVERIFY(!chk->isChecked());
        QVERIFY(!timer1->isActive());
        return;
    }
    QCOMPARE(s.world.dialogs.prompts(), QStringList{ask});
    // After 否 no save has run, so the flag can have fallen only through the window blanking the
    // viewer or showing another file. It is read before the event loop runs again, while a closing
    // window and its viewer still exist.
    QCOMPARE(viewer->modified, false);
    if (target < 0) {
        QTRY_VERIFY(!w); // without asking once more
        return;
    }
    QCOMPARE(w->selectedIndex(), target);
    QCOMPARE(lastPresented(s.viewers.log), kListed.at(target));
    // Auto-play goes on, its next step a whole interval away.
    QCOMPARE(chk->isChecked(), autoPlay);
    QCOMPARE(timer1->isActive(), autoPlay);
}

// There is no row for 取消, since a window being deleted can no longer be kept.
void tst_PlayerWindow::aWindowDeletedOnAChangedDocumentAsksToo_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saveFails");
    QTest::newRow("是") << int(Msg::Yes) << false;
    QTest::newRow("是 but the save fails") << int(Msg::Yes) << true;
    QTest::newRow("否") << int(Msg::No) << false;
}

// Deleted with its owner or the program, the window cannot stay: 是 or 否, and the save is
// waited for.
void tst_PlayerWindow::aWindowDeletedOnAChangedDocumentAsksToo()
{
    QFETCH(int, answer);
    QFETCH(bool, saveFails);
    PlayerWorld s;
    auto* w = new PlayerWindow(PlayerWindow::Mode::Exercises, s.lastBuildFolder, &s.owner);
    w->show();
    child<QListWidget>(w, "f1")->setCurrentRow(1);
    s.viewers.web->modified = true;
    // The test is stuck inside the delete below and cannot end the save, so the event loop the
    // window runs while waiting has to do it.
    s.viewers.web->finishAtOnce = true;
    if (saveFails) {
        s.viewers.web->saveOutcome = Fail(QStringLiteral("文件正被其他程序使用"));
    }
    s.viewers.log.clear();
    s.world.dialogs.answer(answer);
    // Returns once the question has been answered and the save, if there is one, has ended. A
    // failed save is reported, but the window goes all the same.
    delete w;

    QStringList prompts{QStringLiteral("是否保存对“b.txt”的修改?")};
    if (saveFails) {
        prompts << QStringLiteral("保存失败:文件正被其他程序使用");
    }
    QCOMPARE(s.world.dialogs.prompts(), prompts);
    // Looks at the first dialog, because a failed save adds a second one. Yes and No are the only
    // buttons offered.
    QCOMPARE(s.world.dialogs.shown.first().buttons, int(Msg::YesNo + Msg::Question));
    const bool saves = answer == Msg::Yes;
    // With 否 the viewer is asked for nothing and no waiting message appears; with 是 there is one
    // save and one message while it runs.
    QCOMPARE(s.viewers.log, saves ? QStringList{"SaveN"} : QStringList());
    QCOMPARE(s.world.dialogs.waits,
             saves ? QStringList{QStringLiteral("正在保存“b.txt”……")} : QStringList());
}

void tst_PlayerWindow::closingBeforeTheProgramEndsAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("是") << int(Msg::Yes) << true;
    QTest::newRow("否") << int(Msg::No) << true;
    QTest::newRow("取消") << int(Msg::Cancel) << false;
}

// The program ends without deleting its windows: the main window's exit closes the player
// first, and ends the program only once it has closed.
void tst_PlayerWindow::closingBeforeTheProgramEndsAsks()
{
    QFETCH(int, answer);
    QFETCH(bool, closes);
    PlayerWorld s;
    // The presentation player goes once it is closed.
    QPointer<PlayerWindow> w = s.present();
    child<QListWidget>(w, "f1")->setCurrentRow(1);
    s.viewers.object->modified = true;
    // The save ends from the event loop, which runs while the test waits for the count below.
    s.viewers.object->finishAtOnce = true;
    s.world.dialogs.answer(answer);
    int ended = 0;
    // The function given must run once when the window has closed and not at all after 取消; a
    // counter instead of a flag would also show a second call.
    w->closeThen([&ended] { ++ended; });
    QTRY_COMPARE(ended, closes ? 1 : 0);
    QCOMPARE(s.world.dialogs.prompts(), QStringList{QStringLiteral("是否保存对“b.txt”的修改?")});
    // True only while the window both exists and is visible, so a player that has closed counts as
    // gone whether or not it has been deleted yet.
    QCOMPARE(w && w->isVisible(), !closes);
}

void tst_PlayerWindow::objectViewerOpensWithTheSystem()
{
    PlayerWorld s;
    PlayerWindow* w = s.present();
    QVERIFY(w);
    // The window itself must have given the viewer this function when creating it; the fake leaves
    // it alone. Calling it has to reach the platform with the full path unchanged.
    QVERIFY(s.viewers.object->openWithSystem);
    s.viewers.object->openWithSystem(s.folder + QStringLiteral("/e.avi"));
    QCOMPARE(s.world.platform.opened, QStringList{s.folder + QStringLiteral("/e.avi")});
}

QTEST_MAIN(tst_PlayerWindow)
#include "tst_playerwindow.moc"
