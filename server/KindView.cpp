/*
 * Translates the desktop's FileEngine for a path into the word the web pages use. Words and engine
 * names differ in places: Sound gives "audio", Page gives "html". The switch has no default, so a
 * compiler can warn when an engine is added without a word; until then it would give "other".
 */
#include "server/KindView.h"

#include "courseware/viewers/FileEngine.h"

QString KindViewOf(const QString& path)
{
    switch (EngineForFile(path)) {
    case FileEngine::Office:
        return QStringLiteral("office");
    case FileEngine::Pdf:
        return QStringLiteral("pdf");
    case FileEngine::Picture:
        return QStringLiteral("picture");
    case FileEngine::Text:
        return QStringLiteral("text");
    case FileEngine::Video:
        return QStringLiteral("video");
    case FileEngine::Sound:
        return QStringLiteral("audio");
    case FileEngine::Page:
        return QStringLiteral("html");
    case FileEngine::Flash:
        return QStringLiteral("flash");
    case FileEngine::None:
        break;
    }
    return QStringLiteral("other");
}
