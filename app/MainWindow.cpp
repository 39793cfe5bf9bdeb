/*
 * Builds the program's main frame: an area for child windows, menus made from a table, and a
 * status bar with a clock. A triggered menu action reaches run with a copy of its table row; for
 * import and browse, run first writes pattern, title and kind into the shared hand-offs and then
 * opens the window. The user level is read from the shared state while the frame is constructed,
 * so the login has to be complete before that. Both ways out, Exit and LoginAgain, first go
 * through closePlayersThen, while the frame's own close box never ends the program.
 */
#include "app/MainWindow.h"

#include "app/AboutDialog.h"
#include "app/LibraryCheckWindow.h"
#include "app/PatternSettingsDialog.h"
#include "app/Session.h"
#include "controls/Banner.h"
#include "controls/Twips.h"
#include "controls/VectorPicture.h"
#include "core/DateText.h"
#include "core/Messages.h"
#include "core/Seams.h"
#include "courseware/BuilderWindow.h"
#include "courseware/PlayerWindow.h"
#include "courseware/content/BackgroundContentReader.h"
#include "library/BrowseWindow.h"
#include "library/FindWindow.h"
#include "library/ImportWindow.h"
#include "storage/Schema.h"
#include "storage/Settings.h"
#include "storage/SharedState.h"
#include "users/UsageLog.h"
#include "users/UsageLogDialog.h"
#include "users/UserWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>

namespace {

// The frame's background: a light grey field with a faint picture of the subject.
class MdiArea final : public QMdiArea
{
public:
    using QMdiArea::QMdiArea;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Static, so the picture is loaded at the first paint and not at each repaint.
        static const VectorPicture picture(QStringLiteral(":/background.svg"));
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), QColor(0xEF, 0xEF, 0xEF));
        const QRectF r = viewport()->rect();
        const double side = std::min(r.width(), r.height()) * 0.75;
        // The square sits a little high, 0.6 of its side above the centre, to leave room for the
        // words below. In a view of 1000 by 800 the side is 600, the square runs from 40 to 640,
        // and the text band from 640 to 760.
        const QRectF square(r.center().x() - side / 2, r.center().y() - side * 0.6, side, side);
        picture.paint(p, square);
        QFont f = font();
        f.setPointSize(28);
        f.setBold(true);
        p.setFont(f);
        // The low alpha, 45 of 255, keeps the words as faint as a watermark behind the child
        // windows.
        p.setPen(QColor(0, 70, 140, 45));
        p.drawText(QRectF(r.left(), square.bottom(), r.width(), side * 0.2),
                   Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("中学物理积件库"));
    }
};

} // namespace

// One menu item: its name, caption, Ctrl shortcut letter (0 for none), what it does, and
// the hand-off values it writes before opening an import or browse window.
struct MainWindow::Item
{
    // The text fields point to string literals, which live as long as the program, so a copied
    // Item stays valid.
    const char* name;
    const char* caption;
    char key;
    Command command;
    const char* patternKey = nullptr; // read from the settings at the moment of the command
    const char* pattern = nullptr;    // a fixed pattern
    const char* title = nullptr;      // nullptr: from the caption, "导入"/"浏览" taken off
    // Handed on unchanged as PendingKind to the import or browse window.
    int kind = 0;
};

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mdiFrm"));
    setWindowTitle(QStringLiteral("Kelvastra"));
    resize(Twips::size(11325, 6915));

    m_area = new MdiArea(this);
    m_area->setObjectName(QStringLiteral("MDIClient"));
    setCentralWidget(m_area);

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    m_clock = new QLabel(this);
    m_clock->setObjectName(QStringLiteral("Panel1"));
    statusBar()->addWidget(m_clock, 1);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &MainWindow::showClock);

    // Has to come before hideMenusByLevel, which looks the actions up by the names they get here.
    buildMenus();

    // Loading.
    AppendBanner();
    // An empty text pattern setting counts as first use, and then the defaults of the whole list
    // are written.
    if (ReadSetting(SettingKey::TextPatterns).isEmpty()) {
        for (const PatternDefault& d : kFirstUsePatterns) {
            WriteSetting(QString::fromUtf8(d.key), QString::fromUtf8(d.patterns));
        }
    }
    hideMenusByLevel();
    // Fills the panel at once, since the timer's first tick comes only after a second.
    showClock();
    m_timer->start();
}

void MainWindow::followContentReading(BackgroundContentReader* reader)
{
    // The frame takes ownership, so the reader is deleted with it at the latest.
    reader->setParent(this);
    // The label is made once and used again if another reader is followed later. It stays hidden
    // until a reader reports waiting items.
    if (!m_contentWaiting) {
        m_contentWaiting = new QLabel(this);
        m_contentWaiting->setObjectName(QStringLiteral("ContentWaiting"));
        statusBar()->addPermanentWidget(m_contentWaiting);
        m_contentWaiting->hide();
    }
    connect(reader, &BackgroundContentReader::waitingChanged, this, [this](qint64 waiting) {
        m_contentWaiting->setText(
            QStringLiteral("还有 %1 个积件的文字等待读取,读完后才能按内容找到").arg(waiting));
        m_contentWaiting->setVisible(waiting > 0);
    });
    // Called only after the connection is made, so that a count sent from within wake already
    // reaches the label.
    reader->wake();
}

void MainWindow::showNotice(const QString& text)
{
    // The text stays for one minute. Meanwhile it covers the clock, which was added as an ordinary
    // widget, but not the count of waiting items, which is a permanent one.
    statusBar()->showMessage(text, 60 * 1000);
}

void MainWindow::buildMenus()
{
    using C = Command;
    struct Top
    {
        const char* name;
        const char* caption;
        QList<Item> items;
    };
    // A row gives name, caption, Ctrl letter, command, pattern key, fixed pattern, title and kind,
    // in the order of Item's fields. The letter after & in a caption is the Alt mnemonic and is
    // independent of the Ctrl letter: "导入文本(&A)" is A in the open menu but Ctrl+D outside it. A
    // Ctrl letter must be used once over all menus, because an ambiguous shortcut triggers no
    // action.
    const QList<Top> menus = {
        {"mnu_SysTem",
         "系统设置",
         {{"mnu_UserSetting", "用户管理(&A)", 'A', C::Users},
          {"mnu_LoginAgain", "重新登陆(&B)", 'B', C::LoginAgain},
          {"mnu_CheckLibrary", "检查积件库", 0, C::CheckLibrary},
          {"mnu_Patterns", "文件类型设置(&Y)", 'Y', C::Patterns}}},
        {"mnuAdd",
         "添加积件素材",
         {{"mnu_AddFolder", "导入课件文件夹(&C)...", 'C', C::Import, nullptr, "*.*", "导入文件夹",
           1},
          {"mnuInfo(0)", "导入力学知识", 'F', C::Import, nullptr, "*.*", nullptr, 1},
          {"mnuInfo(1)", "导入光学知识", 'I', C::Import, nullptr, "*.*", nullptr, 1},
          {"mnuInfo(2)", "导入电学知识", 'O', C::Import, nullptr, "*.*", nullptr, 1},
          {"mnuInfo(3)", "导入习题", 'P', C::Import, nullptr, "*.*", nullptr, 1},
          {"mnu_bar", "___积件__________", 0, C::Import},
          {"mnu_AddText", "导入文本(&A)", 'D', C::Import, SettingKey::TextPatterns, nullptr,
           "导入文本", 2},
          {"mnu_AddImage", "导入图片(&L)", 'E', C::Import, SettingKey::ImagePatterns, nullptr,
           "导入图片", 3},
          {"mnu_AddMedia", "导入动画,视频(&C)", 'G', C::Import, SettingKey::MediaPatterns, nullptr,
           "导入动画,视频", 4},
          {"mnu_AddSound", "导入音频(&E)", 'H', C::Import, SettingKey::SoundPatterns, nullptr,
           "导入音频文件", 5},
          {"mnu_AddOffice", "导入Office软件(&O)", 'R', C::Import, SettingKey::OfficePatterns,
           nullptr, "导入Office软件", 6}}},
        {"mnubrowse",
         "浏览积件素材",
         {{"mnu_BroFolder", "浏览课件文件夹(&Q)", 'Q', C::Browse, nullptr, nullptr, "浏览文件夹",
           1},
          {"mnuInfo1(0)", "浏览力学知识", 'S', C::Browse, nullptr, "*.*", nullptr, 1},
          {"mnuInfo1(1)", "浏览光学知识", 'T', C::Browse, nullptr, "*.*", nullptr, 1},
          {"mnuInfo1(2)", "浏览电学知识", 'U', C::Browse, nullptr, "*.*", nullptr, 1},
          {"mnuInfo1(3)", "浏览习题", 'V', C::Browse, nullptr, "*.*", nullptr, 1},
          {"mnubar1", "___积件__________", 0, C::Browse},
          {"mnu_BroText", "浏览文本(&J)", 'J', C::Browse, nullptr, nullptr, "浏览文本", 2},
          {"mnu_BroImage", "浏览图片(&K)", 'K', C::Browse, nullptr, nullptr, "浏览图片", 3},
          {"mnu_BroMedia", "浏览动画,视频(&L)", 'L', C::Browse, nullptr, nullptr, "浏览动画,视频",
           4},
          {"mnu_BroSound", "浏览音频(&M)", 'M', C::Browse, nullptr, nullptr, "浏览音频文件", 5},
          {"mnu_BroOffice", "浏览Office软件(&N)", 'N', C::Browse, nullptr, nullptr,
           "浏览Office软件", 6}}},
        {"mnu_FindData",
         "积件操作",
         {{"mnu能力", "能力测验(&X)", 'X', C::ExerciseBuilder},
          {"mnu_Weave", "新建课件(&Z)", 'Z', C::CoursewareBuilder},
          {"mnu_Find", "积件查找(&W)", 'W', C::Find}}},
    };
    // Commands that stand on the menu bar itself.
    const QList<Item> commands = {
        {"mulog", "日志", 0, C::Log},
        {"mnu_About", "关于", 0, C::About},
        {"mnu_Exit", "退出系统(&X)", 0, C::Exit},
    };

    auto makeAction = [this](const Item& item, QWidget* owner) {
        const QString caption = QString::fromUtf8(item.caption);
        auto* action = new QAction(caption, owner);
        action->setObjectName(QString::fromUtf8(item.name));
        if (item.key) {
            // Qt's key codes for A to Z equal the capital letters' character codes, so the table
            // must hold capitals.
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(item.key)));
        }
        // Such a row gets no connection either, so the command it names is never run from it.
        if (caption.startsWith(u'_')) {
            action->setEnabled(false); // a divider line
        } else {
            // The tables are local to buildMenus and gone by the time a command is triggered, so
            // the lambda keeps its own copy of the row.
            const Item copy = item;
            connect(action, &QAction::triggered, this,
                    [this, copy, caption] { run(copy, caption); });
        }
        return action;
    };

    for (const Top& top : menus) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(top.caption));
        menu->setObjectName(QString::fromUtf8(top.name) + QStringLiteral("Menu"));
        // The plain name goes to the menu's action and the one with "Menu" to the menu itself,
        // because menuItem searches actions only and has to find the top entry by its table name.
        menu->menuAction()->setObjectName(QString::fromUtf8(top.name));
        for (const Item& item : top.items) {
            QAction* a = makeAction(item, menu);
            menu->addAction(a);
            // The same list tells leaveMenuShortcutsToUs which keys are taken.
            addAction(a); // shortcuts work while the menu is closed
        }
    }
    for (const Item& item : commands) {
        menuBar()->addAction(makeAction(item, menuBar()));
    }
}

QAction* MainWindow::menuItem(const QString& name) const
{
    // Searches all levels below the frame, so it finds actions owned by a menu or by the menu bar
    // as well; an unknown name gives nullptr.
    for (QAction* a : findChildren<QAction*>()) {
        if (a->objectName() == name) {
            return a;
        }
    }
    return nullptr;
}

void MainWindow::hideMenusByLevel()
{
    const int level = Shared().CurrentUserLevel.toInt();
    QStringList hidden;
    if (level == 2) {
        hidden = {QStringLiteral("mulog")};
    } else if (level == 3) {
        hidden = {QStringLiteral("mnuAdd"), QStringLiteral("mnubrowse"), QStringLiteral("mulog")};
    }
    // Checking the whole library reads every row and file: for the super administrator only.
    if (level != Schema::LevelSuperAdmin) {
        hidden << QStringLiteral("mnu_CheckLibrary") << QStringLiteral("mnu_Patterns");
    }
    for (const QString& name : hidden) {
        // The result is used without a null test, so a name listed above must also stand in the
        // tables of buildMenus; rename both together.
        QAction* top = menuItem(name);
        top->setVisible(false);
        // A hidden menu takes its items' shortcuts with it.
        if (QMenu* menu = top->menu()) {
            for (QAction* a : menu->actions()) {
                a->setVisible(false);
                a->setEnabled(false);
            }
        }
    }
}

void MainWindow::run(const Item& item, const QString& caption)
{
    WindowHandoffs& s = Handoffs();
    switch (item.command) {
    case Command::Import:
    case Command::Browse: {
        QString title = item.title ? QString::fromUtf8(item.title) : caption;
        // Rows without a title of their own have captions without a mnemonic, so taking off the
        // verb leaves a clean title: "导入力学知识" and "浏览力学知识" both become "力学知识".
        if (!item.title) {
            title.remove(QStringLiteral("导入")).remove(QStringLiteral("浏览"));
        }
        // The browse rows that name neither leave PendingPattern as it was; BrowseWindow::open is
        // given only title and kind.
        if (item.patternKey) {
            s.PendingPattern = ReadSetting(QString::fromUtf8(item.patternKey));
        } else if (item.pattern) {
            s.PendingPattern = QString::fromUtf8(item.pattern);
        }
        // Title and kind have to be stored before showImport is called, which takes no arguments
        // and reads them from the hand-offs.
        s.PendingTitle = title;
        s.PendingKind = item.kind;
        if (item.command == Command::Import) {
            showImport();
        } else {
            // a window of its own for every command
            BrowseWindow::open(s.PendingTitle, s.PendingKind);
        }
        break;
    }
    case Command::Users:
        showUsers();
        break;
    case Command::LoginAgain:
        LoginAgain();
        break;
    case Command::ExerciseBuilder:
        BuilderWindow::showBuilder(BuilderWindow::Kind::Exercises, s.LastBuildFolder);
        break;
    case Command::CoursewareBuilder:
        BuilderWindow::showBuilder(BuilderWindow::Kind::Courseware, s.LastBuildFolder);
        break;
    case Command::Find:
        FindWindow::instance()->showAndRaise();
        break;
    case Command::Log:
        showLog();
        break;
    case Command::About:
        showAbout();
        break;
    case Command::Exit:
        Exit();
        break;
    case Command::CheckLibrary:
        showLibraryCheck();
        break;
    case Command::Patterns:
        // Tested again although the menu entry is hidden from other levels, as showLibraryCheck
        // does too: the rule then does not hang on the menu alone.
        if (Shared().CurrentUserLevel.toInt() == Schema::LevelSuperAdmin) {
            PatternSettingsDialog dialog(this);
            dialog.exec();
        }
        break;
    }
}

void MainWindow::showLibraryCheck()
{
    if (Shared().CurrentUserLevel.toInt() != Schema::LevelSuperAdmin) {
        return;
    }
    auto* window = new LibraryCheckWindow(this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::WindowModal);
    // Shown before run, which blocks until the check has ended; the progress bar could not be seen
    // otherwise. Clicks wait during the check, so closing the window, which deletes it, cannot
    // come in the middle of run.
    window->show();
    window->run(CurrentDb(), Shared().AttachmentFolder);
}

void MainWindow::showClock()
{
    m_clock->setText(GeneralDateText(Platform::instance().now()));
}

void MainWindow::showUsers()
{
    // One user window at a time: a second command brings the open one forward. Closing deletes the
    // window, so m_users has to read null from then on for this test to hold.
    if (!m_users) {
        auto* form = new UserWindow;
        m_users = m_area->addSubWindow(form, Qt::SubWindow | Qt::MSWindowsFixedSizeDialogHint |
                                                 Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        m_users->setAttribute(Qt::WA_DeleteOnClose);
        leaveMenuShortcutsToUs(m_users);
    }
    m_users->show();
    m_area->setActiveSubWindow(m_users);
}

void MainWindow::showImport()
{
    // A new window for every command: several imports of different kinds can be open at once.
    QMdiSubWindow* sub = m_area->addSubWindow(new ImportWindow(
        Handoffs().PendingTitle, Handoffs().PendingPattern, Handoffs().PendingKind));
    // Set on the frame around the import window, which owns it, so both go when the frame is
    // closed.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    leaveMenuShortcutsToUs(sub);
    sub->show();
}

void MainWindow::leaveMenuShortcutsToUs(QMdiSubWindow* child) const
{
    // A child window's system menu closes it with Ctrl+W as well as Ctrl+F4. Ctrl+W is the
    // find command here, and a key with two owners runs neither, so the child keeps only the
    // keys that no menu command uses.
    QMenu* system = child->systemMenu();
    // A child window without a system menu has no shortcuts to give up.
    if (!system) {
        return;
    }
    QList<QKeySequence> ours;
    // Hidden and disabled menu items are still in this list, so the outcome is the same for every
    // user level.
    for (const QAction* a : actions()) {
        ours << a->shortcuts();
    }
    for (QAction* a : system->actions()) {
        QList<QKeySequence> keys = a->shortcuts();
        // Of Ctrl+W and Ctrl+F4 only the first is also ours, so Close keeps Ctrl+F4. Actions that
        // lose nothing are left untouched.
        if (keys.removeIf([&](const QKeySequence& k) { return ours.contains(k); }) > 0) {
            a->setShortcuts(keys);
        }
    }
}

void MainWindow::showAbout()
{
    // The box deletes itself when closed, so m_about too has to read null afterwards; while it is
    // open, the command only brings it to the front.
    if (!m_about) {
        m_about = new AboutDialog(this);
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
    m_about->setFocus();
}

void MainWindow::showLog()
{
    UsageLogDialog log(this);
    log.exec();
}

// Exit calls this before it ends the program; LoginAgain calls ResetSession instead.
void MainWindow::OVerU()
{
    // From the moment the login window was made, so the time at the login prompt counts too.
    WriteUsageRecord(CurrentLibrary(), Shared().LoginTime);
}

void MainWindow::Exit()
{
    // The work is passed on as a callback because a player may first have to ask the user. It may
    // run after this method has returned, or not at all when the user stays, so nothing may follow
    // the call that counts on the program ending.
    closePlayersThen([this] {
        OVerU();
        EndProgram(QStringLiteral("exit"));
    });
}

void MainWindow::LoginAgain()
{
    // Logging in again means a new process: it goes through its own splash and login window while
    // this one ends. The session is reset before the other copy is started.
    closePlayersThen([] {
        ResetSession();
        Platform::instance().startDetached(QCoreApplication::applicationFilePath(), {});
        EndProgram(QStringLiteral("login again"));
    });
}

void MainWindow::closePlayersThen(const std::function<void()>& done)
{
    // The program ends without closing its windows, so a document changed in the
    // presentation player (a window of its own) is asked about here, and the teacher may
    // stay.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* player = qobject_cast<PlayerWindow*>(widget);
        if (player && player->isVisible()) {
            // Asks one player at a time, then searches afresh, since the windows may have changed
            // meanwhile. With two visible players there are three passes: the first asks one, the
            // second the other, and the third finds none and calls done. The lambda holds done by
            // copy because it can outlive this call. A closed player that still exists is no
            // longer visible and is passed over, which lets the passes come to an end.
            player->closeThen([this, done] { closePlayersThen(done); });
            return;
        }
    }
    done();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Only Exit leaves the program in order (it writes the usage record); the frame's close
    // box closes the child windows, as a frame does, and then says so.
    m_area->closeAllSubWindows();
    ShowMessage(QStringLiteral("请点击退出,关闭系统"), Msg::Information);
    // Accepting the event would hide the frame, and since StartProgram turns off quitting with the
    // last window, the program would run on with nothing on the screen.
    event->ignore();
}
