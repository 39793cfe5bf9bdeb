#pragma once

// Object name "mnuBar".

// The popup menu "mnuBar" of the lists of library items: open the selected item with the
// program the system associates with its type, save a copy of it elsewhere, or delete it
// from the library (its rows and its stored file). Students may not delete material.

#include <QObject>
#include <QPoint>
#include <functional>

class QAction;
class QMenu;
class QWidget;
class ResultListView;

class ItemPopupMenu : public QObject
{
    Q_OBJECT

public:
    // refresh re-reads the window's rows after a delete; it returns false when that failed
    // (the user has been told).
    ItemPopupMenu(ResultListView* list, QWidget* window, std::function<bool()> refresh);

    QMenu* menu() const { return m_menu; }
    // Shows the menu at the pointer.
    void popup(const QPoint& globalPos);

    void Open();
    void SaveAs();
    void Delete();

private:
    ResultListView* m_list;
    QWidget* m_window;
    std::function<bool()> m_refresh;
    QMenu* m_menu;
    QString m_saveName; // the save dialog's file name, kept between uses
};
