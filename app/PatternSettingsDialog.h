#pragma once

// Object name "frmPatterns".

#include <QDialog>
#include <QList>

class QLineEdit;
struct PatternDefault;

// The file patterns of each kind of material, as a super administrator sets them: one box a
// kind, 恢复默认 to put back what a new settings file gets, 确定 to keep the change, which the
// open import windows and players follow at once.
class PatternSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PatternSettingsDialog(QWidget* parent = nullptr);

    // The box of the patterns under key (txtImage, ...).
    QLineEdit* box(const char* key) const;

    void accept() override;

private:
    void restoreDefaults();

    QList<const PatternDefault*> m_rows; // by kind
    QList<QLineEdit*> m_boxes;           // one a row
};
