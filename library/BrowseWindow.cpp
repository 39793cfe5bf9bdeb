#include "library/BrowseWindow.h"

#include "controls/Twips.h"
#include "controls/WindowHelpers.h"
#include "library/ItemPopupMenu.h"
#include "library/LibraryQueries.h"
#include "library/PreviewPane.h"
#include "library/ResultListView.h"
#include "library/ThumbnailGrid.h"
#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"

#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <algorithm>

namespace {

const QString kAllFolders = QStringLiteral("*");

// The last part of a folder path; a root ("/", "D:\") or a drive without a separator
// ("D:") shows whole. Both separators count: libraries used from Windows record "\".
QString folderText(const QString& folder)
{
    const qsizetype cut = std::max(folder.lastIndexOf(u'/'), folder.lastIndexOf(u'\\'));
    const QString last = folder.mid(cut + 1);
    return last.isEmpty() ? folder : last;
}

} // namespace

BrowseWindow::BrowseWindow(const QString& title, qint32 kind) : QWidget(nullptr, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmBrowse"));

    setWindowTitle(title);
    m_byKind = title.contains(QStringLiteral("浏览"));

    m_lbl = new QLabel(QStringLiteral("浏览对应的文件夹"), this);
    m_lbl->setObjectName(QStringLiteral("lbl"));
    m_lbl->move(Twips::toPixels(120), 0);
    m_lbl->adjustSize();

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("List"));
    m_list->setGeometry(Twips::rect(120, 240, 1695, 5415));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setTextElideMode(Qt::ElideMiddle);

    m_lvw = new ResultListView(this);
    m_lvw->setGeometry(Twips::rect(1920, 240, 8175, 5415));
    m_lvw->setProperty("Tag", QString::number(kind));

    // After a delete the chosen folder is listed again; the folder list is not re-read, so
    // a folder whose last item went keeps its entry.
    m_commands = new ItemPopupMenu(m_lvw, this, [this] { return showSelectedFolder(); });

    // Choosing an entry lists its items, with the mouse or with the arrow keys. A click on
    // the entry already chosen lists it afresh; a click that chooses one has listed it already.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { showSelectedFolder(); });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item == m_chosenAtPress) {
            showSelectedFolder();
        }
    });
    m_list->viewport()->installEventFilter(this);
    connect(m_lvw, &ResultListView::clickedWithRows, m_commands, &ItemPopupMenu::popup);
    m_preview = new PreviewPane(m_lvw, this);
    connect(m_preview, &PreviewPane::toggled, this, &BrowseWindow::arrange);
    // A folder of pictures is seen best as pictures: the same rows as a grid of thumbnails.
    m_grid = new ThumbnailGrid(m_lvw, this);
    connect(m_grid, &ThumbnailGrid::toggled, this, &BrowseWindow::arrange);
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (m_grid->indexAt(at).isValid()) {
            m_commands->popup(m_grid->viewport()->mapToGlobal(at));
        }
    });

    loadFolders();
    resize(sizeHint());
    arrange();
    CenterOnOwner(this);
}

BrowseWindow::~BrowseWindow()
{
    // Taken down, the folder list may still report its selection going, after the result
    // list has gone.
    disconnect(m_list, nullptr, this, nullptr);
}

BrowseWindow* BrowseWindow::open(const QString& title, qint32 kind)
{
    auto* window = new BrowseWindow(title, kind);
    window->show();
    return window;
}

int BrowseWindow::kind() const
{
    return m_lvw->property("Tag").toString().toInt();
}

BrowseChoice BrowseWindow::browseChoice() const
{
    BrowseChoice choice;
    if (m_byKind) {
        choice.kind = kind();
    } else {
        choice.title = windowTitle();
    }
    return choice;
}

void BrowseWindow::loadFolders()
{
    m_list->clear();
    m_chosenAtPress = nullptr;
    auto* all = new QListWidgetItem(QStringLiteral("全部文件夹"));
    all->setData(Qt::UserRole, kAllFolders);
    m_list->addItem(all);

    const ItemQuery q = FolderListQuery(CurrentDb(), browseChoice());
    CurrentDb().ReadRows(q.sql, q.params, [this](const QSqlQuery& row) {
        const QString folder = row.value(0).toString();
        auto* entry = new QListWidgetItem(folderText(folder));
        entry->setData(Qt::UserRole, folder);
        entry->setToolTip(QDir::toNativeSeparators(folder));
        m_list->addItem(entry);
    });
}

bool BrowseWindow::showSelectedFolder()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) {
        return true;
    }
    const QString key = selected.first()->data(Qt::UserRole).toString();
    const ItemQuery q =
        FolderItemsQuery(CurrentDb().dialect(), browseChoice(), key, key == kAllFolders);
    return m_lvw->FillResultList(q.sql, q.params);
}

bool BrowseWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QList<QListWidgetItem*> selected = m_list->selectedItems();
        m_chosenAtPress = selected.isEmpty() ? nullptr : selected.first();
    }
    return QWidget::eventFilter(watched, event);
}

QSize BrowseWindow::sizeHint() const
{
    return Twips::size(10830, 6885);
}

void BrowseWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void BrowseWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_placed) {
        // Centred again once the window system has given the window its frame, which the
        // placement before the first show could not know.
        m_placed = true;
        CenterOnOwner(this);
    }
}

void BrowseWindow::arrange()
{
    if (!m_lvw) {
        return;
    }
    const int w = width() * 15;
    const int h = height() * 15;
    // A window made smaller than its lists (or minimised) gives them no room, never a
    // negative size.
    const auto px = [](int twips) { return Twips::toPixels(std::max(0, twips)); };
    const int listHeight = px(h - 240 - 150);
    m_list->resize(m_list->width(), listHeight);
    m_lvw->resize(px(w - 1920 - 150), listHeight);
    if (m_preview && m_grid) {
        m_lvw->setGeometry(m_preview->place(m_lvw->geometry()));
        m_grid->place(m_lvw->geometry(), m_preview->toggle()->x() - 2);
    }
}
