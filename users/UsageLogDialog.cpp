#include "users/UsageLogDialog.h"

#include "controls/Twips.h"
#include "controls/WindowHelpers.h"
#include "core/Messages.h"
#include "storage/DatabaseConnection.h"
#include "storage/RecordsetModel.h"
#include "storage/Schema.h"
#include "storage/SharedState.h"
#include "users/UsageLog.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {

const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Engines that hand back date-time values (rather than their stored text) would otherwise
// show them in the locale's short form, without seconds; this shows them like the text.
class DateTimeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        if (value.typeId() == QMetaType::QDateTime) {
            return value.toDateTime().toString(kDateTimeFormat);
        }
        return QStyledItemDelegate::displayText(value, locale);
    }
};

} // namespace

UsageLogDialog::UsageLogDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("日志"));
    setFixedSize(Twips::size(10140, 6435));
    // Tahoma carries the Latin text; the names in the log and the headings are Chinese.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSizeF(8.25);
    setFont(font);

    m_command1 = new QPushButton(QStringLiteral("清除"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    SetAccessKey(m_command1, 'L');
    m_command1->setGeometry(Twips::rect(840, 240, 990, 360));
    m_command1->setAutoDefault(false);
    connect(m_command1, &QPushButton::clicked, this, &UsageLogDialog::onClear);

    m_model = new RecordsetModel(this);
    m_model->setReadOnly(true);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("DataGrid1"));
    m_grid->setGeometry(Twips::rect(240, 720, 9735, 5295));
    m_grid->setItemDelegate(new DateTimeDelegate(m_grid));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setModel(m_model);
    m_grid->horizontalHeader()->setHighlightSections(false);

    loadGrid();
    // A date and time with seconds, whole, in the two time columns.
    const int timeWidth =
        m_grid->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 24;
    m_grid->horizontalHeader()->setDefaultSectionSize(timeWidth);
    CenterOnOwner(this);
}

void UsageLogDialog::loadGrid()
{
    m_model->setRecordset(CurrentDb().OpenRecordset(Schema::tblUsage));
}

void UsageLogDialog::onClear()
{
    // No question first: only the super administrator opens this window, to clear it.
    if (!ClearUsageLog(CurrentDb())) {
        return; // the failure was shown; claiming success would be a lie
    }
    ShowMessage(QStringLiteral("清除成功!"), Msg::Information);
    loadGrid();
}
