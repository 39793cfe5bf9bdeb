#include "courseware/content/ZipArchive.h"

#include <QFile>
#include <zlib.h>

namespace {

// Office documents worth searching are far smaller; a larger file is not read at all.
constexpr qint64 kArchiveLimit = 256 * 1024 * 1024;

quint16 u16(const QByteArray& data, qsizetype at)
{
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
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return {};
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = uInt(size);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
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
    // The end record is the last 22 bytes, or comes before a comment of up to 64 KB.
    const qsizetype size = m_data.size();
    qsizetype end = -1;
    for (qsizetype at = size - 22; at >= 0 && at >= size - 22 - 65535; --at) {
        if (u32(m_data, at) == 0x06054b50) {
            end = at;
            break;
        }
    }
    if (end < 0) {
        return false;
    }
    const quint16 count = u16(m_data, end + 10);
    qsizetype at = qsizetype(u32(m_data, end + 16));
    for (int i = 0; i < count; ++i) {
        if (at < 0 || at + 46 > size || u32(m_data, at) != 0x02014b50) {
            return false;
        }
        Entry e;
        e.method = u16(m_data, at + 10);
        e.compressedSize = u32(m_data, at + 20);
        e.size = u32(m_data, at + 24);
        const quint16 nameLength = u16(m_data, at + 28);
        const quint16 extraLength = u16(m_data, at + 30);
        const quint16 commentLength = u16(m_data, at + 32);
        e.localOffset = u32(m_data, at + 42);
        if (at + 46 + nameLength > size) {
            return false;
        }
        const QString name = QString::fromUtf8(m_data.constData() + at + 46, nameLength);
        if (!m_entries.contains(name)) {
            m_order << name;
        }
        m_entries.insert(name, e);
        at += 46 + nameLength + extraLength + commentLength;
    }
    return true;
}

QByteArray ZipArchive::read(const QString& name, bool* ok) const
{
    bool dummy = false;
    bool& good = ok ? *ok : dummy;
    good = false;
    const auto it = m_entries.constFind(name);
    if (it == m_entries.constEnd()) {
        return {};
    }
    const Entry& e = *it;
    const qsizetype local = qsizetype(e.localOffset);
    if (local + 30 > m_data.size() || u32(m_data, local) != 0x04034b50) {
        return {};
    }
    const qsizetype start = local + 30 + u16(m_data, local + 26) + u16(m_data, local + 28);
    if (start + qsizetype(e.compressedSize) > m_data.size()) {
        return {};
    }
    if (e.method == 0) {
        good = e.compressedSize == e.size;
        return good ? m_data.mid(start, e.size) : QByteArray();
    }
    if (e.method == 8) {
        return inflateRaw(m_data.constData() + start, e.compressedSize, e.size, &good);
    }
    return {};
}
