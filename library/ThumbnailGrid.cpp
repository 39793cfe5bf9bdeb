/*
 * Shows the rows of a result list as icons by laying an identity proxy over the list's own model,
 * so a row has the same number in both views. Painting a cell asks the proxy for its decoration;
 * the first request for a key queues a job on the preview workers, and the finished picture is
 * posted back to the window thread, kept under its key and announced so that the cell repaints.
 * The proxy's containers are touched on the window thread only, and jobs share just two flags with
 * it. The current row is mirrored between the two selection models.
 */
#include "library/ThumbnailGrid.h"

#include "library/ItemPreview.h"
#include "library/ResultListView.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QThreadPool>
#include <atomic>
#include <memory>

namespace {

constexpr int kEdge = 128;
constexpr int kCell = kEdge + 24;

} // namespace

// The list's model with the thumbnails as the decoration of the first column, asked for when
// the grid first paints a row.
class ThumbnailGrid::Pictures final : public QIdentityProxyModel
{
public:
    explicit Pictures(ThumbnailGrid* grid) : QIdentityProxyModel(grid), m_grid(grid)
    {
        connect(this, &QAbstractItemModel::modelReset, this, [this] { forget(); });
        connect(this, &QAbstractItemModel::layoutChanged, this, [this] { forget(); });
        connect(this, &QAbstractItemModel::rowsRemoved, this, [this] { forget(); });
    }
    // Clearing m_wanted spares the jobs not yet begun; clearing m_alive makes results already on
    // their way drop out before they touch the deleted proxy.
    ~Pictures() override
    {
        *m_wanted = false;
        *m_alive = false;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DecorationRole || index.column() != 0) {
            return QIdentityProxyModel::data(index, role);
        }
        const QString key = static_cast<ResultListModel*>(sourceModel())->key(index.row());
        if (const auto it = m_made.constFind(key); it != m_made.constEnd() && !it->isNull()) {
            return *it;
        }
        // m_asked keeps repaints from queueing the same file again. A file that gave no picture
        // stays in it too, so it is not tried again before the next forget().
        if (ItemPreviews::hasQuickPicture(key) && !m_asked.contains(key)) {
            const_cast<Pictures*>(this)->ask(key);
        }
        return QIdentityProxyModel::data(index, role);
    }

    QImage thumbnail(const QString& key) const { return m_made.value(key); }

private:
    void forget()
    {
        // Work not yet begun is for rows that may be gone; what is made stays by its file.
        *m_wanted = false;
        // A new flag instead of setting the old one back: jobs queued earlier keep the old one,
        // now false, while later jobs get this one.
        m_wanted = std::make_shared<std::atomic_bool>(true);
        // Keys without a picture become askable again: with 40 asked and 25 made, 25 stay and the
        // other 15 are queued anew when painted.
        m_asked.clear();
        m_asked.reserve(m_made.size());
        for (auto it = m_made.cbegin(); it != m_made.cend(); ++it) {
            m_asked.insert(it.key());
        }
    }

    void ask(const QString& key)
    {
        m_asked.insert(key);
        // m_alive is read on the window thread only, where the grid is deleted.
        ItemPreviews::workers()->start([self = this, alive = m_alive, wanted = m_wanted, key] {
            // Read on the worker, hence atomic, and looked at once before the costly part; a job
            // past this point still delivers its picture.
            if (!*wanted) {
                return;
            }
            const ItemPreview made = ItemPreviews::make(key, kEdge);
            // Posted to the application object, not to the proxy, which may be deleted by now;
            // self is only used after the check of alive.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, alive, key, picture = made.picture] {
                    if (*alive) {
                        self->arrived(key, picture);
                    }
                },
                Qt::QueuedConnection);
        });
    }

    void arrived(const QString& key, const QImage& picture)
    {
        if (picture.isNull()) {
            return;
        }
        // Fits the longer side to the edge, up as well as down: 640 x 480 becomes 128 x 96, and 32
        // x 32 becomes 128 x 128.
        m_made.insert(key,
                      picture.scaled(kEdge, kEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        auto* rows = static_cast<ResultListModel*>(sourceModel());
        // The row is looked up afresh, as rows may have moved or gone since the request. Without a
        // row the picture is still kept for the key.
        if (const int row = rows->findRow(key); row >= 0) {
            const QModelIndex cell = index(row, 0);
            Q_EMIT dataChanged(cell, cell, {Qt::DecorationRole});
            Q_EMIT m_grid->thumbnailReady(row);
        }
    }

    ThumbnailGrid* m_grid;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<std::atomic_bool> m_wanted = std::make_shared<std::atomic_bool>(true);
    QHash<QString, QImage> m_made;
    QSet<QString> m_asked;
};

ThumbnailGrid::ThumbnailGrid(ResultListView* list, QWidget* window)
    : QListView(window), m_list(list), m_pictures(new Pictures(this)),
      m_toggle(new QPushButton(QStringLiteral("缩略图"), window))
{
    setObjectName(QStringLiteral("lvwGrid"));
    m_toggle->setObjectName(QStringLiteral("cmdGrid"));
    m_toggle->setCheckable(true);
    m_toggle->setFocusPolicy(Qt::NoFocus);
    m_toggle->setToolTip(QStringLiteral("以缩略图显示所选文件夹中的文件"));

    m_pictures->setSourceModel(list->model());
    // Must come before the connections below, since setModel() gives the view a new selection
    // model.
    setModel(m_pictures);
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setIconSize({kEdge, kEdge});
    setGridSize({kCell, kCell + fontMetrics().height() * 2});
    setWordWrap(true);
    setTextElideMode(Qt::ElideMiddle);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    hide();

    // One selection for both: the grid's row is the list's.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Comparing rows ends the echo: choosing row 5 here sets the list to 5, whose
                // signal then finds the grid at 5 already. An invalid current index is not passed
                // on.
                if (current.isValid() && m_list->currentIndex().row() != current.row()) {
                    m_list->setCurrentIndex(m_list->model()->index(current.row(), 0));
                }
            });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && currentIndex().row() != current.row()) {
                    setCurrentIndex(m_pictures->index(current.row(), 0));
                }
            });
    connect(m_toggle, &QPushButton::toggled, this, [this](bool on) {
        setVisible(on);
        m_list->setVisible(!on);
        Q_EMIT toggled(on);
    });
}

ThumbnailGrid::~ThumbnailGrid() = default;

bool ThumbnailGrid::isOn() const
{
    return m_toggle->isChecked();
}

void ThumbnailGrid::setOn(bool on)
{
    // Goes through the button, so its toggled signal does the switching; setting the state it
    // already has does nothing.
    m_toggle->setChecked(on);
}

void ThumbnailGrid::place(const QRect& listArea, int rightEdge)
{
    const int height = std::max(18, fontMetrics().height() + 6);
    const int width = fontMetrics().horizontalAdvance(m_toggle->text()) + 16;
    m_toggle->setGeometry(rightEdge - width, listArea.top(), width, height);
    m_toggle->raise();
    // Only the top edge moves: with a font height of 14 the button is 20 high, and an area 300
    // high leaves the grid 280 below it.
    setGeometry(listArea.adjusted(0, height, 0, 0));
}

QImage ThumbnailGrid::thumbnail(int row) const
{
    return m_pictures->thumbnail(static_cast<ResultListModel*>(m_list->model())->key(row));
}
