#pragma once

// Object name "frmAbout".

#include <QDialog>

class QLabel;
class QPushButton;

// The About box: the program's title, version and what it is for, and a way to the
// system's information program. One non-modal window, owned by the main window.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // Starts the system information program, or says that it is not available.
    void StartSysInfo();

private:
    void fitDisclaimer();

    QLabel* m_lblVersion = nullptr;
    QLabel* m_lblTitle = nullptr;
    QLabel* m_lblDisclaimer = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdSysInfo = nullptr;
};
