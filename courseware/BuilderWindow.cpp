#include "courseware/BuilderWindow.h"

#include "controls/Twips.h"
#include "controls/WindowHelpers.h"
#include "courseware/BuildOperation.h"
#include "courseware/PlayerWindow.h"
#include "library/ItemPopupMenu.h"
#include "library/PreviewPane.h"
#include "library/ResultListView.h"
#include "library/SearchRow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <algorithm>

namespace {

constexpr int kProgressSteps = 10000;

} // namespace

QPointer<BuilderWindow> BuilderWindow::s_open[2];

BuilderWindow::BuilderWindow(Kind kind, QString& lastBuildFolder)
    : QWidget(nullptr, Qt::Window), m_kind(kind), m_lastBuildFolder(lastBuildFolder)
{
    const bool courseware = kind == Kind::Courseware;
    setObjectName(courseware ? QStringLiteral("frmBuild") : QStringLiteral("能力测验2"));
    setWindowTitle(courseware ? QStringLiteral(" 新建课件") : QStringLiteral("能力测验2"));
    setFont(Twips::chineseFont(QStringLiteral("宋体"), 9));

    // The find window's row, its buttons moved aside for the build button between them.
    m_row = new SearchRow(this);
    m_row->cmdFind()->move(Twips::toPixels(7320), 0);
    m_cmdBuild = new QPushButton(
        courseware ? QStringLiteral("生成课件") : QStringLiteral("生成习题"), m_row);
    m_cmdBuild->setObjectName(QStringLiteral("cmdBuild"));
    m_cmdBuild->setGeometry(Twips::rect(8280, 0, 900, 300));
    SetAccessKey(m_cmdBuild, 'B');
    m_row->cmdCancel()->move(Twips::toPixels(9240), 0);
    m_row->adjustSize();
    setTabOrder(m_row->cmdFind(), m_cmdBuild);
    setTabOrder(m_cmdBuild, m_row->cmdCancel());

    m_lvw = new ResultListView(this);
    m_lvw->model()->setCheckable(true);
    m_lvw->setGeometry(Twips::rect(120, 360, 8175, 5415));

    connect(m_row, &SearchRow::findRequested, this, &BuilderWindow::Find);
    connect(m_row, &SearchRow::cancelRequested, this, &QWidget::close);
    connect(m_cmdBuild, &QPushButton::clicked, this, &BuilderWindow::Build);

    if (courseware) {
        m_commands = new ItemPopupMenu(m_lvw, this, [this] { return Find(); });
        // Only the right button opens the commands: a left click ticks and selects rows.
        connect(m_lvw, &ResultListView::rightReleasedWithRows, m_commands, &ItemPopupMenu::popup);
    }

    m_preview = new PreviewPane(m_lvw, this);
    connect(m_preview, &PreviewPane::toggled, this, &BuilderWindow::arrange);

    resize(sizeHint());
    if (courseware) {
        CenterOnOwner(this); // no owner: centred on the screen
    }
}

BuilderWindow::~BuilderWindow() = default;

BuilderWindow* BuilderWindow::showBuilder(Kind kind, QString& lastBuildFolder)
{
    QPointer<BuilderWindow>& open = s_open[kind == Kind::Courseware ? 0 : 1];
    if (!open) {
        open = new BuilderWindow(kind, lastBuildFolder);
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    open->showAndRaise();
    return open;
}

QSize BuilderWindow::sizeHint() const
{
    return m_kind == Kind::Courseware ? Twips::size(10215, 5925) : Twips::size(12060, 7335);
}

bool BuilderWindow::Find()
{
    const ItemQuery q = m_row->query(m_kind == Kind::Exercises);
    m_row->showHitsIn(m_lvw);
    return m_lvw->FillResultList(q.sql, q.params);
}

void BuilderWindow::Build()
{
    if (m_guard.busy()) {
        return;
    }
    // The ticks are the selection, read once, in the order the list shows.
    QVector<BuildItem> ticked;
    const ResultListModel* rows = m_lvw->model();
    for (int r = 0; r < rows->count(); ++r) {
        if (rows->isChecked(r)) {
            ticked.append({rows->key(r), rows->fileName(r)});
        }
    }

    QProgressDialog progress(this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setWindowTitle(windowTitle());
    progress.setCancelButtonText(QStringLiteral("停止"));
    progress.setRange(0, kProgressSteps);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setMinimumDuration(500); // a quick build shows no progress at all
    int row = 0;
    int count = 1;
    int step = 0;
    bool bytesKnown = false; // until then, and for empty files, the rows measure the build
    auto show = [&] {
        if (!progress.wasCanceled()) {
            progress.setValue(std::clamp(step, 0, kProgressSteps));
        }
        QCoreApplication::processEvents();
    };
    BuildWatcher watcher;
    watcher.rowStarted = [&](int index, int rowCount, const QString& fileName) {
        row = index;
        count = std::max(1, rowCount);
        progress.setLabelText(
            QStringLiteral("正在复制第 %1 个,共 %2 个文件:").arg(index + 1).arg(rowCount) +
            fileName);
        if (!bytesKnown) {
            step = row * kProgressSteps / count;
        }
        show();
    };
    watcher.progress = [&](qint64 done, qint64 total) {
        bytesKnown = total > 0;
        step = bytesKnown ? int(done * kProgressSteps / total) : (row + 1) * kProgressSteps / count;
        show();
    };
    watcher.stopRequested = [&] { return progress.wasCanceled() || m_guard.closeRequested(); };
    watcher.copyingDone = [&] {
        progress.reset();
        progress.hide();
    };

    setBuilding(true);
    const BuildOutcome out = BuildFolder(
        CurrentLibrary(), m_kind == Kind::Courseware ? kCoursewareFolderText : kExercisesFolderText,
        ticked, m_lastBuildFolder, watcher);
    setBuilding(false);

    if (out.showNow) {
        // The player belongs to this window, so a close asked for meanwhile gives way to it.
        m_guard.forgetClose();
        if (m_kind == Kind::Courseware) {
            PlayerWindow::showPresentation(m_lastBuildFolder, this);
        } else {
            PlayerWindow::execExercises(m_lastBuildFolder, this);
        }
    } else if (m_guard.closeRequested()) {
        close();
    }
}

void BuilderWindow::setBuilding(bool building)
{
    // The rows and the library stay as they are while their files are copied.
    m_guard.setBusy(building);
    m_row->setEnabled(!building);
    m_lvw->setEnabled(!building);
}

void BuilderWindow::showAndRaise()
{
    ShowAndRaise(this);
}

void BuilderWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_placed && m_kind == Kind::Courseware) {
        // Centred again once the window system has given the window its frame.
        CenterOnOwner(this);
    }
    m_placed = true;
}

void BuilderWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void BuilderWindow::arrange()
{
    LayOutFindStyle(m_lvw, this);
    m_lvw->setGeometry(m_preview->place(m_lvw->geometry()));
}

void BuilderWindow::closeEvent(QCloseEvent* event)
{
    // The build stops after the file being copied, and the window closes then.
    if (!m_guard.refuse(event)) {
        QWidget::closeEvent(event);
    }
}
