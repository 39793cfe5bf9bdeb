/*
 * A tree view over a model that holds the rows and a filler that runs the query; the view adds the
 * layout, the status line and the signals to its window. FillResultList hands the query to the
 * filler, whose progressed and finished signals come back to set the status text and the stop
 * button and, at the end, to emit fillFinished. Resizes of the viewport, caught by an event
 * filter, and changes of font or locale lead to fitColumns, which sets all the column widths anew.
 */
#include "library/ResultListView.h"

#include "controls/Twips.h"
#include "library/ItemDateTexts.h"
#include "library/ResultListFill.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

// Members are made in the order of their declaration: the filler is given the model, and the label
// and button are given m_status as parent, so both must stay declared before their users.
ResultListView::ResultListView(QWidget* parent)
    : QTreeView(parent), m_model(new ResultListModel(this)),
      m_fill(new ResultListFill(m_model, this)), m_status(new QWidget(this)),
      m_statusText(new QLabel(m_status)), m_stop(new QPushButton(QStringLiteral("停止"), m_status))
{
    setObjectName(QStringLiteral("lvw"));
    setModel(m_model);
    setRootIsDecorated(false);
    setUniformRowHeights(true); // keeps a list of 100,000 rows quick to lay out
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view's own sorting would also call the model's sort() when the header's sort indicator
    // changes, beside the headerClicked connected below.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    // The columns start at their designed widths; a list wider than all of them gives its
    // room to the folder and the date (fitColumns), not to "日期" alone.
    header()->setStretchLastSection(false);
    for (int c = 0; c < kColumns; ++c) {
        setColumnWidth(c, designWidth(c));
    }
    connect(header(), &QHeaderView::sectionClicked, m_model, &ResultListModel::headerClicked);

    // The line below the rows for long results; the list keeps its place and size.
    m_status->setObjectName(QStringLiteral("fillStatus"));
    m_status->setAutoFillBackground(true);
    m_statusText->setObjectName(QStringLiteral("lblFillStatus"));
    m_stop->setObjectName(QStringLiteral("cmdStopFill"));
    auto* line = new QHBoxLayout(m_status);
    line->setContentsMargins(4, 1, 4, 1);
    line->addWidget(m_statusText, 1);
    line->addWidget(m_stop);
    m_status->hide();
    // The viewport can change size while the view does not, for instance when a scroll bar
    // appears, so its own resize events are watched.
    viewport()->installEventFilter(this);
    connect(m_stop, &QPushButton::clicked, this, &ResultListView::stopFilling);
    // The signal's number is left aside: the text gives the rows listed in the model, which leaves
    // out those still held back.
    connect(m_fill, &ResultListFill::progressed, this, [this](int) {
        showStatus(QStringLiteral("正在读取,已列出 %1 项……").arg(m_model->count()), true);
    });
    connect(m_fill, &ResultListFill::finished, this, [this](int rows, bool stopped) {
        if (stopped) {
            showStatus(QStringLiteral("已停止,列出了 %1 项").arg(m_model->count()), false);
        } else if (rows > ResultListFill::kFirstRows) {
            showStatus(QStringLiteral("共 %1 项").arg(m_model->count()), false);
        } else {
            // Up to kFirstRows rows need no count, and a line left over from an earlier long fill
            // goes as well.
            hideStatus();
        }
        Q_EMIT fillFinished(m_model->count(), stopped);
    });
}

bool ResultListView::AddResultRow(const QString& storedPath, const QString& fileName,
                                  const QString& folderName, const QString& userName,
                                  const QString& dateText)
{
    return m_model->AddResultRow(storedPath, fileName, folderName, userName, dateText);
}

bool ResultListView::FillResultList(const QString& sql, const QVariantList& params)
{
    return m_fill->start(sql, params);
}

void ResultListView::stopFilling()
{
    m_fill->stop();
}

bool ResultListView::isFilling() const
{
    return m_fill->isReading();
}

void ResultListView::showStatus(const QString& text, bool reading)
{
    m_statusText->setText(text);
    m_stop->setVisible(reading);
    // isHidden reports an explicit hide, so the test also holds while the window itself is not
    // shown yet, when isVisible would be false.
    if (m_status->isHidden()) {
        setViewportMargins(0, 0, 0, m_status->sizeHint().height());
        m_status->show();
    }
    placeStatus();
}

void ResultListView::hideStatus()
{
    if (!m_status->isHidden()) {
        m_status->hide();
        setViewportMargins(0, 0, 0, 0);
    }
}

void ResultListView::placeStatus()
{
    const QRect v = viewport()->geometry();
    m_status->setGeometry(v.left(), v.bottom() + 1, v.width(), m_status->sizeHint().height());
}

bool ResultListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::Resize) {
        fitColumns();
        if (!m_status->isHidden()) {
            placeStatus();
        }
    }
    return QTreeView::eventFilter(watched, event);
}

void ResultListView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LocaleChange) {
        // -1 marks the width as unmeasured; without it fitColumns would go on using the width
        // measured in the old font.
        m_dateTextWidth = -1;
        fitColumns();
    }
    QTreeView::changeEvent(event);
}

int ResultListView::designWidth(int column)
{
    // In the model's column order; a twip is 1/1440 inch, so 1440 is one inch.
    static const int twips[kColumns] = {2440, 1440, 1440, 1440};
    return Twips::toPixels(twips[column]);
}

int ResultListView::dateTextWidth()
{
    // Measured at the first need and then kept, since fitColumns asks for it at each resize of the
    // viewport.
    if (m_dateTextWidth < 0) {
        // A date with wide digits, measured as the list's delegate measures a cell's text.
        const QString sample = ItemDateTexts().text(QStringLiteral("2000-12-28 20:58:58"));
        const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
        m_dateTextWidth = fontMetrics().horizontalAdvance(sample) + 2 * margin;
    }
    return m_dateTextWidth;
}

void ResultListView::fitColumns()
{
    enum
    {
        Name,
        Folder,
        User,
        Date
    };
    int design = 0;
    for (int c = 0; c < kColumns; ++c) {
        design += designWidth(c);
    }
    // The room beyond the designed widths: the folder and the date are the texts that run
    // longest, so they take it; the file name and the user keep their designed widths. The
    // date takes what its whole text needs, up to half the room; the folder the rest.
    const int room = std::max(0, viewport()->width() - design);
    // With room 100, a date needing 30 more pixels gets 30 and the folder 70; one needing 80 gets
    // 50, and the folder 50. In a viewport narrower than the design, room is 0 and the columns
    // keep their designed widths.
    const int date = std::min(room / 2, std::max(0, dateTextWidth() - designWidth(Date)));
    // Widths the user has dragged last only until the next layout, which sets them again here.
    setColumnWidth(Name, designWidth(Name));
    setColumnWidth(User, designWidth(User));
    setColumnWidth(Date, designWidth(Date) + date);
    // Taking the remainder, not a second half, loses no pixel: of a room of 101 the date gets at
    // most 50 and the folder then 51.
    setColumnWidth(Folder, designWidth(Folder) + room - date);
}

QString ResultListView::selectedKey() const
{
    // The current row need not be selected, for instance after a Ctrl-click has deselected it, so
    // both are tested.
    const QModelIndex current = currentIndex();
    return current.isValid() && selectionModel()->isRowSelected(current.row(), {})
               ? m_model->key(current.row())
               : QString();
}

QString ResultListView::selectedText() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() && selectionModel()->isRowSelected(current.row(), {})
               ? m_model->fileName(current.row())
               : QString();
}

void ResultListView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    // The test is whether the list has rows, not whether the click hit one: a release in the free
    // space below them is signalled too.
    if (m_model->count() == 0) {
        return;
    }
    const QPoint at = event->globalPosition().toPoint();
    // A right release emits both signals, this one first.
    Q_EMIT clickedWithRows(at);
    if (event->button() == Qt::RightButton) {
        Q_EMIT rightReleasedWithRows(at);
    }
}
