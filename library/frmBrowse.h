#pragma once

// The browse window: the library one kind of material, or one knowledge area, at a time. On
// the left the folders the items were imported from, on the right the items of the chosen
// folder, on which the item commands work. Every browse command opens a window of its own.

#include <QString>
#include <QWidget>

class ItemCommands;
class QLabel;
class QListWidget;
class ResultList;

class frmBrowse : public QWidget
{
    Q_OBJECT

public:
    // Takes its caption and kind from the hand-off values of the shared state, so the
    // opening command sets those first. A top-level window that deletes itself on closing.
    frmBrowse();
    ~frmBrowse() override;

    // Makes and shows a new browse window from the hand-off values.
    static frmBrowse* open();

    // Titles holding "浏览" browse one kind of material; the others one title (knowledge
    // area or exercises) of any kind.
    bool byKind() const { return m_byKind; }
    int kind() const;

    QListWidget* folderList() const { return m_list; }
    ResultList* resultList() const { return m_lvw; }
    ItemCommands* commands() const { return m_commands; }

    // Lists the items of the selected folder entry; with none selected nothing happens.
    // False when the query failed (the user has been told).
    bool showSelectedFolder();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void loadFolders();
    void arrange();

    QLabel* m_lbl = nullptr;
    QListWidget* m_list = nullptr;
    ResultList* m_lvw = nullptr;
    ItemCommands* m_commands = nullptr;
    bool m_byKind = true;
    bool m_placed = false;
};
