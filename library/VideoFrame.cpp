/*
 * Runs ffmpeg as a child process to take one scaled frame of a video and returns what it writes to
 * standard output.
 */
#include "library/VideoFrame.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace VideoFrame {

namespace {

QString ffmpeg()
{
    // Looked up once per run: an ffmpeg installed later is noticed after a restart.
    static const QString found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    return found;
}

} // namespace

bool available()
{
    return !ffmpeg().isEmpty();
}

QByteArray png(const QString& path, int edge)
{
    if (!available()) {
        return {};
    }
    QProcess process;
    // Seeks to second 1; with edge 128 a 1920 x 1080 frame comes out as 128 x 72.
    process.start(ffmpeg(),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"),
                   QStringLiteral("1"), QStringLiteral("-i"),
                   // As a plain file whatever its name: ffmpeg reads "name:" as a protocol.
                   QStringLiteral("file:") + QFileInfo(path).absoluteFilePath(),
                   QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
                   QStringLiteral("scale=%1:%1:force_original_aspect_ratio=decrease").arg(edge),
                   QStringLiteral("-f"), QStringLiteral("image2pipe"), QStringLiteral("-vcodec"),
                   QStringLiteral("png"), QStringLiteral("-")});
    if (!process.waitForFinished(5000)) {
        process.kill();
        // Lets the killed process end before its QProcess is destroyed, so these two waits add up
        // to about six seconds at most.
        process.waitForFinished(1000);
        return {};
    }
    return process.readAllStandardOutput();
}

} // namespace VideoFrame
