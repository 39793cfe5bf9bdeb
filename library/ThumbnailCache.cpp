#include "library/ThumbnailCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QUrl>

namespace {

const QString kUri = QStringLiteral("Thumb::URI");
const QString kMTime = QStringLiteral("Thumb::MTime");

QString uriOf(const QString& file)
{
    return QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded());
}

QString mtimeOf(const QString& file)
{
    return QString::number(QFileInfo(file).lastModified().toSecsSinceEpoch());
}

} // namespace

namespace ThumbnailCache {

int pixels(Size size)
{
    return size == Size::Large ? 256 : 128;
}

QString folder(Size size)
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) {
        cache = QDir::homePath() + QStringLiteral("/.cache");
    }
    return cache + QStringLiteral("/thumbnails/") +
           (size == Size::Large ? QStringLiteral("large") : QStringLiteral("normal"));
}

QString pathOf(const QString& file, Size size)
{
    const QByteArray md5 =
        QCryptographicHash::hash(uriOf(file).toUtf8(), QCryptographicHash::Md5).toHex();
    return folder(size) + u'/' + QString::fromLatin1(md5) + QStringLiteral(".png");
}

QImage find(const QString& file, Size size)
{
    // The image's own texts: the reader's are split at the first colon, as the keys have two.
    QImageReader reader(pathOf(file, size), "png");
    const QImage thumb = reader.read();
    if (thumb.isNull() || thumb.text(kUri) != uriOf(file) || thumb.text(kMTime) != mtimeOf(file)) {
        return {};
    }
    return thumb;
}

bool store(const QString& file, Size size, const QImage& picture)
{
    if (picture.isNull() || !QFileInfo(file).isFile()) {
        return false;
    }
    const int edge = pixels(size);
    QImage thumb = picture.width() > edge || picture.height() > edge
                       ? picture.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                       : picture;
    const QString target = pathOf(file, size);
    // Only the user may read the thumbnails: they show what the files hold.
    if (!QDir().mkpath(folder(size))) {
        return false;
    }
    QFile::setPermissions(folder(size),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Set on the image, not the writer: the writer's texts are split at the first colon, which
    // would cut these keys in two.
    thumb.setText(kUri, uriOf(file));
    thumb.setText(kMTime, mtimeOf(file));
    QImageWriter writer(&out, "png");
    if (!writer.write(thumb)) {
        out.cancelWriting();
        return false;
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return out.commit();
}

} // namespace ThumbnailCache
