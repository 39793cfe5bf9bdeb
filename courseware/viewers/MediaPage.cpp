/*
 * Tells by extension which files play as media, and builds the address of a small HTML page that
 * plays one of them. The page is a constant text whose two title placeholders are filled in before
 * PlayerPageAddress gets it together with the media path. The kind of element is then added to the
 * query, from which the page's script creates a video or an audio element.
 */
#include "courseware/viewers/MediaPage.h"

#include "courseware/viewers/LibraryPageScheme.h"
#include "courseware/viewers/PlayerPage.h"

#include <QFileInfo>
#include <QSet>

namespace {

const QSet<QString> kVideo = {QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("webm"),
                              QStringLiteral("ogv"), QStringLiteral("mov")};
const QSet<QString> kAudio = {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("ogg"),
                              QStringLiteral("oga"), QStringLiteral("m4a"), QStringLiteral("flac"),
                              QStringLiteral("aac"), QStringLiteral("opus")};

// The page takes nothing but the one file it plays (its profile's request filter holds it to
// that file as well).
const char kPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; media-src file:">
<style>html,body{margin:0;width:100%;height:100%;background:#fff}
body{display:flex;align-items:center;justify-content:center}
video{max-width:100%;max-height:100%}audio{width:80%}</style>
</head><body><script>
const query = new URLSearchParams(location.search);
const media = document.createElement(query.get("kind") === "video" ? "video" : "audio");
media.controls = true;
media.autoplay = true;
media.addEventListener("loadeddata", () => { document.title = "@SHOWN@"; });
media.addEventListener("error", () => { document.title = "@FAILED@"; });
media.src = query.get("media");
document.body.appendChild(media);
</script></body></html>
)";

} // namespace

// Only what follows the last dot counts, in any case: "Lesson.01.MP4" gives "mp4" and plays; a
// name without a dot gives an empty suffix and does not.
bool PlaysAsMedia(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return kVideo.contains(ext) || kAudio.contains(ext);
}

Result<QUrl> MediaPageAddress(const QString& media)
{
    const QByteArray page = QByteArray(kPage)
                                .replace("@SHOWN@", QString::fromUtf16(kPageShown).toUtf8())
                                .replace("@FAILED@", QString::fromUtf16(kPageFailed).toUtf8());
    Result<QUrl> written = PlayerPageAddress(QStringLiteral("media-player.html"), page,
                                             QStringLiteral("media"), media);
    if (!written) {
        return written;
    }
    QUrl address = *written;
    // A suffix outside the video list, known or not, gets the audio element.
    const bool video = kVideo.contains(QFileInfo(media).suffix().toLower());
    // The query is read and set back in encoded form. A %26 in it stays %26; decoded to "&" it
    // would end the media value early when the page's script splits the query.
    address.setQuery(address.query(QUrl::FullyEncoded) +
                         (video ? QStringLiteral("&kind=video") : QStringLiteral("&kind=audio")),
                     QUrl::StrictMode);
    return address;
}
