#include "app/AboutDialog.h"

#include "controls/Twips.h"
#include "controls/WindowHelpers.h"
#include "core/Messages.h"
#include "core/Seams.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#ifdef Q_OS_WIN
#include <QFile>
#include <QSettings>
#include <optional>
#endif

namespace {

const QString kProgramTitle = QStringLiteral("Varnelo");
const QString kDisclaimer =
    QStringLiteral(" 多媒体积件（Integrable "
                   "ware）是由用户根据教学需要，自己组合运用的教学信息和教学处理策略库与工作平台,"
                   "本款软件侧重中学物理的学习,帮助学生理解中学物理的知识.");

#ifdef Q_OS_WIN
// One string value of a registry key below HKEY_LOCAL_MACHINE; nothing when the key or the
// value is missing or cannot be read.
std::optional<QString> machineValue(const QString& keyPath, const QString& valueName)
{
    QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\") + keyPath, QSettings::NativeFormat);
    if (key.status() != QSettings::NoError || !key.contains(valueName)) {
        return std::nullopt;
    }
    return key.value(valueName).toString();
}

// The system information program as the registry names it; empty when it names none. A
// program named by the first key is taken as it is, even when it is gone: starting it then
// fails and the user hears so, rather than getting some other program.
QString systemInfoProgram()
{
    if (const auto direct = machineValue(
            QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"), QStringLiteral("PATH"))) {
        return *direct;
    }
    if (const auto folder =
            machineValue(QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"),
                         QStringLiteral("MSINFO"))) {
        const QString program = *folder + QStringLiteral("\\MSINFO32.EXE");
        if (QFile::exists(program)) {
            return program;
        }
    }
    return {};
}
#endif

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    // Each "关于" command loads the box anew, so closing it frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(Twips::size(5985, 3045));

    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);

    m_lblVersion = new QLabel(this);
    m_lblVersion->setObjectName(QStringLiteral("lblVersion"));
    m_lblVersion->setGeometry(Twips::rect(480, 240, 3885, 225));

    m_lblTitle = new QLabel(this);
    m_lblTitle->setObjectName(QStringLiteral("lblTitle"));
    m_lblTitle->setPalette(black);
    m_lblTitle->setGeometry(Twips::rect(480, 600, 3885, 480));

    // The etched divider: a grey line over a white one, as one sunken frame draws them.
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setLineWidth(1);
    line->setGeometry(Twips::toPixels(90), Twips::toPixels(1200) - 1,
                      width() - 2 * Twips::toPixels(90), 3);

    m_lblDisclaimer = new QLabel(kDisclaimer, this);
    m_lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    m_lblDisclaimer->setPalette(black);
    m_lblDisclaimer->setWordWrap(true);
    m_lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblDisclaimer->setGeometry(Twips::rect(360, 1320, 3855, 1305));
    fitDisclaimer();

    m_cmdOK = new QPushButton(QStringLiteral("确定"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setGeometry(Twips::rect(4245, 1425, 1500, 345));
    m_cmdOK->setDefault(true);
    connect(m_cmdOK, &QPushButton::clicked, this, &QDialog::close);

    m_cmdSysInfo = new QPushButton(QStringLiteral("系统信息(&S)..."), this);
    m_cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    m_cmdSysInfo->setGeometry(Twips::rect(4260, 1875, 1485, 345));
    m_cmdSysInfo->setAutoDefault(false);
    connect(m_cmdSysInfo, &QPushButton::clicked, this, &AboutDialog::StartSysInfo);

    setTabOrder(m_cmdOK, m_cmdSysInfo);
    m_cmdOK->setFocus(Qt::OtherFocusReason);

    // Loading the box.
    SetWindowTopmost(this);
    setWindowTitle(QStringLiteral("关于 ") + kProgramTitle);
    m_lblVersion->setText(QStringLiteral("版本 ") + VersionText());
    m_lblTitle->setText(kProgramTitle);
    // Chinese faces stand taller than the boxes were drawn for: never clip a line.
    for (QLabel* label : {m_lblVersion, m_lblTitle}) {
        label->resize(label->width(), std::max(label->height(), label->sizeHint().height()));
    }
    CenterOnOwner(this);
}

void AboutDialog::fitDisclaimer()
{
    // The box keeps its size whatever the default font is: where the wrapped text would run
    // past its bottom, it is set a little smaller instead of being cut off.
    QFont font = m_lblDisclaimer->font();
    const QRect box(QPoint(0, 0), m_lblDisclaimer->size());
    const int flags = int(m_lblDisclaimer->alignment()) | Qt::TextWordWrap;
    while (font.pointSizeF() > 6.5) {
        const QFontMetrics metrics(font);
        const QRect needed = metrics.boundingRect(box.adjusted(0, 0, 0, 10000), flags, kDisclaimer);
        if (needed.height() <= box.height() && needed.width() <= box.width()) {
            break;
        }
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    m_lblDisclaimer->setFont(font);
}

void AboutDialog::StartSysInfo()
{
#ifdef Q_OS_WIN
    const QString program = systemInfoProgram();
    if (!program.isEmpty() && Platform::instance().startDetached(program, {})) {
        return;
    }
#endif
    // Nothing named, nothing started, or a system without such a program at all.
    MsgBox(QStringLiteral("此时系统信息不可用"), Msg::OKOnly, kProgramTitle);
}
