/*
 * Makes a preview of a file, either a picture or its first lines of text, with the way chosen by
 * the file name's suffix alone. make() answers text files from their first bytes; for the other
 * known kinds it asks the thumbnail cache, renders on a miss and stores the result. Office and
 * Flash files work only once a source function has been set for them, and both sources are guarded
 * by one mutex.
 */
#include "library/ItemPreview.h"

#include "library/ScaledPicture.h"
#include "library/ThumbnailCache.h"
#include "library/VideoFrame.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPainter>
#include <QPdfDocument>
#include <QStringDecoder>
#include <QThreadPool>

namespace {

enum class FileKind
{
    Other,
    Picture,
    Pdf,
    Office,
    Video,
    Flash,
    Text,
};

QMutex s_sourceLock;
OfficePdfSource s_officeSource;
FlashFrameSource s_flashSource;

FileKind kindOf(const QString& path)
{
    static const QStringList pictures = {
        QStringLiteral("bmp"),  QStringLiteral("ico"),  QStringLiteral("gif"),
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("webp"), QStringLiteral("svg"),  QStringLiteral("tif"),
        QStringLiteral("tiff"),
    };
    static const QStringList office = {
        QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("xls"),
        QStringLiteral("xlsx"), QStringLiteral("ppt"),  QStringLiteral("pptx"),
        QStringLiteral("odt"),  QStringLiteral("ods"),  QStringLiteral("odp"),
        QStringLiteral("rtf"),  QStringLiteral("wps"),
    };
    static const QStringList videos = {
        QStringLiteral("avi"), QStringLiteral("mpeg"), QStringLiteral("mpg"),
        QStringLiteral("mp4"), QStringLiteral("webm"), QStringLiteral("mkv"),
        QStringLiteral("mov"), QStringLiteral("m4v"),  QStringLiteral("3gp"),
        QStringLiteral("rm"),  QStringLiteral("rmvb"), QStringLiteral("wmv"),
        QStringLiteral("flv"),
    };
    static const QStringList texts = {
        QStringLiteral("txt"), QStringLiteral("log"), QStringLiteral("csv"),
        QStringLiteral("ini"), QStringLiteral("md"),
    };
    // Only the part after the last dot counts: "Lesson.v2.PDF" gives "pdf", and a name without a
    // dot ends as Other.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (pictures.contains(suffix)) {
        return FileKind::Picture;
    }
    if (suffix == QLatin1String("pdf")) {
        return FileKind::Pdf;
    }
    if (office.contains(suffix)) {
        return FileKind::Office;
    }
    if (videos.contains(suffix)) {
        return FileKind::Video;
    }
    if (suffix == QLatin1String("swf")) {
        return FileKind::Flash;
    }
    if (texts.contains(suffix)) {
        return FileKind::Text;
    }
    return FileKind::Other;
}

// Returns a copy, so the lock is free again before the source is called and a slow conversion does
// not hold up the setters.
OfficePdfSource officeSource()
{
    QMutexLocker lock(&s_sourceLock);
    return s_officeSource;
}

FlashFrameSource flashSource()
{
    QMutexLocker lock(&s_sourceLock);
    return s_flashSource;
}

QImage firstPage(const QString& pdf, int edge)
{
    QPdfDocument document;
    if (document.load(pdf) != QPdfDocument::Error::None || document.pageCount() < 1) {
        return {};
    }
    const QSizeF page = document.pagePointSize(0);
    if (page.isEmpty()) {
        return {};
    }
    // Fits the page into a square of edge pixels with its proportions kept: 600 by 800 points at
    // edge 256 become 192 by 256 pixels.
    const QSize size = page.scaled(edge, edge, Qt::KeepAspectRatio).toSize();
    QImage picture = document.render(0, size);
    if (picture.isNull()) {
        return {};
    }
    // Pages without a background of their own are white on paper.
    QImage onWhite(picture.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter(&onWhite).drawImage(0, 0, picture);
    return onWhite;
}

QImage videoFrame(const QString& path, int edge)
{
    // Missing or undecodable bytes give a null image, which make() neither reports as a picture
    // nor caches.
    return QImage::fromData(VideoFrame::png(path, edge), "png");
}

QString firstLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray head = file.read(8192);
    // Teachers' texts are UTF-8 or, from older Windows, GB18030.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The stateless decoder counts an incomplete character at the end as an error at once. A read
    // shorter than 8192 bytes has no cut, so any error there means the text is not UTF-8; a full
    // read gets a second try below.
    QString text = utf8.decode(head);
    if (utf8.hasError() && head.size() < 8192) {
        QStringDecoder gb("GB18030");
        if (gb.isValid()) {
            text = gb.decode(head);
        }
    } else if (utf8.hasError()) {
        // A cut in the middle of a character at the end only: drop that part.
        QStringDecoder again(QStringDecoder::Utf8);
        // A UTF-8 character has at most four bytes, so a cut leaves at most three of them.
        // Dropping three may split an earlier character, but this decoder keeps state and does not
        // count an unfinished tail as an error; only wrong bytes further in lead to GB18030.
        text = again.decode(head.left(head.size() - 3));
        if (again.hasError()) {
            QStringDecoder gb("GB18030");
            text = gb.isValid() ? gb.decode(head) : text;
        }
    }
    text.remove(QChar(0xFEFF));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Lines are split at "\n" alone, hence the replacement before; a shorter text comes back
    // whole.
    return text.section(u'\n', 0, ItemPreviews::kTextLines - 1);
}

} // namespace

namespace ItemPreviews {

// Setting an empty function makes showsKind() answer false for Office files again.
void setOfficePdfSource(OfficePdfSource source)
{
    QMutexLocker lock(&s_sourceLock);
    s_officeSource = std::move(source);
}

void setFlashFrameSource(FlashFrameSource source)
{
    QMutexLocker lock(&s_sourceLock);
    s_flashSource = std::move(source);
}

QThreadPool* workers()
{
    // Never deleted: deleting it would wait for the work under way.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        // At most two jobs run at a time; further ones wait in the pool's queue.
        made->setMaxThreadCount(2);
        return made;
    }();
    return pool;
}

// Narrower than showsKind(): text gives no picture, and Office and Flash files depend on an
// outside source.
bool hasQuickPicture(const QString& path)
{
    const FileKind kind = kindOf(path);
    return kind == FileKind::Picture || kind == FileKind::Pdf ||
           (kind == FileKind::Video && VideoFrame::available());
}

// Judges by suffix and available helpers without opening the file, so a damaged PDF still gives
// true although make() finds no picture in it.
bool showsKind(const QString& path)
{
    switch (kindOf(path)) {
    case FileKind::Picture:
    case FileKind::Pdf:
    case FileKind::Text:
        return true;
    case FileKind::Office:
        return bool(officeSource());
    case FileKind::Flash:
        return bool(flashSource());
    case FileKind::Video:
        return VideoFrame::available();
    case FileKind::Other:
        break;
    }
    return false;
}

QImage cached(const QString& path, int edge)
{
    // Must choose the size as make() does, or a thumbnail stored there would not be found here.
    const auto size = edge > ThumbnailCache::pixels(ThumbnailCache::Size::Normal)
                          ? ThumbnailCache::Size::Large
                          : ThumbnailCache::Size::Normal;
    return ThumbnailCache::find(path, size);
}

// Only the Flash source receives wanted; the other kinds run to their end once started.
ItemPreview make(const QString& path, int edge, const std::function<bool()>& wanted)
{
    ItemPreview out;
    const FileKind kind = kindOf(path);
    if (kind == FileKind::Text) {
        out.text = firstLines(path);
        out.kind = out.text.isEmpty() ? ItemPreview::Kind::None : ItemPreview::Kind::Text;
        return out;
    }
    if (kind == FileKind::Other) {
        return out;
    }
    const auto size = edge > ThumbnailCache::pixels(ThumbnailCache::Size::Normal)
                          ? ThumbnailCache::Size::Large
                          : ThumbnailCache::Size::Normal;
    if (QImage kept = ThumbnailCache::find(path, size); !kept.isNull()) {
        out.kind = ItemPreview::Kind::Picture;
        out.picture = std::move(kept);
        out.fromCache = true;
        return out;
    }
    // Renders at the cache's edge instead of the requested one, so the stored picture serves every
    // edge that falls into the same size.
    const int cacheEdge = ThumbnailCache::pixels(size);
    switch (kind) {
    case FileKind::Picture:
        out.picture = ReadScaledPicture(path, cacheEdge);
        break;
    case FileKind::Pdf:
        out.picture = firstPage(path, cacheEdge);
        break;
    case FileKind::Office:
        if (const OfficePdfSource source = officeSource()) {
            if (const QString pdf = source(path); !pdf.isEmpty()) {
                out.picture = firstPage(pdf, cacheEdge);
            }
        }
        break;
    case FileKind::Video:
        out.picture = videoFrame(path, cacheEdge);
        break;
    case FileKind::Flash:
        if (const FlashFrameSource source = flashSource()) {
            out.picture = source(path, cacheEdge, wanted);
        }
        break;
    // Both kinds have returned above; they are listed so that the switch names every kind.
    case FileKind::Text:
    case FileKind::Other:
        break;
    }
    if (!out.picture.isNull()) {
        out.kind = ItemPreview::Kind::Picture;
        // Kept under the original path, also for Office files drawn from a PDF. A failure is not
        // stored, so the next call tries again.
        ThumbnailCache::store(path, size, out.picture);
    }
    return out;
}

} // namespace ItemPreviews
