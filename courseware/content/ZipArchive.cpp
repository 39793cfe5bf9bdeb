/*
 * Loads a whole zip file into memory, indexes its directory by member name and unpacks single
 * members on request. The constructor reads the file once, and read() then works on the bytes
 * held, so the file on disk is not needed again. Offsets and sizes taken from the directory are
 * compared with those bytes and with kMemberLimit before a member is unpacked.
 */
#include "courseware/content/ZipArchive.h"

#include "core/ZipDirectory.h"

#include <QBuffer>
#include <QFile>
#include <zlib.h>

namespace {

// Office documents worth searching are far smaller; a larger file is not read at all.
constexpr qint64 kArchiveLimit = 256 * 1024 * 1024;

quint16 u16(const QByteArray& data, qsizetype at)
{
    // Zip numbers are little-endian: the bytes 50 4b give 0x4b50. The caller makes sure that at +
    // 1 lies within data.
    return quint16(uchar(data.at(at))) | quint16(uchar(data.at(at + 1))) << 8;
}

quint32 u32(const QByteArray& data, qsizetype at)
{
    return quint32(u16(data, at)) | quint32(u16(data, at + 2)) << 16;
}

QByteArray inflateRaw(const char* data, qsizetype size, qint64 expected, bool* ok)
{
    *ok = false;
    QByteArray out;
    if (expected > ZipArchive::kMemberLimit) {
        return out;
    }
    out.resize(qsizetype(expected));
    z_stream stream{};
    // Negative window bits select raw deflate, since zip members carry no zlib header or checksum
    // trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return {};
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = uInt(size);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    // One call must finish the stream, as out holds exactly the expected size: longer data stops
    // short of Z_STREAM_END, and shorter data shows in total_out.
    const int result = inflate(&stream, Z_FINISH);
    const qint64 produced = qint64(stream.total_out);
    inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != expected) {
        return {};
    }
    *ok = true;
    return out;
}

} // namespace

ZipArchive::ZipArchive(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_problem = QStringLiteral("无法打开文件:%1").arg(file.errorString());
        return;
    }
    if (file.size() > kArchiveLimit) {
        m_problem = QStringLiteral("文件太大,没有读取其中的文字");
        return;
    }
    m_data = file.readAll();
    m_valid = readDirectory();
    if (!m_valid && m_problem.isEmpty()) {
        m_problem = QStringLiteral("文件已损坏,或不是这种格式的文件");
    }
}

bool ZipArchive::readDirectory()
{
    QBuffer buffer(&m_data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return false;
    }
    const std::optional<QList<ZipDirectory::Member>> members = ZipDirectory::read(buffer);
    if (!members) {
        return false;
    }
    for (const ZipDirectory::Member& m : *members) {
        // A repeated name is listed once, at its first place, but its last entry is the one read.
        if (!m_entries.contains(m.name)) {
            m_order << m.name;
        }
        m_entries.insert(m.name, m);
    }
    return true;
}

QByteArray ZipArchive::read(const QString& name, bool* ok) const
{
    bool dummy = false;
    bool& good = ok ? *ok : dummy;
    // Cleared first, so that each early return below reports failure.
    good = false;
    const auto it = m_entries.constFind(name);
    if (it == m_entries.constEnd()) {
        return {};
    }
    const ZipDirectory::Member& e = *it;
    // Past the archive, or larger than a member is read.
    if (e.localOffset > quint64(m_data.size()) || e.packedSize > quint64(m_data.size()) ||
        e.size > quint64(kMemberLimit)) {
        return {};
    }
    const qsizetype local = qsizetype(e.localOffset);
    if (local + 30 > m_data.size() || u32(m_data, local) != 0x04034b50) {
        return {};
    }
    // The name and extra lengths come from the local header, whose extra field may differ from the
    // directory's. With local 100, a name of 8 and an extra field of 4, the data starts at 142.
    const qsizetype start = local + 30 + u16(m_data, local + 26) + u16(m_data, local + 28);
    if (start + qsizetype(e.packedSize) > m_data.size()) {
        return {};
    }
    if (e.method == 0) {
        good = e.packedSize == e.size;
        return good ? m_data.mid(start, qsizetype(e.size)) : QByteArray();
    }
    if (e.method == 8) {
        return inflateRaw(m_data.constData() + start, qsizetype(e.packedSize), qint64(e.size),
                          &good);
    }
    return {};
}
