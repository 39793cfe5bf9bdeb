#pragma once

// The view: the list control "lvw" of its window, with the column widths of the design as the
// least they take (a wider list gives its room to the folder and the date) and the header
// click wired to the model.

#include "library/ResultListModel.h"

#include <QTreeView>
#include <QVariantList>

class QLabel;
class QPushButton;
class ResultListFill;

class ResultListView : public QTreeView
{
    Q_OBJECT

public:
    explicit ResultListView(QWidget* parent = nullptr);

    ResultListModel* model() const { return m_model; }

    bool AddResultRow(const QString& storedPath, const QString& fileName, const QString& folderName,
                      const QString& userName, const QString& dateText);
    // Runs a query on the items and shows its rows in the order delivered (or in the list's
    // sort order while it is on). The first rows are listed when it returns; a long result
    // goes on filling the list while the window works, with a line below the rows that
    // counts them and a button that stops the reading. Returns false when the query failed
    // (the user has been told).
    bool FillResultList(const QString& sql, const QVariantList& params = {});
    // Stops a filling under way; the rows listed so far stay.
    void stopFilling();
    bool isFilling() const;
    ResultListFill* filling() const { return m_fill; }
    // The line below the rows: shown while a long result is read, and its count after.
    QLabel* fillStatus() const { return m_statusText; }
    QPushButton* stopButton() const { return m_stop; }

    // The selected row's key (stored path) and text (file name); empty when none.
    QString selectedKey() const;
    QString selectedText() const;

Q_SIGNALS:
    // A click (any button) in the list while it has rows, and the release of the right
    // button; windows open their popup menu on one of them.
    void clickedWithRows(const QPoint& globalPos);
    void rightReleasedWithRows(const QPoint& globalPos);
    // Every row of the last FillResultList is listed, or the reading was stopped or failed.
    void fillFinished(int rows, bool stopped);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr int kColumns = 4;
    static int designWidth(int column);
    // What the date column needs to show a date whole.
    int dateTextWidth();
    // Lays the columns out for the list's present width.
    void fitColumns();

    void showStatus(const QString& text, bool reading);
    void hideStatus();
    void placeStatus();

    ResultListModel* m_model;
    ResultListFill* m_fill;
    QWidget* m_status;
    QLabel* m_statusText;
    QPushButton* m_stop;
    int m_dateTextWidth = -1;
};
