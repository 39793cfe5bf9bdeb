#pragma once

// A picture read with Qt's image readers (SVG through the svg image plugin), an animated GIF
// or WebP played through QMovie: centred on the view, made smaller to fit it but never larger
// than it is unless the teacher chose to fit it to the view (Ctrl+1; Ctrl+0 goes back), a
// choice kept for the next pictures. The whole view is painted anew each time so that nothing
// of the picture before stays. painted() tells when the picture is first on the screen.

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

    // Reads the file; fails with why it cannot be shown.
    Result<> open(const QString& path);
    void close();
    bool animated() const { return m_movie != nullptr; }

Q_SIGNALS:
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage m_image;
    QMovie* m_movie = nullptr;
    bool m_reported = true;
    bool m_enlarge = false; // fit to the view even when that makes it larger
};
