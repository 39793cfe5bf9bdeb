/*
 * Writes zip packages, Word documents above all, without a zip library. paragraphs and
 * repeatedBody make the XML of a body, write wraps it in the three parts of a minimal document,
 * and writeArchive deflates the parts and lays out the zip records. The whole archive is put
 * together in memory and goes to disk in one write at the end.
 */
#include "support/DocxPackage.h"

#include <QFile>
#include <QList>
#include <QtEndian>
#include <array>

namespace DocxPackage {

namespace {

quint32 crc32(const QByteArray& data)
{
    // Built once, on the first call: entry i is what the eight shift steps make of the byte i.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    // Starts from all ones and is inverted at the end, as zip expects; empty data gives 0.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// Callers name T each time because it sets the width of the field: a bare 20 would be taken as an
// int and fill four bytes instead of two.
template <typename T> void put(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    out.append(bytes, sizeof(T));
}

// A raw deflate stream: what qCompress makes, without its length, zlib header and checksum.
QByteArray deflated(const QByteArray& data)
{
    const QByteArray zlib = qCompress(data, 6);
    // Six bytes go from the front and four from the end, since zip keeps the sizes and its own
    // checksum in the headers.
    return zlib.mid(4 + 2, zlib.size() - 4 - 2 - 4);
}

const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

} // namespace

QByteArray paragraphs(int count, const QString& text)
{
    QByteArray body;
    for (int i = 1; i <= count; ++i) {
        // The text goes in unescaped, so it must not hold markup characters such as < or &.
        body += "<w:p><w:r><w:t>" + (text + QString::number(i)).toUtf8() + "</w:t></w:r></w:p>";
    }
    return body;
}

QByteArray repeatedBody(qint64 bytes)
{
    const QByteArray one = QStringLiteral("<w:p><w:r><w:t>光的折射</w:t></w:r></w:p>").toUtf8();
    // One paragraph is 45 bytes, so 100 asks for 100 / 45 + 1 = 3 of them, 135 bytes. The + 1
    // covers the remainder, and makes even 0 give one paragraph.
    return one.repeated(qsizetype(bytes / one.size() + 1));
}

QString write(const QString& path, const QByteArray& body)
{
    // The first part gives the content types, the second points to the main document, and the
    // third is that document. The body is inserted as it stands, so it must be well-formed XML.
    const QList<std::pair<QByteArray, QByteArray>> parts{
        {"[Content_Types].xml",
         kHead + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                 "<Default Extension=\"rels\" "
                 "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                 "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                 "<Override PartName=\"/word/document.xml\" "
                 "ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                 "</Types>"},
        {"_rels/.rels",
         kHead + "<Relationships "
                 "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                 "<Relationship Id=\"rId1\" "
                 "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                 "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml",
         kHead +
             "<w:document "
             "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
             "<w:body>" +
             body + "</w:body></w:document>"},
    };
    return writeArchive(path, parts);
}

QString writeArchive(const QString& path, const QList<std::pair<QByteArray, QByteArray>>& parts)
{
    QByteArray out;
    // The central directory grows beside the members and is appended after the last of them.
    QByteArray directory;
    for (const auto& [name, data] : parts) {
        const QByteArray packed = deflated(data);
        const quint32 crc = crc32(data);
        // Taken before the local header is written, because the directory must point at that
        // header and not at the data.
        const quint32 offset = quint32(out.size());
        // Both headers share these fields in the same order; the directory's entry has a few more.
        for (QByteArray* header : {&out, &directory}) {
            const bool central = header == &directory;
            put<quint32>(*header, central ? 0x02014b50 : 0x04034b50);
            if (central) {
                put<quint16>(*header, 20); // made by
            }
            put<quint16>(*header, 20);   // needed to read
            put<quint16>(*header, 0);    // flags
            put<quint16>(*header, 8);    // deflated
            put<quint16>(*header, 0);    // time
            // The value is 1 << 5 | 1, month 1 and day 1; the year bits count from 1980.
            put<quint16>(*header, 0x21); // date: 1980-01-01
            put<quint32>(*header, crc);
            // Sizes and offsets have 32 bits, so members and archive must stay below 4 GiB.
            put<quint32>(*header, quint32(packed.size()));
            put<quint32>(*header, quint32(data.size()));
            put<quint16>(*header, quint16(name.size()));
            put<quint16>(*header, 0); // extra
            if (central) {
                put<quint16>(*header, 0); // comment
                put<quint16>(*header, 0); // disk
                put<quint16>(*header, 0); // internal attributes
                put<quint32>(*header, 0); // external attributes
                put<quint32>(*header, offset);
            }
            header->append(name);
        }
        // The data must follow its local header directly; the directory gets none.
        out.append(packed);
    }
    const quint32 directoryStart = quint32(out.size());
    out.append(directory);
    put<quint32>(out, 0x06054b50);
    put<quint16>(out, 0);
    put<quint16>(out, 0);
    // Once for the members on this disk and once for all; with a single disk they are equal.
    put<quint16>(out, quint16(parts.size()));
    put<quint16>(out, quint16(parts.size()));
    put<quint32>(out, quint32(directory.size()));
    put<quint32>(out, directoryStart);
    put<quint16>(out, 0);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    }
    return {};
}

} // namespace DocxPackage
