#pragma once

// A picture of a video for its preview: a frame a little way in (the first is often black),
// taken by ffmpeg when it is installed, scaled to fit a square and bounded in time. Qt Core
// only, so that the desktop's previews and the server's thumbnails take it the same way.

#include <QByteArray>
#include <QString>

namespace VideoFrame {

// Whether ffmpeg is installed.
bool available();
// The frame of the video at path as PNG, at most edge pixels wide and high; empty when there
// is no ffmpeg, the file holds no video or ffmpeg took too long. Blocks for up to a few
// seconds: from a worker thread.
QByteArray png(const QString& path, int edge);

} // namespace VideoFrame
