/*
 * Turns library files into JPEG pictures and keeps them on disk, so that a repeated request is
 * only a file read. A request first works out the name of its cache file and returns that file
 * when it has content; otherwise it gets a PDF page, a scaled picture or a video frame, encodes it
 * and hands it to keep(). keep() adds to a running count of bytes, and past the limit prune()
 * walks the folder and counts afresh. Threads share the folder, the count and m_office, while each
 * call opens a QPdfDocument of its own.
 */
#include "server/PageImages.h"

#include "library/ScaledPicture.h"
#include "library/VideoFrame.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMutexLocker>
#include <QPainter>
#include <QPdfDocument>
#include <QSet>
#include <algorithm>
#include <mutex>

namespace {

constexpr int kJpegQuality = 85;
// A page far taller than wide (a long web page printed as one) is drawn no taller than this.
constexpr int kMaxHeight = 8192;

const QString kNotReadable = QStringLiteral("服务器读不出这个积件的页面,文件可能已损坏");

// Gives an empty array on failure. A null picture makes an image of no size, which the writer
// refuses, so page() can pass on what drawPage() returns without checking it.
QByteArray toJpeg(const QImage& picture)
{
    // JPEG has no transparency: what is transparent is on white, as on paper.
    QImage onWhite(picture.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    {
        // The painter has to end with this block, before onWhite is encoded.
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, picture);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    writer.setOptimizedWrite(true);
    return writer.write(onWhite) ? jpeg : QByteArray();
}

bool isPicture(const QString& suffix)
{
    static const QSet<QString> pictures = {
        QStringLiteral("bmp"),  QStringLiteral("ico"),  QStringLiteral("gif"),
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("webp"), QStringLiteral("svg"),  QStringLiteral("tif"),
        QStringLiteral("tiff"),
    };
    return pictures.contains(suffix);
}

bool isVideo(const QString& suffix)
{
    static const QSet<QString> videos = {
        QStringLiteral("avi"), QStringLiteral("mpeg"), QStringLiteral("mpg"),
        QStringLiteral("mp4"), QStringLiteral("webm"), QStringLiteral("mkv"),
        QStringLiteral("mov"), QStringLiteral("m4v"),  QStringLiteral("3gp"),
        QStringLiteral("rm"),  QStringLiteral("rmvb"), QStringLiteral("wmv"),
        QStringLiteral("flv"), QStringLiteral("ogv"),  QStringLiteral("dat"),
    };
    return videos.contains(suffix);
}

// A video's stand-in where no frame can be had: a dark screen with a play sign.
QImage videoPlaceholder(int edge)
{
    QImage picture(edge, edge * 9 / 16, QImage::Format_RGB32);
    picture.fill(QColor(0x30, 0x30, 0x30));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xe0, 0xe0, 0xe0));
    const QPointF centre(picture.width() / 2.0, picture.height() / 2.0);
    // At edge 256 the picture is 256 by 144 and r is 28.8: the triangle is 57.6 high and reaches
    // from 17.28 left of the centre to 28.8 right of it.
    const qreal r = picture.height() / 5.0;
    painter.drawPolygon(QPolygonF{centre + QPointF(-r * 0.6, -r), centre + QPointF(-r * 0.6, r),
                                  centre + QPointF(r, 0)});
    return picture;
}

// Page index (from 0) of document drawn width pixels wide; null when it cannot be drawn.
QImage drawPage(QPdfDocument& document, int index, int width, int maxHeight)
{
    const QSizeF points = document.pagePointSize(index);
    if (points.isEmpty()) {
        return {};
    }
    QSize size(width, qRound(width * points.height() / points.width()));
    if (size.height() > maxHeight) {
        // Both sides shrink together: a page of 600 by 6000 points asked at width 1600 would be
        // 16000 high, so it is drawn 819 by 8192, narrower than asked.
        size = points.scaled(QSizeF(width, maxHeight), Qt::KeepAspectRatio).toSize();
    }
    // A side of a very long or very flat page can round to 0, and there would be nothing to
    // render.
    return document.render(index, size.expandedTo({1, 1}));
}

// A missing file and an empty one look alike to the caller, so an empty cache file counts as not
// kept and is drawn again.
QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

PageImages::PageImages(const QString& stateFolder, qint64 limitBytes)
    : m_folder(QDir(stateFolder).filePath(QStringLiteral("pages"))), m_limit(limitBytes),
      m_office(QDir(stateFolder).filePath(QStringLiteral("conversions")))
{
    QDir().mkpath(m_folder);
    // What a server stopped in the middle of a conversion left: nobody converts there now.
    QDir(QDir(stateFolder).filePath(QStringLiteral("conversions"))).removeRecursively();
    // The count starts from what earlier runs left, so the limit holds across restarts.
    qint64 bytes = 0;
    QDirIterator files(m_folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        bytes += files.nextFileInfo().size();
    }
    m_bytes = bytes;
}

int PageImages::drawnWidth(int asked)
{
    const int clamped = std::clamp(asked, kMinWidth, kMaxWidth);
    // Rounds up in whole steps: 1000 gives (1000 + 159) / 160 = 7 steps, so 1120. Both bounds are
    // multiples of kWidthStep, so rounding up cannot pass kMaxWidth; a change to one of the three
    // has to keep that.
    return (clamped + kWidthStep - 1) / kWidthStep * kWidthStep;
}

bool PageImages::hasPages(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0 ||
           OfficePdf::handles(path);
}

QString PageImages::versionFolder(const QString& id, const QString& path) const
{
    const qint64 modified = QFileInfo(path).lastModified().toMSecsSinceEpoch();
    return QDir(m_folder).filePath(id + u'-' + QString::number(modified));
}

// A PDF is read where it lies in the library. An office document's PDF goes into the same version
// folder as its pictures, so prune() may remove it too, and the next call then converts again.
Result<QString> PageImages::pdfOf(const QString& id, const QString& path)
{
    if (!QFileInfo(path).isReadable()) {
        return Fail(QStringLiteral("服务器读不到这个积件的文件"));
    }
    if (OfficePdf::handles(path)) {
        return m_office.pdfOf(path, versionFolder(id, path));
    }
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        return path;
    }
    return Fail(QStringLiteral("这个积件没有可以显示的页面"));
}

Result<PageImages::Pages> PageImages::pages(const QString& id, const QString& path)
{
    const Result<QString> pdf = pdfOf(id, path);
    if (!pdf) {
        return Fail(pdf.error());
    }
    QPdfDocument document;
    if (document.load(*pdf) != QPdfDocument::Error::None || document.pageCount() < 1) {
        return Fail(kNotReadable);
    }
    const QSizeF first = document.pagePointSize(0);
    // Whole points are enough for the proportions: an A4 page of 595.28 by 841.89 becomes 595 by
    // 842.
    return Pages{document.pageCount(), qRound(first.width()), qRound(first.height())};
}

Result<PageImages::Picture> PageImages::page(const QString& id, const QString& path, int n,
                                             int width, bool* noSuchPage)
{
    if (noSuchPage) {
        *noSuchPage = false;
    }
    const int drawn = drawnWidth(width);
    const QString folder = versionFolder(id, path);
    const QString file = QDir(folder).filePath(QStringLiteral("%1-%2.jpg").arg(n).arg(drawn));
    // n is not checked yet, but only pages that were drawn are kept, so a number out of range
    // finds nothing here. A hit needs neither the PDF nor a conversion.
    if (QByteArray kept = readAll(file); !kept.isEmpty()) {
        return Picture{kept, true};
    }
    const Result<QString> pdf = pdfOf(id, path);
    if (!pdf) {
        return Fail(pdf.error());
    }
    QPdfDocument document;
    if (document.load(*pdf) != QPdfDocument::Error::None) {
        return Fail(kNotReadable);
    }
    // The page count is known only once the PDF is loaded. The flag lets the caller tell a wrong
    // number from a document that cannot be read.
    if (n < 1 || n > document.pageCount()) {
        if (noSuchPage) {
            *noSuchPage = true;
        }
        return Fail(QStringLiteral("这个积件没有第 %1 页").arg(n));
    }
    const QByteArray jpeg = toJpeg(drawPage(document, n - 1, drawn, kMaxHeight));
    if (jpeg.isEmpty()) {
        return Fail(kNotReadable);
    }
    // A picture that cannot be stored is still returned; the next request just draws it again.
    keep(file, jpeg);
    return Picture{jpeg, false};
}

Result<PageImages::Picture> PageImages::thumbnail(const QString& id, const QString& path)
{
    const QString file = QDir(versionFolder(id, path)).filePath(QStringLiteral("thumbnail.jpg"));
    if (QByteArray kept = readAll(file); !kept.isEmpty()) {
        return Picture{kept, true};
    }
    if (!QFileInfo(path).isReadable()) {
        return Fail(QStringLiteral("服务器读不到这个积件的文件"));
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    QImage picture;
    if (isPicture(suffix)) {
        picture = ReadScaledPicture(path, kThumbnailEdge);
    } else if (hasPages(path)) {
        const Result<QString> pdf = pdfOf(id, path);
        if (!pdf) {
            return Fail(pdf.error());
        }
        QPdfDocument document;
        if (document.load(*pdf) == QPdfDocument::Error::None && document.pageCount() > 0) {
            // With the same bound both ways the whole page fits the square: A4 at width 256 would
            // be 362 high, so it becomes 181 by 256. If loading fails, picture stays null and ends
            // in the error below.
            picture = drawPage(document, 0, kThumbnailEdge, kThumbnailEdge);
        }
    } else if (isVideo(suffix)) {
        picture = QImage::fromData(VideoFrame::png(path, kThumbnailEdge), "png");
        if (picture.isNull()) {
            // The placeholder is kept like a real frame, so the video is not tried again until its
            // file changes or prune() removes the picture.
            picture = videoPlaceholder(kThumbnailEdge);
        }
    } else {
        return Fail(QStringLiteral("这种积件没有缩略图"));
    }
    const QByteArray jpeg = picture.isNull() ? QByteArray() : toJpeg(picture);
    if (jpeg.isEmpty()) {
        return Fail(QStringLiteral("服务器读不出这个积件的图像,文件可能已损坏"));
    }
    keep(file, jpeg);
    return Picture{jpeg, false};
}

void PageImages::keep(const QString& file, const QByteArray& jpeg)
{
    QDir().mkpath(QFileInfo(file).path());
    // Written under a name of its own and put in place whole, so a reader at the same time
    // never takes half a picture for the page.
    static std::atomic<quint64> s_written{0};
    // The counter is shared by the whole process, so two threads drawing the same picture write to
    // different names.
    const QString written = file + QStringLiteral(".%1.new").arg(++s_written);
    QFile out(written);
    if (!out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size() || !out.flush()) {
        out.close();
        QFile::remove(written);
        return;
    }
    out.close();
    // QFile::rename does not replace an existing file. A reader that comes between the two steps
    // finds nothing and draws the picture itself.
    QFile::remove(file);
    if (!QFile::rename(written, file)) {
        QFile::remove(written);
        return;
    }
    if ((m_bytes += jpeg.size()) > m_limit) {
        prune(file);
    }
}

void PageImages::prune(const QString& kept)
{
    if (!m_pruning.tryLock()) {
        return; // another thread is at it
    }
    // tryLock() already holds the mutex; adopting it only makes sure that it is released on
    // return.
    const std::unique_lock<QMutex> pruning(m_pruning, std::adopt_lock);
    QList<QFileInfo> files;
    qint64 bytes = 0;
    QDirIterator found(m_folder, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext()) {
        const QFileInfo file = found.nextFileInfo();
        bytes += file.size();
        // The picture just drawn is what its request waits for.
        if (file.absoluteFilePath() != QFileInfo(kept).absoluteFilePath()) {
            files.append(file);
        }
    }
    // Oldest means written longest ago: reading a kept picture does not renew its time.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    // Down to three quarters, so that the next pictures do not prune again at once.
    const qint64 goal = m_limit / 4 * 3;
    // With a limit of 1000 and eleven files of 100, the goal is 750 and four files go, leaving
    // 700. The kept picture counts in bytes but is not in the list, so the loop may run out of
    // files above the goal.
    for (const QFileInfo& file : std::as_const(files)) {
        if (bytes <= goal) {
            break;
        }
        if (QFile::remove(file.absoluteFilePath())) {
            bytes -= file.size();
            QDir().rmdir(file.path()); // once its last file went
        }
    }
    // The scan replaces the running count, and so takes in files that keep() never added, such as
    // converted PDFs.
    m_bytes = bytes;
}
