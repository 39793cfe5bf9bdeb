#pragma once

// Object names "lvwGrid" (the grid) and "cmdGrid" (its button).

// The rows of a result list as a grid of thumbnails: the same rows, the same selection (a
// row chosen in the grid is the list's selected row, so the item commands work on it), each
// with the picture of its file: pictures, first PDF pages and video frames, made on worker
// threads only for the rows the grid shows and kept in the thumbnail cache; other files show
// their icon. A checkable button ("缩略图") switches the window between the list and the grid.

#include <QHash>
#include <QIdentityProxyModel>
#include <QListView>
#include <QSet>

class QPushButton;
class ResultListView;

class ThumbnailGrid : public QListView
{
    Q_OBJECT

public:
    ThumbnailGrid(ResultListView* list, QWidget* window);
    ~ThumbnailGrid() override;

    QPushButton* toggle() const { return m_toggle; }
    bool isOn() const;
    void setOn(bool on);
    // The grid takes the list's place while it is on; the button goes at right of the area's top
    // (before the right edge, where other buttons sit).
    void place(const QRect& listArea, int rightEdge);

    // The picture of row r, once it is made; a null image until then.
    QImage thumbnail(int row) const;

Q_SIGNALS:
    void toggled(bool on);
    // The picture of a row is made.
    void thumbnailReady(int row);

private:
    class Pictures;

    ResultListView* m_list;
    Pictures* m_pictures;
    QPushButton* m_toggle;
};
