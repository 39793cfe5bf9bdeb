#pragma once

// Object name "frmLogo".

#include <QWidget>

class QLabel;
class QTimer;

// The splash window: borderless, centred, one second long, and not to be dismissed.
// When its second is over it closes itself and asks for the login window.
class SplashWindow : public QWidget
{
    Q_OBJECT

public:
    explicit SplashWindow(QWidget* parent = nullptr);

    QTimer* timer() const { return m_timer; }

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void onTimer();

    QLabel* m_title = nullptr;
    QLabel* m_version = nullptr;
    QTimer* m_timer = nullptr;
    bool m_done = false;
};
