#pragma once

// A picture read with Qt's image readers (SVG through the svg image plugin), an animated GIF
// or WebP played through QMovie: centred on the view, made smaller to fit it but never larger
// than it is unless the teacher chose to fit it to the view (Ctrl+1; Ctrl+0 goes back), a
// choice kept for the next pictures. The whole view is painted anew each time so that nothing
// of the picture before stays. A still picture is decoded away from the window thread (a photo
// of many megapixels takes a while). painted() tells when the picture is first on the screen,
// failed() why a picture that seemed fine could not be decoded after all.

#include "core/Result.h"

#include <QImage>
#include <QWidget>

class QMovie;

class PicturePane final : public QWidget
{
    Q_OBJECT
    // A picture of several frames, playing.
    Q_PROPERTY(bool animated READ animated)

public:
    explicit PicturePane(QWidget* parent = nullptr);

    // Starts reading the file; fails at once when its start is no picture to be read.
    Result<> open(const QString& path);
    void close();
    bool animated() const { return m_movie != nullptr; }

Q_SIGNALS:
    void painted();
    void failed(const QString& problem);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void present(const QImage& image);

    QImage m_image;
    QMovie* m_movie = nullptr;
    bool m_reported = true;
    // Counts the pictures opened: one decoded for a picture no longer shown is dropped.
    quint64 m_opening = 0;
    bool m_enlarge = false; // fit to the view even when that makes it larger
};
