/*
 * Keeps images as raw pixels behind a small header, one file per key. store() and find() both get
 * the path from fileOf(), so equal keys meet at the same file. What find() reads has to pass
 * checks on header and length before it is returned; otherwise the caller gets a null image.
 */
#include "controls/PictureCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstring>

namespace {

constexpr char kMagic[8] = {'K', 'V', 'P', 'I', 'C', '1', '\n', '\0'};
// Larger than any window of the program; a header that claims more is not ours.
constexpr quint32 kMaxSide = 16384;
constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;
// Each program version, screen scale and platform leaves a picture of its own; the folder keeps
// the ones stored last.
constexpr int kKept = 8;
const QString kSuffix = QStringLiteral(".pixels");

// Written and read as raw memory, in the machine's own byte order: 8 + 4 + 4 = 16 bytes before the
// pixels.
struct Header
{
    char magic[sizeof kMagic];
    quint32 width;
    quint32 height;
};

} // namespace

PictureCache::PictureCache()
    : PictureCache(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                   QStringLiteral("/pictures"))
{
}

PictureCache::PictureCache(QString folder) : m_folder(std::move(folder)) {}

QString PictureCache::fileOf(const QByteArray& key) const
{
    // The hex digest has 64 characters whatever bytes the key holds, so it always fits a file
    // name.
    const QByteArray name = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
    return m_folder + u'/' + QString::fromLatin1(name) + kSuffix;
}

QImage PictureCache::find(const QByteArray& key) const
{
    QFile file(fileOf(key));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    Header header;
    if (file.read(reinterpret_cast<char*>(&header), sizeof header) != qint64(sizeof header) ||
        memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.width == 0 ||
        header.height == 0 || header.width > kMaxSide || header.height > kMaxSide) {
        return {};
    }
    QImage image(int(header.width), int(header.height), kFormat);
    const qint64 bytes = image.sizeInBytes();
    // The length must match exactly: a 100 x 50 picture takes 16 + 100 * 50 * 4 = 20016 bytes.
    if (image.isNull() || file.size() != qint64(sizeof header) + bytes ||
        file.read(reinterpret_cast<char*>(image.bits()), bytes) != bytes) {
        return {};
    }
    return image;
}

bool PictureCache::store(const QByteArray& key, const QImage& image) const
{
    if (image.isNull() || !QDir().mkpath(m_folder)) {
        return false;
    }
    // find() assumes this format, since the header does not record one.
    const QImage pixels = image.convertToFormat(kFormat);
    Header header;
    memcpy(header.magic, kMagic, sizeof kMagic);
    header.width = quint32(pixels.width());
    header.height = quint32(pixels.height());
    QSaveFile file(fileOf(key));
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(reinterpret_cast<const char*>(&header), sizeof header);
    file.write(reinterpret_cast<const char*>(pixels.constBits()), pixels.sizeInBytes());
    // An earlier failed write makes commit() fail too, and the previous file then stays in place.
    if (!file.commit()) {
        return false;
    }
    const QFileInfoList older =
        QDir(m_folder).entryInfoList({u'*' + kSuffix}, QDir::Files, QDir::Time);
    // The list is sorted newest first, so with ten files those at index 8 and 9 are removed.
    for (qsizetype i = kKept; i < older.size(); ++i) {
        QFile::remove(older.at(i).filePath());
    }
    return true;
}
