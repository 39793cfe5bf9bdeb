#pragma once

// Object name "frmFind".

// The find window: searches the whole library by a part of the file name (of one kind or of
// every kind) or by a part of the importing user's name; the item commands work on the hits.
// There is one find window; opening it again brings the open one forward with its contents.

#include <QPointer>
#include <QWidget>

class ItemPopupMenu;
class PreviewPane;
class ResultListView;
class SearchRow;

class FindWindow : public QWidget
{
    Q_OBJECT

public:
    // The open find window, or a new one (closing deletes it, so the next one starts afresh).
    static FindWindow* instance();
    // Shows the window (centred on the screen when it is new) and brings it forward.
    void showAndRaise();

    SearchRow* searchRow() const { return m_row; }
    ResultListView* lvw() const { return m_lvw; }
    ItemPopupMenu* commands() const { return m_commands; }
    PreviewPane* preview() const { return m_preview; }

    // The find command, which is also the refresh after a delete: always the fields'
    // contents at the moment it runs. False when the query failed (the user has been told).
    bool Find();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    FindWindow();
    void arrange();

    SearchRow* m_row = nullptr;
    ResultListView* m_lvw = nullptr;
    ItemPopupMenu* m_commands = nullptr;
    PreviewPane* m_preview = nullptr;
    bool m_placed = false;

    static QPointer<FindWindow> s_instance;
};
