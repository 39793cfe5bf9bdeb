#include "library/SearchRow.h"

#include "controls/Twips.h"
#include "controls/WindowHelpers.h"
#include "library/ContentHitLine.h"
#include "library/ResultListView.h"
#include "storage/ContentTable.h"
#include "storage/LibraryContext.h"
#include "storage/SharedState.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace {

const QString kByUser = QStringLiteral("用户名");

QLabel* makeLabel(QWidget* parent, int index, const QString& text, int left, int right)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("lbl(%1)").arg(index));
    // The caption sits 40 twips down, level with the text of the box beside it; it may use
    // the width up to that box.
    label->setGeometry(Twips::rect(left, 40, right - left, 240));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// A list to choose from whose text can also be typed. What is typed is searched as it is:
// no completion that would turn "用" into "用户名", and nothing typed joins the list.
QComboBox* makeCombo(QWidget* parent, const QString& name, const QStringList& entries,
                     const QString& startText, const QRect& geometry)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->addItems(entries);
    combo->setCurrentIndex(-1);
    combo->setEditText(startText);
    combo->setGeometry(geometry);
    return combo;
}

} // namespace

SearchRow::SearchRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SearchRow"));

    m_lbl[0] = makeLabel(this, 0, QStringLiteral("查找的内容"), 0, 1080);
    // "文件名" is only the starting text: once "用户名" or "内容" is chosen it can be typed
    // back, not chosen.
    m_comCondition = makeCombo(this, QStringLiteral("ComCondition"), {kByUser, ContentCondition()},
                               QStringLiteral("文件名"), Twips::rect(1080, 0, 1335, 300));

    m_lbl[1] = makeLabel(this, 1, QStringLiteral("含有"), 2520, 3000);
    m_txtContent = new QLineEdit(this);
    m_txtContent->setObjectName(QStringLiteral("txtContent"));
    m_txtContent->setGeometry(Twips::rect(3000, 0, 2415, 300));

    m_lbl[2] = makeLabel(this, 2, QStringLiteral("类型"), 5520, 6120);
    m_comKid = makeCombo(this, QStringLiteral("ComKid"),
                         {QStringLiteral("全部"), QStringLiteral("文件夹"), QStringLiteral("文本"),
                          QStringLiteral("图片"), QStringLiteral("动画,视频"),
                          QStringLiteral("音频"), QStringLiteral("Office软件")},
                         QStringLiteral("全部"), Twips::rect(6120, 0, 1095, 300));

    m_cmdFind = new QPushButton(QStringLiteral("查找"), this);
    m_cmdFind->setObjectName(QStringLiteral("cmdFind"));
    SetAccessKey(m_cmdFind, 'F');
    m_cmdFind->setGeometry(Twips::rect(7800, 0, 900, 300));
    m_cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    SetAccessKey(m_cmdCancel, 'C');
    m_cmdCancel->setGeometry(Twips::rect(9120, 0, 900, 300));

    connect(m_cmdFind, &QPushButton::clicked, this, &SearchRow::findRequested);
    connect(m_cmdCancel, &QPushButton::clicked, this, &SearchRow::cancelRequested);
    // Enter after typing the text searches, as in any search box.
    connect(m_txtContent, &QLineEdit::returnPressed, this, &SearchRow::findRequested);

    setGeometry(QRect(QPoint(0, 0), sizeHint()));
}

QLabel* SearchRow::lbl(int index) const
{
    return index >= 0 && index < 3 ? m_lbl[index] : nullptr;
}

ItemQuery SearchRow::query(bool exercisesOnly) const
{
    return FindQuery(CurrentDb(), m_comCondition->currentText(), m_txtContent->text(),
                     m_comKid->currentText(), exercisesOnly);
}

void SearchRow::showHitsIn(ResultListView* list) const
{
    if (m_comCondition->currentText() != ContentCondition()) {
        list->model()->setToolTipSource({});
        return;
    }
    // Read when the tool tip is asked for: one row by its key, for the row under the mouse.
    list->model()->setToolTipSource([content = m_txtContent->text()](const QString& key) {
        const QString folder = CurrentLibrary().attachmentFolder;
        const QString saved = key.startsWith(folder) ? key.mid(folder.size()) : key;
        const QString text = ContentTable::textOf(CurrentDb(), saved);
        return text.isEmpty() ? QString() : ContentHitLine(text, content);
    });
}

QSize SearchRow::sizeHint() const
{
    const QRect r = childrenRect();
    return {std::max(0, r.x() + r.width()), std::max(0, r.y() + r.height())};
}

void LayOutFindStyle(ResultListView* list, QWidget* window)
{
    // Minimised or shrunk below the list's place, the list just has no room left.
    const QSize inner = window->contentsRect().size();
    list->setGeometry(Twips::toPixels(120), Twips::toPixels(360),
                      std::max(0, inner.width() - Twips::toPixels(100)),
                      std::max(0, inner.height() - Twips::toPixels(400)));
}
