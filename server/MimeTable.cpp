/*
 * Picks a media type by the name alone; the file is never opened, so a wrong suffix gives a wrong
 * type. MimeTypeFor cuts the suffix off the last part of the path, lowers its case and looks it up
 * in a fixed table, falling back to one general type when there is no suffix or no match.
 */
#include "server/MimeTable.h"

#include <QHash>

namespace {

// Built once, on the first call, and only read afterwards. C++ makes the first building of a local
// static wait for one thread, so request handlers on several threads can share the table without a
// lock.
const QHash<QString, QByteArray>& Table()
{
    // Keys must be lower case and without the dot, because the lookup lowers the suffix before it
    // asks; a key such as "PDF" would never be found. The text types carry no charset, so a caller
    // that needs one has to add it.
    static const QHash<QString, QByteArray> table{
        // office documents
        {QStringLiteral("doc"), "application/msword"},
        {QStringLiteral("dot"), "application/msword"},
        {QStringLiteral("docx"),
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {QStringLiteral("xls"), "application/vnd.ms-excel"},
        {QStringLiteral("xlsx"),
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {QStringLiteral("ppt"), "application/vnd.ms-powerpoint"},
        {QStringLiteral("pps"), "application/vnd.ms-powerpoint"},
        {QStringLiteral("pptx"),
         "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {QStringLiteral("ppsx"),
         "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
        {QStringLiteral("odt"), "application/vnd.oasis.opendocument.text"},
        {QStringLiteral("ods"), "application/vnd.oasis.opendocument.spreadsheet"},
        {QStringLiteral("odp"), "application/vnd.oasis.opendocument.presentation"},
        {QStringLiteral("rtf"), "application/rtf"},
        {QStringLiteral("wps"), "application/vnd.ms-works"},
        {QStringLiteral("pdf"), "application/pdf"},
        // pictures
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("jpe"), "image/jpeg"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("bmp"), "image/bmp"},
        {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("tif"), "image/tiff"},
        {QStringLiteral("tiff"), "image/tiff"},
        {QStringLiteral("ico"), "image/x-icon"},
        {QStringLiteral("wmf"), "image/wmf"},
        {QStringLiteral("emf"), "image/emf"},
        // video
        {QStringLiteral("mp4"), "video/mp4"},
        {QStringLiteral("m4v"), "video/mp4"},
        {QStringLiteral("webm"), "video/webm"},
        {QStringLiteral("flv"), "video/x-flv"},
        {QStringLiteral("avi"), "video/x-msvideo"},
        {QStringLiteral("mpg"), "video/mpeg"},
        {QStringLiteral("mpeg"), "video/mpeg"},
        {QStringLiteral("wmv"), "video/x-ms-wmv"},
        {QStringLiteral("asf"), "video/x-ms-asf"},
        {QStringLiteral("mov"), "video/quicktime"},
        {QStringLiteral("mkv"), "video/x-matroska"},
        {QStringLiteral("ogv"), "video/ogg"},
        {QStringLiteral("3gp"), "video/3gpp"},
        {QStringLiteral("rm"), "application/vnd.rn-realmedia"},
        {QStringLiteral("rmvb"), "application/vnd.rn-realmedia-vbr"},
        // audio
        {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("wav"), "audio/wav"},
        {QStringLiteral("wma"), "audio/x-ms-wma"},
        {QStringLiteral("ogg"), "audio/ogg"},
        {QStringLiteral("oga"), "audio/ogg"},
        {QStringLiteral("opus"), "audio/ogg"},
        {QStringLiteral("m4a"), "audio/mp4"},
        {QStringLiteral("aac"), "audio/aac"},
        {QStringLiteral("flac"), "audio/flac"},
        {QStringLiteral("mid"), "audio/midi"},
        {QStringLiteral("midi"), "audio/midi"},
        // Flash movies and what plays them
        {QStringLiteral("swf"), "application/x-shockwave-flash"},
        {QStringLiteral("wasm"), "application/wasm"},
        // texts and web pages
        {QStringLiteral("js"), "text/javascript"},
        {QStringLiteral("mjs"), "text/javascript"},
        {QStringLiteral("css"), "text/css"},
        {QStringLiteral("html"), "text/html"},
        {QStringLiteral("htm"), "text/html"},
        {QStringLiteral("txt"), "text/plain"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("xml"), "application/xml"},
        {QStringLiteral("woff2"), "font/woff2"},
    };
    return table;
}

} // namespace

QByteArray MimeTypeFor(const QString& fileName)
{
    // Both separators count, so a Windows path is cut correctly on any platform. Without a
    // separator this is -1.
    const int slash =
        qMax(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot before the last separator belongs to a folder: in "v1.2/readme" the dot is at 2 and
    // the slash at 4, so there is no suffix. A plain "readme" has -1 for both and ends here as
    // well, while ".pdf" has its dot at 0 and goes on as a PDF.
    if (dot <= slash) {
        return QByteArrayLiteral("application/octet-stream");
    }
    // Only the text after the last dot counts: "a.tar.PDF" gives "pdf". A name ending in a dot
    // gives an empty suffix, which is no key and so falls back too.
    return Table().value(fileName.mid(dot + 1).toLower(),
                         QByteArrayLiteral("application/octet-stream"));
}
