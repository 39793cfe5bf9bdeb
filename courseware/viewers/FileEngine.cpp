/*
 * Picks the engine for a file in two stages: the kind found by KindOfFile settles it where it can,
 * and otherwise the MIME type and its ancestors do. The order of the type tests matters, because
 * one type may satisfy several of them.
 */
#include "courseware/viewers/FileEngine.h"

#include "courseware/viewers/WebFileKind.h"

#include <QImageReader>
#include <QMimeDatabase>
#include <QStringList>

namespace {

// Container formats that the type database files under "application/" but that are films.
const QStringList kVideoApplications{
    QStringLiteral("application/vnd.rn-realmedia"),
    QStringLiteral("application/vnd.rn-realmedia-vbr"),
    QStringLiteral("application/ogg"),
    QStringLiteral("application/vnd.ms-asf"),
    QStringLiteral("application/mxf"),
};

} // namespace

FileEngine EngineForFile(const QString& path)
{
    switch (KindOfFile(path)) {
    case WebFileKind::Office:
        return FileEngine::Office;
    case WebFileKind::Pdf:
        return FileEngine::Pdf;
    case WebFileKind::Flash:
        return FileEngine::Flash;
    case WebFileKind::Picture:
        return FileEngine::Picture;
    // Not conclusive: the type lookup below decides, and may still find a film, a sound or plain
    // text.
    case WebFileKind::Page:
        break;
    }
    static const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(path, QMimeDatabase::MatchDefault);
    // The type's own name goes first. audio/ogg descends from application/ogg, which is in the
    // film list, yet it returns Sound before that ancestor is reached.
    const QStringList names = QStringList{type.name()} + type.allAncestors();
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("video/")) || kVideoApplications.contains(name)) {
            return FileEngine::Video;
        }
        if (name.startsWith(QLatin1String("audio/"))) {
            return FileEngine::Sound;
        }
    }
    // HTML is text too, but to be seen as a page, not as its source.
    if (type.inherits(QStringLiteral("text/html")) ||
        type.inherits(QStringLiteral("application/xhtml+xml"))) {
        return FileEngine::Page;
    }
    // An image type that Qt has no reader for goes on to the text test, where one that inherits
    // text/plain can still end as Text.
    if (type.name().startsWith(QLatin1String("image/")) &&
        !QImageReader::imageFormatsForMimeType(type.name().toLatin1()).isEmpty()) {
        return FileEngine::Picture;
    }
    // Inheritance also catches text filed outside text/, such as application/x-shellscript.
    if (type.inherits(QStringLiteral("text/plain")) || type.name().startsWith(u"text/")) {
        return FileEngine::Text;
    }
    return FileEngine::None;
}
