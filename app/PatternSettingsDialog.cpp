/*
 * Lets the user edit the file patterns kept in the settings file, with one line edit for each
 * entry of a built-in table. The constructor sorts the entries and fills two parallel lists, so an
 * index means the same entry in both, and the other methods rely on that. Resetting only changes
 * the text on screen. Accepting checks the boxes, writes them one by one, puts the earlier ones
 * back if a write fails, and announces the change before the dialog closes.
 */
#include "app/PatternSettingsDialog.h"

#include "controls/PatternChanges.h"
#include "controls/WindowHelpers.h"
#include "core/Messages.h"
#include "storage/Settings.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

PatternSettingsDialog::PatternSettingsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPatterns"));
    setWindowTitle(QStringLiteral("文件类型设置"));

    auto* note = new QLabel(QStringLiteral("导入窗口和演示窗口按这些模式列出每类积件的文件,"
                                           "模式之间用分号隔开,例如 *.jpg;*.png。"),
                            this);
    note->setWordWrap(true);
    auto* form = new QFormLayout;
    // In the order of the import menu: by kind.
    for (const PatternDefault& d : kFirstUsePatterns) {
        // The rows point into the table instead of copying it, so the table has to outlive the
        // dialog.
        m_rows << &d;
    }
    std::sort(m_rows.begin(), m_rows.end(),
              [](const PatternDefault* a, const PatternDefault* b) { return a->kind < b->kind; });
    for (const PatternDefault* row : std::as_const(m_rows)) {
        const PatternDefault& d = *row;
        auto* edit = new QLineEdit(ReadSetting(QString::fromLatin1(d.key)), this);
        // The setting's key doubles as the object name, which is what box() searches for.
        edit->setObjectName(QString::fromLatin1(d.key));
        edit->setAccessibleName(QString::fromUtf8(d.caption));
        edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 60);
        form->addRow(QString::fromUtf8(d.caption) + u':', edit);
        m_boxes << edit;
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // A button with the reset role triggers neither accepted nor rejected, so its click is
    // connected separately below.
    QPushButton* defaults =
        buttons->addButton(QStringLiteral("恢复默认"), QDialogButtonBox::ResetRole);
    ok->setObjectName(QStringLiteral("cmdOK"));
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    defaults->setObjectName(QStringLiteral("cmdDefaults"));
    SetAccessKey(defaults, 'R');
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &PatternSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(defaults, &QPushButton::clicked, this, &PatternSettingsDialog::restoreDefaults);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QLineEdit* PatternSettingsDialog::box(const char* key) const
{
    for (QLineEdit* edit : m_boxes) {
        if (edit->objectName() == QLatin1String(key)) {
            return edit;
        }
    }
    return nullptr;
}

void PatternSettingsDialog::restoreDefaults()
{
    for (int i = 0; i < m_boxes.size(); ++i) {
        m_boxes.at(i)->setText(QString::fromLatin1(m_rows.at(i)->patterns));
    }
}

void PatternSettingsDialog::accept()
{
    // Every box is checked before anything is written: a refusal leaves the file as it was.
    for (int i = 0; i < m_boxes.size(); ++i) {
        // The error text completes the sentence in the message. Returning without
        // QDialog::accept() keeps the dialog open at the box concerned.
        if (const Result<> patterns = IsPatternList(m_boxes.at(i)->text()); !patterns) {
            ShowMessage(QStringLiteral("“%1”的文件类型%2。")
                            .arg(QString::fromUtf8(m_rows.at(i)->caption), patterns.error()),
                        Msg::Exclamation);
            m_boxes.at(i)->setFocus();
            m_boxes.at(i)->selectAll();
            return;
        }
    }
    QStringList before;
    for (int i = 0; i < m_boxes.size(); ++i) {
        const QString key = QString::fromLatin1(m_rows.at(i)->key);
        // The old value is read before the write, so before.at(k) belongs to row k. If the write
        // at index 2 fails, rows 0 and 1 get their old values back.
        before << ReadSetting(key);
        QStringList parts;
        for (const QString& part : m_boxes.at(i)->text().split(u';')) {
            // Spaces around the separators are dropped: "*.jpg ; *.png" is stored as
            // "*.jpg;*.png".
            parts << part.trimmed();
        }
        if (!WriteSetting(key, parts.join(u';'))) {
            // All or nothing: what was written before this one goes back.
            for (int k = 0; k < i; ++k) {
                WriteSetting(QString::fromLatin1(m_rows.at(k)->key), before.at(k));
            }
            ShowMessage(QStringLiteral("无法保存设置文件“%1”,文件类型没有改变。")
                            .arg(QDir::toNativeSeparators(SettingsFilePath())),
                        Msg::Critical);
            return;
        }
    }
    // Announced after the last write, so that whoever reads the settings in response finds the new
    // patterns. It is sent even when no text was edited.
    PatternChanges::instance().changed();
    QDialog::accept();
}
