/*
 * Builds the item menu once and turns a chosen command into a call of the item operations on the
 * list's selected row. Each command reads the key afresh and does nothing without one. The right
 * to delete is asked when the menu is built, each time it is about to show, and again when Delete
 * runs.
 */
#include "library/ItemPopupMenu.h"

#include "library/ItemOperations.h"
#include "library/ResultListView.h"

#include <QAction>
#include <QMenu>

ItemPopupMenu::ItemPopupMenu(ResultListView* list, QWidget* window, std::function<bool()> refresh)
    : QObject(window), m_list(list), m_window(window), m_refresh(std::move(refresh)),
      m_menu(new QMenu(QStringLiteral("o"), window))
{
    m_menu->setObjectName(QStringLiteral("mnuBar"));
    const struct
    {
        const char* name;
        const char* caption;
        void (ItemPopupMenu::*command)();
    } entries[] = {
        {"mnuFileOpen", "打开", &ItemPopupMenu::Open},
        {"mnuFileSave", "另存为", &ItemPopupMenu::SaveAs},
        {"mnuDel", "删除", &ItemPopupMenu::Delete},
    };
    for (const auto& e : entries) {
        QAction* action = m_menu->addAction(QString::fromUtf8(e.caption));
        action->setObjectName(QString::fromUtf8(e.name));
        connect(action, &QAction::triggered, this, e.command);
    }
    // Takes the last action added, so the delete entry must stay last in the table above.
    QAction* del = m_menu->actions().constLast();
    del->setEnabled(MayDelete(CurrentLibrary()));
    // The user can change with a new login while the window stays open.
    connect(m_menu, &QMenu::aboutToShow, this,
            [del] { del->setEnabled(MayDelete(CurrentLibrary())); });
}

void ItemPopupMenu::popup(const QPoint& globalPos)
{
    m_menu->popup(globalPos);
}

void ItemPopupMenu::Open()
{
    const QString key = m_list->selectedKey();
    if (key.isEmpty()) {
        return; // a click on empty space of a list that has rows
    }
    OpenItem(CurrentLibrary(), key);
}

void ItemPopupMenu::SaveAs()
{
    const QString key = m_list->selectedKey();
    if (key.isEmpty()) {
        return;
    }
    // The dialog proposes the name as imported every time, not the last target.
    m_saveName = m_list->selectedText();
    QString target;
    // Leaves target empty when the stored file is missing or the dialog is cancelled; a refused
    // overwrite or a failed copy still fills it.
    SaveItemAs(CurrentLibrary(), key, m_saveName, &target);
    if (!target.isEmpty()) {
        m_saveName = target;
    }
}

void ItemPopupMenu::Delete()
{
    const QString key = m_list->selectedKey();
    // Delete can be called without the menu, so the disabled action alone does not hold it back.
    if (key.isEmpty() || !MayDelete(CurrentLibrary())) {
        return;
    }
    DeleteItem(CurrentLibrary(), key, m_list->selectedText(), m_refresh);
}
