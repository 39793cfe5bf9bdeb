#pragma once

// Object name "frmBrowse".

// The browse window: the library one kind of material, or one knowledge area, at a time. On
// the left the folders the items were imported from, on the right the items of the chosen
// folder, on which the item commands work. Every browse command opens a window of its own.

#include "library/LibraryQueries.h"

#include <QString>
#include <QWidget>

class ItemPopupMenu;
class PreviewPane;
class ThumbnailGrid;
class QLabel;
class QListWidget;
class QListWidgetItem;
class ResultListView;

class BrowseWindow : public QWidget
{
    Q_OBJECT

public:
    // Takes its caption and kind from the hand-off values of the shared state, so the
    // opening command sets those first. A top-level window that deletes itself on closing.
    // The title and kind of the menu command that opened the window.
    BrowseWindow(const QString& title, qint32 kind);
    ~BrowseWindow() override;

    // Makes and shows a new browse window from the hand-off values.
    static BrowseWindow* open(const QString& title, qint32 kind);

    // Titles holding "浏览" browse one kind of material; the others one title (knowledge
    // area or exercises) of any kind.
    bool byKind() const { return m_byKind; }
    int kind() const;
    // What this window lists: its kind, or its title for a knowledge area.
    BrowseChoice browseChoice() const;

    QListWidget* folderList() const { return m_list; }
    ResultListView* resultList() const { return m_lvw; }
    ItemPopupMenu* commands() const { return m_commands; }
    PreviewPane* preview() const { return m_preview; }
    ThumbnailGrid* grid() const { return m_grid; }

    // Lists the items of the selected folder entry; with none selected nothing happens.
    // False when the query failed (the user has been told).
    bool showSelectedFolder();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void loadFolders();
    void arrange();

    QLabel* m_lbl = nullptr;
    QListWidget* m_list = nullptr;
    ResultListView* m_lvw = nullptr;
    ItemPopupMenu* m_commands = nullptr;
    PreviewPane* m_preview = nullptr;
    ThumbnailGrid* m_grid = nullptr;
    QListWidgetItem* m_chosenAtPress = nullptr; // the entry selected when the mouse went down
    bool m_byKind = true;
    bool m_placed = false;
};
