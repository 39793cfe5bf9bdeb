#include "courseware/viewers/OfficePackage.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

namespace OfficePackage {

namespace {

constexpr quint32 kEndOfDirectory = 0x06054b50;
constexpr quint32 kEndOfDirectory64 = 0x06064b50;
constexpr quint32 kLocator64 = 0x07064b50;
constexpr quint32 kEntry = 0x02014b50;
constexpr int kEndSize = 22;
constexpr int kMostComment = 0xFFFF;

template <typename T> T at(const QByteArray& bytes, qsizetype offset)
{
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

} // namespace

std::optional<qint64> unpackedSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < kEndSize) {
        return std::nullopt;
    }
    // The end record sits in the last 22 bytes and a comment of up to 64 KB.
    const qint64 tailStart = qMax<qint64>(0, file.size() - kEndSize - kMostComment);
    file.seek(tailStart);
    const QByteArray tail = file.readAll();
    qsizetype end = -1;
    for (qsizetype i = tail.size() - kEndSize; i >= 0; --i) {
        if (at<quint32>(tail, i) == kEndOfDirectory) {
            end = i;
            break;
        }
    }
    if (end < 0) {
        return std::nullopt;
    }
    quint64 entries = at<quint16>(tail, end + 10);
    quint64 directorySize = at<quint32>(tail, end + 12);
    quint64 directoryStart = at<quint32>(tail, end + 16);
    // A package of more than 65535 parts or 4 GB keeps the true figures in its zip64 record.
    if (end >= 20 && at<quint32>(tail, end - 20) == kLocator64) {
        const quint64 record = at<quint64>(tail, end - 20 + 8);
        if (!file.seek(qint64(record))) {
            return std::nullopt;
        }
        const QByteArray zip64 = file.read(56);
        if (zip64.size() < 56 || at<quint32>(zip64, 0) != kEndOfDirectory64) {
            return std::nullopt;
        }
        entries = at<quint64>(zip64, 32);
        directorySize = at<quint64>(zip64, 40);
        directoryStart = at<quint64>(zip64, 48);
    }
    if (directoryStart + directorySize > quint64(file.size()) || directorySize > (64u << 20)) {
        return std::nullopt;
    }
    file.seek(qint64(directoryStart));
    const QByteArray directory = file.read(qint64(directorySize));
    qint64 total = 0;
    qsizetype offset = 0;
    for (quint64 i = 0; i < entries; ++i) {
        if (offset + 46 > directory.size() || at<quint32>(directory, offset) != kEntry) {
            return std::nullopt;
        }
        quint64 unpacked = at<quint32>(directory, offset + 24);
        const quint16 nameLength = at<quint16>(directory, offset + 28);
        const quint16 extraLength = at<quint16>(directory, offset + 30);
        const quint16 commentLength = at<quint16>(directory, offset + 32);
        const qsizetype extra = offset + 46 + nameLength;
        if (extra + extraLength > directory.size()) {
            return std::nullopt;
        }
        // A size too large for 32 bits is the first figure of its zip64 extra field.
        if (unpacked == 0xFFFFFFFFu) {
            for (qsizetype field = extra; field + 4 <= extra + extraLength;) {
                const quint16 id = at<quint16>(directory, field);
                const quint16 size = at<quint16>(directory, field + 2);
                if (id == 0x0001 && size >= 8 && field + 12 <= extra + extraLength) {
                    unpacked = at<quint64>(directory, field + 4);
                    break;
                }
                field += 4 + size;
            }
        }
        total = qint64(qMin<quint64>(quint64(total) + unpacked, quint64(1) << 62));
        offset = extra + extraLength + commentLength;
    }
    return total;
}

QString refusal(const QString& path)
{
    const std::optional<qint64> unpacked = unpackedSize(path);
    const qint64 size = QFile(path).size();
    if (!unpacked || *unpacked <= kMostUnpacked || *unpacked <= size * kMostRatio) {
        return {};
    }
    return QStringLiteral("文件解压后有%1 MB,远超正常文档,可能是恶意构造的文件,已拒绝打开")
        .arg(*unpacked / (1024 * 1024));
}

} // namespace OfficePackage
