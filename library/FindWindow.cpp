#include "library/FindWindow.h"

#include "controls/Twips.h"
#include "controls/WindowHelpers.h"
#include "library/ItemPopupMenu.h"
#include "library/PreviewPane.h"
#include "library/ResultListView.h"
#include "library/SearchRow.h"

QPointer<FindWindow> FindWindow::s_instance;

FindWindow* FindWindow::instance()
{
    if (!s_instance) {
        s_instance = new FindWindow;
    }
    return s_instance;
}

FindWindow::FindWindow() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("frmFind"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("积件查找"));
    setFont(Twips::chineseFont(QStringLiteral("宋体"), 9));

    m_row = new SearchRow(this);
    m_lvw = new ResultListView(this);
    m_lvw->setGeometry(Twips::rect(120, 360, 8175, 5415));
    m_commands = new ItemPopupMenu(m_lvw, this, [this] { return Find(); });

    connect(m_row, &SearchRow::findRequested, this, &FindWindow::Find);
    connect(m_row, &SearchRow::cancelRequested, this, &QWidget::close);
    // Any click in a list with rows opens the item commands, also one that only selects.
    connect(m_lvw, &ResultListView::clickedWithRows, m_commands, &ItemPopupMenu::popup);
    m_preview = new PreviewPane(m_lvw, this);
    connect(m_preview, &PreviewPane::toggled, this, &FindWindow::arrange);

    resize(sizeHint());
    CenterOnOwner(this); // no owner: centred on the screen
}

QSize FindWindow::sizeHint() const
{
    return Twips::size(10215, 5925);
}

bool FindWindow::Find()
{
    const ItemQuery q = m_row->query();
    m_row->showHitsIn(m_lvw);
    return m_lvw->FillResultList(q.sql, q.params);
}

void FindWindow::showAndRaise()
{
    ShowAndRaise(this);
}

void FindWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_placed) {
        // Centred again once the window system has given the window its frame, which the
        // placement before the first show could not know.
        m_placed = true;
        CenterOnOwner(this);
    }
}

void FindWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void FindWindow::arrange()
{
    LayOutFindStyle(m_lvw, this);
    m_lvw->setGeometry(m_preview->place(m_lvw->geometry()));
}
