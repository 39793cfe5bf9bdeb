/*
 * Follows the list's selection and shows a picture, a text or an icon for the selected file. A
 * change of selection runs through showSelected() to showItem(), which clears the pane and then
 * either hands a cached thumbnail straight to present() or starts a worker whose finished watcher
 * calls present(). One job at a time is current: m_work is its watcher and m_wanted its stop flag,
 * and showItem() retires both before it goes on. The button's checked state decides whether the
 * pane is on.
 */
#include "library/PreviewPane.h"

#include "library/FileIcons.h"
#include "library/ResultListView.h"
#include "storage/Settings.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

constexpr int kPaneWidth = 240;
constexpr int kButtonWidth = 44;

} // namespace

PreviewPane::PreviewPane(ResultListView* list, QWidget* window)
    : QFrame(window), m_list(list), m_toggle(new QPushButton(QStringLiteral("预览"), window)),
      m_picture(new QLabel(this)), m_text(new QLabel(this)), m_hit(new QLabel(this))
{
    setObjectName(QStringLiteral("picPreview"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // The button belongs to the window and not to the pane, so it stays visible when the pane is
    // hidden.
    m_toggle->setObjectName(QStringLiteral("cmdPreview"));
    m_toggle->setCheckable(true);
    m_toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    m_toggle->setToolTip(QStringLiteral("显示或隐藏所选文件的预览 (Ctrl+Shift+P)"));
    m_toggle->setFocusPolicy(Qt::NoFocus);

    m_picture->setAlignment(Qt::AlignCenter);
    // Without an explicit minimum the label would demand the size of its pixmap, and the layout
    // could not shrink below it.
    m_picture->setMinimumSize(1, 1);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_hit->setWordWrap(true);
    m_hit->setTextFormat(Qt::PlainText);
    m_hit->setObjectName(QStringLiteral("lblHit"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_picture, 1);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_hit);
    m_text->hide();
    m_hit->hide();

    // Restored before the connection below, so that reading the setting neither writes it back nor
    // emits toggled().
    const bool on = ReadSetting(QString::fromLatin1(SettingKey::ShowPreview)) == u'1';
    m_toggle->setChecked(on);
    setVisible(on);
    connect(m_toggle, &QPushButton::toggled, this, [this](bool checked) {
        WriteSetting(QString::fromLatin1(SettingKey::ShowPreview),
                     checked ? QStringLiteral("1") : QStringLiteral("0"));
        setVisible(checked);
        if (checked) {
            showSelected();
        }
        Q_EMIT toggled(checked);
    });
    // The list must have its model by now: these connections are to the objects it holds at this
    // moment.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PreviewPane::showSelected);
    // A reset drops the selection without selectionChanged being emitted.
    connect(m_list->model(), &QAbstractItemModel::modelReset, this, &PreviewPane::showSelected);
}

PreviewPane::~PreviewPane()
{
    // Work not yet begun is skipped; what runs ends on its own, unheard.
    if (m_wanted) {
        *m_wanted = false;
    }
}

bool PreviewPane::isOn() const
{
    return m_toggle->isChecked();
}

// Goes through the button, so a real change saves the setting and emits toggled(), while setting
// the same state does nothing.
void PreviewPane::setOn(bool on)
{
    m_toggle->setChecked(on);
}

// QRect::right() is left + width - 1, hence the + 1. With the pane on, an area 1000 wide from 0
// puts the pane at 760 and leaves the list 756; an area 400 wide gives the pane 200 and the list
// 196.
QRect PreviewPane::place(const QRect& area)
{
    const int buttonHeight = std::max(18, m_list->fontMetrics().height() + 6);
    m_toggle->setGeometry(area.right() + 1 - kButtonWidth, area.top(), kButtonWidth, buttonHeight);
    m_toggle->raise();
    if (!isOn()) {
        return area;
    }
    const int width = std::min(kPaneWidth, area.width() / 2);
    const int gap = 4;
    setGeometry(area.right() + 1 - width, area.top() + buttonHeight, width,
                std::max(0, area.height() - buttonHeight));
    return {area.left(), area.top(), std::max(0, area.width() - width - gap), area.height()};
}

int PreviewPane::edge() const
{
    // A pane narrowed by a small window still asks for 240.
    return std::max(kPaneWidth, width());
}

void PreviewPane::showSelected()
{
    if (!isOn()) {
        return;
    }
    const QString key = m_list->selectedKey();
    QString hit;
    if (!key.isEmpty()) {
        const QModelIndexList rows = m_list->selectionModel()->selectedRows();
        if (!rows.isEmpty()) {
            const QModelIndex cell = rows.first();
            const QString tip = cell.data(Qt::ToolTipRole).toString();
            // A tool tip that merely repeats the cell's text is no hit line.
            if (tip != cell.data(Qt::DisplayRole).toString()) {
                hit = tip;
            }
        }
    }
    showItem(key, hit);
}

void PreviewPane::showItem(const QString& path, const QString& hitLine)
{
    if (m_work) {
        // The old selection's result is not wanted any more.
        m_work->disconnect(this);
        m_work->deleteLater();
        m_work = nullptr;
    }
    if (m_wanted) {
        *m_wanted = false;
    }
    m_file = path;
    m_kind = ItemPreview::Kind::None;
    m_shownPicture = {};
    m_hit->setText(hitLine);
    m_hit->setVisible(!hitLine.isEmpty());
    m_text->clear();
    m_text->hide();
    m_picture->clear();
    m_picture->show();
    if (path.isEmpty()) {
        return;
    }
    // A kept thumbnail is read at once: it is small, and a moving selection shows it at once.
    if (const QImage kept = ItemPreviews::cached(path, edge()); !kept.isNull()) {
        ItemPreview preview;
        preview.kind = ItemPreview::Kind::Picture;
        preview.picture = kept;
        preview.fromCache = true;
        present(preview);
        return;
    }
    m_picture->setText(QStringLiteral("正在生成预览…"));
    m_work = new QFutureWatcher<ItemPreview>(this);
    // Connected before setFuture(), so that a job which ends at once is not missed. m_work is
    // cleared before present(), as a slot on shown() may call showItem() again; deleteLater()
    // leaves the watcher alive for result().
    connect(m_work, &QFutureWatcher<ItemPreview>::finished, this, [this, watcher = m_work] {
        if (watcher != m_work) {
            return;
        }
        m_work = nullptr;
        watcher->deleteLater();
        present(watcher->result());
    });
    // Each job gets a flag of its own, so a new job cannot revive an old one. The task captures
    // the flag by value and nothing of the pane, so it may outlive it.
    m_wanted = std::make_shared<std::atomic_bool>(true);
    // Before the browse grid's pictures: the pane shows what the user chose.
    m_work->setFuture(QtConcurrent::task([wanted = m_wanted, path, edge = edge()] {
                          return *wanted ? ItemPreviews::make(path, edge,
                                                              [wanted] { return bool(*wanted); })
                                         : ItemPreview();
                      })
                          .onThreadPool(*ItemPreviews::workers())
                          .withPriority(1)
                          .spawn());
}

void PreviewPane::present(const ItemPreview& preview)
{
    m_kind = preview.kind;
    switch (preview.kind) {
    case ItemPreview::Kind::Picture:
        m_shownPicture = preview.picture;
        showPicture(preview.picture);
        break;
    case ItemPreview::Kind::Text:
        m_picture->hide();
        m_text->setText(preview.text);
        m_text->show();
        break;
    case ItemPreview::Kind::None:
        m_picture->setPixmap(GetFileIcon(m_file, false).pixmap(64, 64));
        break;
    }
    Q_EMIT shown(m_file);
}

void PreviewPane::showPicture(const QImage& picture)
{
    // Only shrinks: in a pane 240 wide the room is 228, so 256 x 128 becomes 228 x 114 and a 100 x
    // 50 picture stays as it is.
    const int room = std::max(16, width() - 12);
    const QImage fitted =
        picture.width() > room || picture.height() > room
            ? picture.scaled(room, room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : picture;
    m_picture->setPixmap(QPixmap::fromImage(fitted));
}

QString PreviewPane::shownText() const
{
    return m_text->text();
}

QString PreviewPane::shownHitLine() const
{
    return m_hit->text();
}
