#include "library/ResultListView.h"

#include "controls/Twips.h"
#include "library/ItemDateTexts.h"
#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QSqlQuery>
#include <QSqlRecord>

ResultListView::ResultListView(QWidget* parent)
    : QTreeView(parent), m_model(new ResultListModel(this))
{
    setObjectName(QStringLiteral("lvw"));
    setModel(m_model);
    setRootIsDecorated(false);
    setUniformRowHeights(true); // keeps a list of 100,000 rows quick to lay out
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    // The columns keep their designed widths; a list wider than all of them leaves the rest
    // blank rather than stretching "日期" across it.
    header()->setStretchLastSection(false);
    const int widths[] = {2440, 1440, 1440, 1440};
    for (int c = 0; c < 4; ++c) {
        setColumnWidth(c, Twips::toPixels(widths[c]));
    }
    connect(header(), &QHeaderView::sectionClicked, m_model, &ResultListModel::headerClicked);
}

bool ResultListView::AddResultRow(const QString& storedPath, const QString& fileName,
                                  const QString& folderName, const QString& userName,
                                  const QString& dateText)
{
    return m_model->AddResultRow(storedPath, fileName, folderName, userName, dateText);
}

bool ResultListView::FillResultList(const QString& sql, const QVariantList& params)
{
    const QString folder = Shared().AttachmentFolder;
    QVector<ResultListModel::Row> rows;
    ItemDateTexts dates;
    int cSave = -1, cName = -1, cFolder = -1, cUser = -1, cDate = -1;
    const bool ok = CurrentDb().ReadRows(sql, params, [&](const QSqlQuery& q) {
        if (cSave < 0) {
            const QSqlRecord r = q.record();
            auto find = [&](const QString& name) {
                for (int i = 0; i < r.count(); ++i) {
                    if (r.fieldName(i).compare(name, Qt::CaseInsensitive) == 0) {
                        return i;
                    }
                }
                return -1;
            };
            cSave = find(QStringLiteral("SaveFileName"));
            cName = find(QStringLiteral("FileName"));
            cFolder = find(QStringLiteral("FolderName"));
            cUser = find(QStringLiteral("CurrentUser"));
            cDate = find(QStringLiteral("Date"));
        }
        // A missing value shows as empty text and never stops the filling.
        rows.append({folder + q.value(cSave).toString(), q.value(cName).toString(),
                     q.value(cFolder).toString(), q.value(cUser).toString(),
                     dates.text(q.value(cDate)), false});
    });
    m_model->setRows(std::move(rows));
    return ok;
}

QString ResultListView::selectedKey() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() && selectionModel()->isRowSelected(current.row(), {})
               ? m_model->row(current.row()).key
               : QString();
}

QString ResultListView::selectedText() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() && selectionModel()->isRowSelected(current.row(), {})
               ? m_model->row(current.row()).fileName
               : QString();
}

void ResultListView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    if (m_model->count() == 0) {
        return;
    }
    const QPoint at = event->globalPosition().toPoint();
    Q_EMIT clickedWithRows(at);
    if (event->button() == Qt::RightButton) {
        Q_EMIT rightReleasedWithRows(at);
    }
}
