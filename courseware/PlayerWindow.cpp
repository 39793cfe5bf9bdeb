#include "courseware/PlayerWindow.h"

#include "controls/PatternChanges.h"
#include "controls/Twips.h"
#include "controls/WindowHelpers.h"
#include "core/Messages.h"
#include "core/Seams.h"
#include "courseware/ViewerChoice.h"
#include "courseware/Viewers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPromise>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace {

// Design values in twips.
constexpr int kBarHeight = 1095;
constexpr int kContainerLeft = 1560;
constexpr int kButtonWidth = 1095;
constexpr int kButtonHeight = 375;
constexpr int kBarRow = 720;
constexpr int kAutoPlayInterval = 50000;

QPointer<PlayerWindow> s_presentation;

// The patterns of a list filter, "*.png;*.jpg". "*.*" means any file, also one without an
// extension, as in a file list box; so does a filter with no pattern at all.
QStringList patternsOf(const QString& filter)
{
    QStringList patterns;
    for (const QString& part : filter.split(u';')) {
        const QString p = part.trimmed();
        if (!p.isEmpty()) {
            patterns << (p == QStringLiteral("*.*") ? QStringLiteral("*") : p);
        }
    }
    if (patterns.isEmpty()) {
        patterns << QStringLiteral("*");
    }
    return patterns;
}

// A changed document that one of the viewers shows, as leaving it needs it.
struct ChangedDocument
{
    QString name;
    std::function<void(SavedCallback)> save;
    std::function<void()> drop; // gives the change up: the viewer shows nothing
};

QList<ChangedDocument> changedDocuments(WebViewer* web, ObjectViewer* object)
{
    QList<ChangedDocument> changed;
    if (web->isModified()) {
        changed.append({QFileInfo(web->shownFile()).fileName(),
                        [web](SavedCallback done) { web->SaveN(std::move(done)); },
                        [web] { web->N(); }});
    }
    if (object->isModified()) {
        changed.append({QFileInfo(object->shownFile()).fileName(),
                        [object](SavedCallback done) { object->save(std::move(done)); },
                        [object] { object->clear(); }});
    }
    return changed;
}

QString askToSave(const QString& name)
{
    return QStringLiteral("是否保存对“%1”的修改?").arg(name);
}

QString saveFailed(const QString& why)
{
    return QStringLiteral("保存失败:") + why;
}

} // namespace

PlayerWindow::PlayerWindow(Mode mode, QString& lastBuildFolder, QWidget* owner)
    : QWidget(mode == Mode::Exercises ? owner : nullptr,
              mode == Mode::Exercises ? Qt::Tool : Qt::Window),
      m_mode(mode), m_folder(lastBuildFolder), m_owner(owner), m_option(KindOption::Folder)
{
    // Each build's folder is loaded by one window only.
    lastBuildFolder.clear();
    const bool presentation = mode == Mode::Presentation;
    setObjectName(presentation ? QStringLiteral("frmDemo") : QStringLiteral("习题"));
    setWindowTitle(presentation ? QStringLiteral("生成课件") : QStringLiteral("习题"));
    if (!presentation) {
        setFont(Twips::chineseFont(QStringLiteral("Tahoma"), 8.25));
        // A tool window stays out of the task bar; on macOS it would also vanish whenever
        // the program is not the active one.
        setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    }

    m_f1 = new QListWidget(this);
    m_f1->setObjectName(QStringLiteral("f1"));
    m_f1->setGeometry(Twips::rect(0, 0, 1575, presentation ? 5310 : 5160));
    m_f1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_f1->installEventFilter(this);
    m_f1->viewport()->installEventFilter(this);

    ViewerFactory& viewers = ViewerFactory::instance();
    m_web = viewers.createObjectViewer(this);
    m_web->widget()->setObjectName(QStringLiteral("Web"));
    m_web->widget()->setGeometry(Twips::rect(kContainerLeft, 0, 7095, 5295));
    m_web->openWithSystem = [](const QString& path) { Platform::instance().shellOpen(path); };
    m_wwW = viewers.createWebViewer(this);
    m_wwW->widget()->setObjectName(QStringLiteral("wwW"));
    m_wwW->widget()->setGeometry(Twips::rect(2400, 240, 5655, 4815));
    m_wwW->widget()->hide();

    buildBar();
    addShortcuts();
    // Patterns changed in the program list the files of the option chosen by them at once.
    connect(&PatternChanges::instance(), &PatternChanges::changed, this, [this] {
        if (m_opt && m_option != KindOption::Folder) {
            fillList(KindOptionPatterns(m_option));
        }
    });

    // A selection made by the mouse, the keys or the buttons presents the file; a click on
    // the entry already selected presents it again, as the list's click always did.
    connect(m_f1, &QListWidget::itemSelectionChanged, this, &PlayerWindow::selectionChanged);
    connect(m_f1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (m_f1->row(item) == m_rowAtPress) {
            goTo(m_rowAtPress);
        }
    });

    fillList(QStringLiteral("*.*"));
    resize(presentation ? Twips::size(9780, 6605) : Twips::size(12690, 9690));
}

PlayerWindow::~PlayerWindow()
{
    // Deleted with its owner or the program, the window cannot stay on a document: a change
    // is saved or given up, and a save is waited for.
    m_timer1->stop();
    m_countdown->stop();
    m_saving = true;
    for (const ChangedDocument& changed : changedDocuments(m_wwW, m_web)) {
        if (ShowMessage(askToSave(changed.name), Msg::YesNo + Msg::Question) != Msg::Yes) {
            continue;
        }
        auto promise = std::make_shared<QPromise<void>>();
        auto outcome = std::make_shared<Result<>>();
        promise->start();
        changed.save([promise, outcome](const Result<>& saved) {
            *outcome = saved;
            promise->finish();
        });
        if (WaitFor(QStringLiteral("正在保存“%1”……").arg(changed.name), promise->future()) &&
            !*outcome) {
            ShowMessage(saveFailed(outcome->error()), Msg::OKOnly + Msg::Exclamation);
        }
    }
}

void PlayerWindow::buildBar()
{
    m_picture1 = new QWidget(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    const auto button = [this](const char* name, const QString& text, int left, char key) {
        auto* b = new QPushButton(text, m_picture1);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(Twips::rect(left, kBarRow, kButtonWidth, kButtonHeight));
        SetAccessKey(b, key);
        return b;
    };

    if (m_mode == Mode::Presentation) {
        m_fra = new QGroupBox(QStringLiteral("积件演示"), m_picture1);
        m_fra->setObjectName(QStringLiteral("Fra"));
        m_fra->setGeometry(Twips::rect(-120, 0, 8655, 615));
        // The frame starts left of the window's edge, which would cut off a title at its left.
        m_fra->setAlignment(Qt::AlignHCenter);
        auto* row = new QHBoxLayout(m_fra);
        row->setContentsMargins(Twips::toPixels(240), 0, Twips::toPixels(120), 0);
        m_opt = new QButtonGroup(this);
        for (const KindOptionInfo& info : kKindOptions) {
            auto* option = new QRadioButton(QString::fromUtf8(info.caption), m_fra);
            option->setObjectName(QStringLiteral("Opt(%1)").arg(info.option));
            m_opt->addButton(option, info.option);
            row->addWidget(option);
        }
        m_opt->button(KindOption::Folder)->setChecked(true);
        connect(m_opt, &QButtonGroup::idClicked, this, &PlayerWindow::chooseKindOption);
    }

    m_chk = new QCheckBox(QStringLiteral("自动演示"), m_picture1);
    m_chk->setObjectName(QStringLiteral("chk"));
    m_chk->setGeometry(Twips::rect(0, kBarRow, 1215, kButtonHeight));
    connect(m_chk, &QCheckBox::toggled, this, &PlayerWindow::setAutoPlay);

    m_lblCountdown = new QLabel(m_picture1);
    m_lblCountdown->setObjectName(QStringLiteral("lblCountdown"));
    m_lblCountdown->setGeometry(Twips::rect(1320, kBarRow, 2040, kButtonHeight));
    m_lblCountdown->hide();

    if (m_mode == Mode::Exercises) {
        m_command1 = button("Command1", QStringLiteral("保存"), 3480, 'S');
        connect(m_command1, &QPushButton::clicked, this, &PlayerWindow::saveShownDocument);
    }
    connect(button("cmdBefore", QStringLiteral("上一个"), 4680, 'P'), &QPushButton::clicked, this,
            &PlayerWindow::showPrevious);
    connect(button("cmdAfter", QStringLiteral("下一个"), 6000, 'N'), &QPushButton::clicked, this,
            &PlayerWindow::showNext);
    connect(button("cmdClose", QStringLiteral("关闭"), 7440, 'C'), &QPushButton::clicked, this,
            &QWidget::close);
    m_cmdFullScreen = button("cmdFullScreen", QStringLiteral("全屏"), 8640, 'U');
    connect(m_cmdFullScreen, &QPushButton::clicked, this,
            [this] { setFullScreenShown(!isFullScreen()); });

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    // A coarse timer may be late by seconds, which the countdown would show.
    m_timer1->setTimerType(Qt::PreciseTimer);
    m_timer1->setInterval(0);
    connect(m_timer1, &QTimer::timeout, this, &PlayerWindow::tick);
    m_countdown = new QTimer(this);
    m_countdown->setObjectName(QStringLiteral("tmrCountdown"));
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, &PlayerWindow::updateCountdown);
}

void PlayerWindow::addShortcuts()
{
    // The paging keys belong to the list and the bar: there they come before the keys of the
    // widget with the focus, so they mean the same in the list, on a kind option and on a
    // button (a presenter's remote sends Page Up / Page Down or the arrow keys). The viewers
    // are neither, so in a document shown the keys move its caret or scroll its page.
    const auto add = [this](QWidget* owner, Qt::Key key, Qt::ShortcutContext context, auto slot) {
        auto* shortcut = new QShortcut(QKeySequence(key), owner);
        shortcut->setContext(context);
        connect(shortcut, &QShortcut::activated, this, slot);
        return shortcut;
    };
    for (QWidget* owner : {static_cast<QWidget*>(m_f1), m_picture1}) {
        for (Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_PageUp}) {
            add(owner, key, Qt::WidgetWithChildrenShortcut, &PlayerWindow::showPrevious);
        }
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_PageDown}) {
            add(owner, key, Qt::WidgetWithChildrenShortcut, &PlayerWindow::showNext);
        }
    }
    add(this, Qt::Key_F11, Qt::WindowShortcut, [this] { setFullScreenShown(!isFullScreen()); });
    // Esc is the document's own too (it ends a selection or a text frame's editing), unless
    // the window fills the screen: then it leaves the full screen wherever the focus is.
    m_leaveFullScreen =
        add(this, Qt::Key_Escape, Qt::WindowShortcut, [this] { setFullScreenShown(false); });
    m_leaveFullScreen->setEnabled(false);
}

int PlayerWindow::selectedIndex() const
{
    // The current entry alone is not a selection: the list makes its first entry current,
    // unselected, when it takes the focus.
    const QModelIndexList rows = m_f1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void PlayerWindow::fillList(const QString& patterns)
{
    QStringList names;
    // An empty folder name would list the program's working folder.
    if (!m_folder.isEmpty()) {
        // Without QDir::CaseSensitive the patterns match ignoring letter case.
        names = QDir(m_folder).entryList(patternsOf(patterns), QDir::Files,
                                         QDir::Name | QDir::IgnoreCase);
        // The owner files office programs leave beside an open document; Windows hides them.
        names.removeIf([](const QString& name) { return name.startsWith(QStringLiteral("~$")); });
    }
    m_shownRow = -1;
    m_f1->clear();
    m_f1->addItems(names);
}

void PlayerWindow::select(int row)
{
    m_f1->setCurrentRow(row);
    m_f1->scrollToItem(m_f1->item(row));
}

void PlayerWindow::showNext()
{
    if (m_saving) {
        return;
    }
    const int row = selectedIndex() + 1;
    if (row < m_f1->count()) {
        select(row);
    }
}

void PlayerWindow::showPrevious()
{
    if (m_saving) {
        return;
    }
    const int row = selectedIndex() - 1;
    if (row >= 0) {
        select(row);
    }
}

void PlayerWindow::tick()
{
    showNext();
    updateCountdown();
}

void PlayerWindow::chooseKindOption(int option)
{
    if (!m_opt || !m_opt->button(option)) {
        return;
    }
    m_opt->button(option)->setChecked(true);
    m_option = option;
    // The viewer that comes up keeps what it showed before; no file is presented.
    m_web->widget()->show();
    m_wwW->widget()->hide();
    fillList(KindOptionPatterns(option));
    if (option == KindOption::Image) {
        m_web->widget()->hide();
        m_wwW->widget()->show();
    }
    updateCountdown();
}

void PlayerWindow::selectionChanged()
{
    if (!m_restoring) {
        goTo(selectedIndex());
    }
}

void PlayerWindow::goTo(int row)
{
    if (row < 0) {
        updateCountdown();
        return;
    }
    // The selection is made again once a save has ended, or put back on the file shown.
    const auto reselect = [this](int row) {
        const QScopedValueRollback restoring(m_restoring, true);
        if (row >= 0) {
            select(row);
        } else {
            m_f1->clearSelection();
        }
    };
    const auto goOn = [this, row, reselect] {
        reselect(row);
        presentSelected();
    };
    const auto stay = [this, reselect] {
        reselect(m_shownRow);
        updateCountdown();
    };
    follow(leaveDocuments(goOn, stay), goOn, stay);
}

void PlayerWindow::follow(Leaving leaving, const std::function<void()>& goOn,
                          const std::function<void()>& stay)
{
    if (leaving == Leaving::Now) {
        goOn();
    } else if (leaving == Leaving::Stay) {
        stay();
    }
}

PlayerWindow::Leaving PlayerWindow::leaveDocuments(const std::function<void()>& goOn,
                                                   const std::function<void()>& stay)
{
    if (m_saving) {
        return Leaving::Stay;
    }
    for (const ChangedDocument& changed : changedDocuments(m_wwW, m_web)) {
        // Auto-play waits for the answer, and for the save.
        pauseAutoPlay();
        const int answer = ShowMessage(askToSave(changed.name), Msg::YesNoCancel + Msg::Question);
        if (answer == Msg::No) {
            changed.drop();
            continue;
        }
        if (answer != Msg::Yes) {
            setAutoPlay(false);
            return Leaving::Stay;
        }
        m_saving = true;
        changed.save([this, goOn, stay](const Result<>& saved) {
            m_saving = false;
            if (!saved) {
                setAutoPlay(false);
                ShowMessage(saveFailed(saved.error()), Msg::OKOnly + Msg::Exclamation);
                stay();
                return;
            }
            // The other viewer may hold a changed document too.
            follow(leaveDocuments(goOn, stay), goOn, stay);
        });
        return Leaving::Later;
    }
    resumeAutoPlay();
    return Leaving::Now;
}

void PlayerWindow::pauseAutoPlay()
{
    m_timer1->stop();
    m_countdown->stop();
}

void PlayerWindow::resumeAutoPlay()
{
    // The next step comes a whole interval after the file that was waited on.
    if (m_chk->isChecked() && !m_timer1->isActive()) {
        m_timer1->start();
        m_countdown->start();
    }
}

void PlayerWindow::presentSelected()
{
    const int row = selectedIndex();
    m_shownRow = row;
    if (row >= 0) {
        const QString name = m_f1->item(row)->text();
        const QString path = QDir(m_folder).filePath(name);
        m_web->widget()->hide();
        m_wwW->widget()->hide();
        if (m_mode == Mode::Exercises || ChooseViewer(name, m_option) == ViewerKind::Web) {
            m_wwW->N();
            m_wwW->widget()->show();
            m_wwW->LoadFiel(path);
        } else {
            m_web->widget()->show();
            m_web->showFile(path);
        }
    }
    updateCountdown();
}

void PlayerWindow::setAutoPlay(bool on)
{
    if (m_chk->isChecked() != on) {
        m_chk->setChecked(on); // comes back here through toggled
        return;
    }
    if (on) {
        m_timer1->setInterval(kAutoPlayInterval);
        m_timer1->start();
        m_countdown->start();
    } else {
        m_timer1->stop();
        m_timer1->setInterval(0);
        m_countdown->stop();
    }
    m_lblCountdown->setVisible(on);
    updateCountdown();
}

void PlayerWindow::updateCountdown()
{
    if (!m_timer1->isActive()) {
        return;
    }
    // Auto-play stays on after the last file, but there is nothing left to count down to.
    if (selectedIndex() + 1 >= m_f1->count()) {
        m_lblCountdown->setText(QStringLiteral("已是最后一个"));
        return;
    }
    const int seconds =
        std::clamp((m_timer1->remainingTime() + 999) / 1000, 1, kAutoPlayInterval / 1000);
    m_lblCountdown->setText(QStringLiteral("下一个: %1 秒").arg(seconds));
}

void PlayerWindow::togglePlayback()
{
    if (m_web->widget()->isVisibleTo(this)) {
        m_web->togglePlayback();
    }
}

void PlayerWindow::setFullScreenShown(bool on)
{
    if (on != isFullScreen()) {
        setWindowState(on ? windowState() | Qt::WindowFullScreen
                          : windowState() & ~Qt::WindowFullScreen);
    }
}

void PlayerWindow::saveShownDocument()
{
    if (!m_command1) {
        return;
    }
    // The window stays usable while LibreOffice saves; one save at a time, and the document
    // is left only after it.
    m_command1->setEnabled(false);
    m_saving = true;
    m_wwW->SaveN([this](const Result<>& saved) {
        m_command1->setEnabled(true);
        m_saving = false;
        if (!saved) {
            ShowMessage(saveFailed(saved.error()), Msg::OKOnly + Msg::Exclamation);
        } else {
            ShowMessage(QStringLiteral("保存成功"), Msg::OKOnly + Msg::Information);
        }
    });
}

void PlayerWindow::arrange()
{
    // The list and the viewers share the inner area above the bar.
    const int width = this->width() * 15;
    const int height = this->height() * 15 - kBarHeight;
    const auto px = [](int twips) { return Twips::toPixels(std::max(0, twips)); };
    m_picture1->setGeometry(0, this->height() - Twips::toPixels(kBarHeight), this->width(),
                            Twips::toPixels(kBarHeight));
    const int listHeight = height - 200;
    m_f1->setGeometry(m_f1->x(), 0, m_f1->width(), px(listHeight));
    // The viewers keep a margin of 500 twips on the right.
    const QRect container(m_web->widget()->x(), 0, px(width - kContainerLeft - 500),
                          px(listHeight));
    m_web->widget()->setGeometry(container);
    m_wwW->widget()->setGeometry(container.x(), container.y(), container.width(),
                                 px(listHeight - 850));
}

void PlayerWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void PlayerWindow::keyPressEvent(QKeyEvent* event)
{
    // Reached when the widget with the focus has no use for the key; a focused button keeps
    // Space for itself.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        togglePlayback();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PlayerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_f1->viewport() && event->type() == QEvent::MouseButtonPress) {
        m_rowAtPress = selectedIndex();
    } else if (watched == m_f1 && event->type() == QEvent::KeyPress) {
        // The list would take Space to select its current entry, which need not be the
        // selected one; in this window Space plays or pauses.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            togglePlayback();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PlayerWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        m_cmdFullScreen->setText(isFullScreen() ? QStringLiteral("退出全屏")
                                                : QStringLiteral("全屏"));
        m_leaveFullScreen->setEnabled(isFullScreen());
    }
}

void PlayerWindow::closeEvent(QCloseEvent* event)
{
    // Closed once the document shown may be left: at once, or when its save has ended.
    if (leaveDocuments([this] { close(); }, [] {}) != Leaving::Now) {
        event->ignore();
        return;
    }
    m_timer1->stop();
    m_countdown->stop();
    QWidget::closeEvent(event);
}

void PlayerWindow::closeThen(const std::function<void()>& closed)
{
    const auto closeNow = [this, closed] {
        if (close()) {
            closed();
        }
    };
    follow(leaveDocuments(closeNow, [] {}), closeNow, [] {});
}

void PlayerWindow::placeOnOwner()
{
    QRect area;
    if (m_owner) {
        area = m_owner->window()->frameGeometry();
    } else if (QScreen* screen = QApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    const QSize size = frameGeometry().size();
    move(area.x() + (area.width() - size.width()) / 2,
         area.y() + (area.height() - size.height()) / 2);
}

PlayerWindow* PlayerWindow::showPresentation(QString& lastBuildFolder, QWidget* owner)
{
    if (s_presentation) {
        // The open player keeps the folder it loaded; the new one waits in lastBuildFolder.
        ShowAndRaise(s_presentation);
        return s_presentation;
    }
    auto* w = new PlayerWindow(Mode::Presentation, lastBuildFolder, owner);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->placeOnOwner();
    w->show();
    // Once shown the window's frame is known, and the frame is what is centred.
    w->placeOnOwner();
    w->activateWindow();
    s_presentation = w;
    return w;
}

void PlayerWindow::execExercises(QString& lastBuildFolder, QWidget* owner)
{
    auto* w = new PlayerWindow(Mode::Exercises, lastBuildFolder, owner);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowModality(Qt::ApplicationModal);
    // Waits like a dialog: the builder goes on once the viewer has been closed, and also
    // when the viewer goes with its owner.
    QEventLoop loop;
    connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    w->show();
    w->activateWindow();
    loop.exec(QEventLoop::DialogExec);
}
