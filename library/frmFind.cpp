#include "library/frmFind.h"

#include "app/Twips.h"
#include "app/WindowHelpers.h"
#include "library/ItemCommands.h"
#include "library/ResultList.h"
#include "library/SearchRow.h"

#include <QHeaderView>

QPointer<frmFind> frmFind::s_instance;

frmFind* frmFind::instance()
{
    if (!s_instance) {
        s_instance = new frmFind;
    }
    return s_instance;
}

frmFind::frmFind() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("frmFind"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("积件查找"));
    setFont(Twips::chineseFont(QStringLiteral("宋体"), 9));

    m_row = new SearchRow(this);
    m_lvw = new ResultList(this);
    m_lvw->setGeometry(Twips::rect(120, 360, 8175, 5415));
    // The list is wider than its columns: the date column takes the rest, so that a date
    // with its time shows whole instead of cut short.
    m_lvw->header()->setStretchLastSection(true);
    m_commands = new ItemCommands(m_lvw, this, [this] { return Find(); });

    connect(m_row, &SearchRow::findRequested, this, &frmFind::Find);
    connect(m_row, &SearchRow::cancelRequested, this, &QWidget::close);
    // Any click in a list with rows opens the item commands, also one that only selects.
    connect(m_lvw, &ResultList::clickedWithRows, m_commands, &ItemCommands::popup);

    resize(sizeHint());
    CenterOnOwner(this); // no owner: centred on the screen
}

QSize frmFind::sizeHint() const
{
    return Twips::size(10215, 5925);
}

bool frmFind::Find()
{
    const ItemQuery q = m_row->query();
    return m_lvw->FillResultList(q.sql, q.params);
}

void frmFind::showAndRaise()
{
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void frmFind::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_placed) {
        // Centred again once the window system has given the window its frame, which the
        // placement before the first show could not know.
        m_placed = true;
        CenterOnOwner(this);
    }
}

void frmFind::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOutFindStyle(m_lvw, this);
}
