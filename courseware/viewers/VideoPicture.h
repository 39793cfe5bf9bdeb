#pragma once

// The picture of a video: paints each frame the player delivers, scaled to fit with its
// proportions kept, on black. It paints like any other widget, so it shows on every platform
// Qt draws on (a video widget's own native window stays empty where no GPU surface can be
// made, and a grab of the window does not contain it).

#include <QVideoFrame>
#include <QWidget>

class QVideoSink;

class VideoPicture final : public QWidget
{
    Q_OBJECT

public:
    explicit VideoPicture(QWidget* parent = nullptr);

    // Where the player delivers its frames.
    QVideoSink* videoSink() const { return m_sink; }
    // Drops the frame shown: the picture is black.
    void clear();

    QSize sizeHint() const override { return {320, 240}; }

Q_SIGNALS:
    // A frame has been painted: the video is on the screen.
    void framePainted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVideoSink* m_sink;
    QVideoFrame m_frame;
};
