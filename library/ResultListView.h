#pragma once

// The view: the list control "lvw" of its window, with the column widths of the design and
// the header click wired to the model.

#include "library/ResultListModel.h"

#include <QTreeView>
#include <QVariantList>

class ResultListView : public QTreeView
{
    Q_OBJECT

public:
    explicit ResultListView(QWidget* parent = nullptr);

    ResultListModel* model() const { return m_model; }

    bool AddResultRow(const QString& storedPath, const QString& fileName, const QString& folderName,
                      const QString& userName, const QString& dateText);
    // Runs a query on the items through the shared connection and shows its rows in the
    // order delivered (or in the list's sort order while it is on). Returns false when the
    // query failed (the user has been told).
    bool FillResultList(const QString& sql, const QVariantList& params = {});

    // The selected row's key (stored path) and text (file name); empty when none.
    QString selectedKey() const;
    QString selectedText() const;

Q_SIGNALS:
    // A click (any button) in the list while it has rows, and the release of the right
    // button; windows open their popup menu on one of them.
    void clickedWithRows(const QPoint& globalPos);
    void rightReleasedWithRows(const QPoint& globalPos);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ResultListModel* m_model;
};
