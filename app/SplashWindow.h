#pragma once

// Object name "frmLogo".

#include <QByteArray>
#include <QImage>
#include <QWidget>

class QLabel;
class QTimer;

// The splash window: borderless, centred, one second long, and not to be dismissed.
// When its second is over it closes itself and asks for the login window.
//
// Its first frame comes from the picture cache when an earlier start left one: the labels'
// text is in the picture, so nothing waits for the fonts, the costliest step before anything
// shows. Right after that frame the labels are laid out for real and the window is checked
// against the cached picture, which is replaced when it no longer matches.
class SplashWindow : public QWidget
{
    Q_OBJECT

public:
    explicit SplashWindow(QWidget* parent = nullptr);

    QTimer* timer() const { return m_timer; }
    // What the window's picture depends on, as far as is known before the fonts are loaded.
    QByteArray pictureKey() const;

Q_SIGNALS:
    // The first frame has been painted and the labels are laid out.
    void firstPainted();
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void layOutLabels();
    void afterFirstPaint();
    void onTimer();

    QLabel* m_title = nullptr;
    QLabel* m_version = nullptr;
    QTimer* m_timer = nullptr;
    QImage m_cachedFrame;
    bool m_laidOut = false;
    bool m_painted = false;
    bool m_done = false;
};
