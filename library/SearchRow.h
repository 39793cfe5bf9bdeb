#pragma once

// The search row along the top of the find window and the two builders: what to search
// (file name, user name or the items' texts), the text the name must contain, the kind of material,
// and the find and cancel buttons. The row stands at the top left of its window, so the positions
// of its elements are those of the window's inner area.

#include "library/LibraryQueries.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ResultListView;

class SearchRow : public QWidget
{
    Q_OBJECT

public:
    explicit SearchRow(QWidget* parent = nullptr);

    QLabel* lbl(int index) const; // 0 "查找的内容", 1 "含有", 2 "类型"
    QComboBox* ComCondition() const { return m_comCondition; }
    QLineEdit* txtContent() const { return m_txtContent; }
    QComboBox* ComKid() const { return m_comKid; }
    QPushButton* cmdFind() const { return m_cmdFind; }
    QPushButton* cmdCancel() const { return m_cmdCancel; }

    // The find command's query for the three fields as they are now.
    ItemQuery query(bool exercisesOnly = false) const;

    // After a find: with the condition "内容" each row's tool tip is its hit line (the text
    // around the first match), else the rows' own texts.
    void showHitsIn(ResultListView* list) const;

    // Reaches the right and bottom edges of its elements, so that a window that moves its
    // buttons (the builders) only needs adjustSize().
    QSize sizeHint() const override;

Q_SIGNALS:
    void findRequested();
    void cancelRequested();

private:
    QLabel* m_lbl[3] = {};
    QComboBox* m_comCondition = nullptr;
    QLineEdit* m_txtContent = nullptr;
    QComboBox* m_comKid = nullptr;
    QPushButton* m_cmdFind = nullptr;
    QPushButton* m_cmdCancel = nullptr;
};

// The resize rule of the find-style windows: the list keeps its place at 120, 360 twips and
// fills the window's inner area but for 400 twips of height and 100 of width.
void LayOutFindStyle(ResultListView* list, QWidget* window);
