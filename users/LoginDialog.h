#pragma once

// Object name "frmLogin".

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TextInput;

// The login window: a name and a password checked against the users of the library, with
// ten attempts in a run.
class LoginDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LoginDialog(QWidget* parent = nullptr);

    // What the window does as it loads: stay on top, carry the banner, take its place, and
    // find the database (which may ask for it, or end the program).
    void loadWindow();

    int failedAttempts() const { return m_failedAttempts; }

Q_SIGNALS:
    // The user was accepted and the window has closed.
    void loggedIn();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onOK();
    void onCancel();
    void focusStart();

    TextInput* m_txtUser = nullptr;
    QLineEdit* m_txtPws = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_failedAttempts = 0;
    bool m_closing = false;
};
