/*
 * Finds the end record by scanning the file's tail, takes from it the number of entries and the
 * place and size of the directory, then loads the directory in one read and walks it in memory.
 * When a zip64 locator stands before the end record, the figures of the zip64 record replace all
 * three. The walk is all or nothing: an entry that does not fit or lacks its signature gives no
 * value, not a shorter list.
 */
#include "core/ZipDirectory.h"

#include <QByteArray>
#include <QIODevice>
#include <QtEndian>

namespace ZipDirectory {

namespace {

constexpr quint32 kEndOfDirectory = 0x06054b50;
constexpr quint32 kEndOfDirectory64 = 0x06064b50;
constexpr quint32 kLocator64 = 0x07064b50;
constexpr quint32 kEntry = 0x02014b50;
constexpr int kEndSize = 22;
constexpr int kEntrySize = 46;
constexpr int kMostComment = 0xFFFF;
// A figure too large for its field, whose true value is in the member's zip64 extra field.
constexpr quint32 kInZip64 = 0xFFFFFFFFu;

// Takes a little-endian number from any offset, aligned or not. It checks no bounds, so callers
// must first make sure that the bytes are there.
template <typename T> T at(const QByteArray& bytes, qsizetype offset)
{
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

// The figures of a member too large for 32 bits, from its zip64 extra field (id 1): they stand
// there in this order, each only when its own field says so.
void readZip64Figures(const QByteArray& directory, qsizetype extra, qsizetype extraEnd, Member& m)
{
    for (qsizetype field = extra; field + 4 <= extraEnd;) {
        const quint16 id = at<quint16>(directory, field);
        const quint16 size = at<quint16>(directory, field + 2);
        qsizetype value = field + 4;
        // Cut off at the end of the extra data, so that a field overstating its size is not read
        // past it.
        const qsizetype valuesEnd = qMin<qsizetype>(value + size, extraEnd);
        if (id == 0x0001 && value + 8 <= valuesEnd) {
            // The order matters, as a figure that fits its own field takes no place here. With
            // size and packedSize both 0xFFFFFFFF and localOffset 500, the first 8 bytes are size,
            // the next 8 packedSize, and 500 stays.
            for (quint64* figure : {&m.size, &m.packedSize, &m.localOffset}) {
                if (*figure == kInZip64 && value + 8 <= valuesEnd) {
                    *figure = at<quint64>(directory, value);
                    value += 8;
                }
            }
            return;
        }
        field += 4 + size;
    }
}

} // namespace

std::optional<QList<Member>> read(QIODevice& device)
{
    const qint64 fileSize = device.size();
    if (fileSize < kEndSize) {
        return std::nullopt;
    }
    // The end record sits in the last 22 bytes and a comment of up to 64 KB.
    if (!device.seek(qMax<qint64>(0, fileSize - kEndSize - kMostComment))) {
        return std::nullopt;
    }
    const QByteArray tail = device.readAll();
    qsizetype end = -1;
    // Starting 22 bytes before the end keeps every later read of the record inside tail. A tail
    // shorter than that makes i negative, and the loop does not run.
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
    // The locator is 20 bytes long and directly precedes the end record; its bytes 8 to 15 hold
    // the position of the zip64 record.
    if (end >= 20 && at<quint32>(tail, end - 20) == kLocator64) {
        const quint64 record = at<quint64>(tail, end - 20 + 8);
        if (!device.seek(qint64(record))) {
            return std::nullopt;
        }
        const QByteArray zip64 = device.read(56);
        if (zip64.size() < 56 || at<quint32>(zip64, 0) != kEndOfDirectory64) {
            return std::nullopt;
        }
        entries = at<quint64>(zip64, 32);
        directorySize = at<quint64>(zip64, 40);
        directoryStart = at<quint64>(zip64, 48);
    }
    if (directoryStart + directorySize > quint64(fileSize) ||
        directorySize > quint64(kMostDirectory) || !device.seek(qint64(directoryStart))) {
        return std::nullopt;
    }
    const QByteArray directory = device.read(qint64(directorySize));
    QList<Member> members;
    qsizetype offset = 0;
    for (quint64 i = 0; i < entries; ++i) {
        // This also ends the loop when the count promises more entries than the directory holds.
        if (offset + kEntrySize > directory.size() || at<quint32>(directory, offset) != kEntry) {
            return std::nullopt;
        }
        Member m;
        m.method = at<quint16>(directory, offset + 10);
        m.packedSize = at<quint32>(directory, offset + 20);
        m.size = at<quint32>(directory, offset + 24);
        const quint16 nameLength = at<quint16>(directory, offset + 28);
        const quint16 extraLength = at<quint16>(directory, offset + 30);
        const quint16 commentLength = at<quint16>(directory, offset + 32);
        m.localOffset = at<quint32>(directory, offset + 42);
        const qsizetype extra = offset + kEntrySize + nameLength;
        if (extra + extraLength > directory.size()) {
            return std::nullopt;
        }
        m.name = QString::fromUtf8(directory.constData() + offset + kEntrySize, nameLength);
        if (m.size == kInZip64 || m.packedSize == kInZip64 || m.localOffset == kInZip64) {
            readZip64Figures(directory, extra, extra + extraLength, m);
        }
        members << m;
        // The comment's length only moves offset, which is tested before the next entry is read.
        // An entry at 0 with an 8-byte name and nothing else puts the next at 54.
        offset = extra + extraLength + commentLength;
    }
    return members;
}

} // namespace ZipDirectory
