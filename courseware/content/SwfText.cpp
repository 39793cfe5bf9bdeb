/*
 * Takes the texts out of a Flash movie held in memory. fromBytes() tells three packings apart by
 * the first three bytes and brings each to the same layout, an eight-byte header followed by the
 * plain body. Movie then walks the tags once from front to back, with a Reader for each. Font tags
 * fill a table of characters by glyph number, in which static texts are looked up, so a font must
 * come before the texts that use it. A movie cut short keeps the texts found before the cut.
 */
#include "courseware/content/SwfText.h"

#include "courseware/content/HtmlText.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QVector>
#include <lzma.h>
#include <zlib.h>

namespace SwfText {

namespace {

// The largest movie inflated: far beyond any lesson's movie.
constexpr quint32 kMovieLimit = 256 * 1024 * 1024;
// The most memory the LZMA coder of a movie may take.
constexpr uint64_t kLzmaMemoryLimit = 128 * 1024 * 1024;

// Reads the movie's bytes, little-endian numbers and bit fields as the format packs them.
class Reader
{
public:
    // Keeps a reference, so data must outlive the reader. The end is clamped to the data's size,
    // whatever length the caller worked out.
    Reader(const QByteArray& data, qsizetype from, qsizetype to)
        : m_data(data), m_at(from), m_end(std::min<qsizetype>(to, data.size()))
    {
    }

    // Once false it stays false, and a read past the end gives 0 or an empty string. Callers can
    // therefore make several reads and check once afterwards.
    bool ok() const { return m_ok; }
    qsizetype at() const { return m_at; }
    bool atEnd() const { return m_at >= m_end; }

    quint32 u8()
    {
        align();
        if (m_at >= m_end) {
            m_ok = false;
            return 0;
        }
        return uchar(m_data.at(m_at++));
    }
    quint32 u16() { return u8() | u8() << 8; }
    quint32 u32() { return u16() | u16() << 16; }
    void skip(qsizetype n)
    {
        align();
        m_at += n;
        if (m_at > m_end) {
            m_ok = false;
        }
    }
    QByteArray string()
    {
        align();
        const qsizetype zero = m_data.indexOf('\0', m_at);
        if (zero < 0 || zero >= m_end) {
            m_ok = false;
            return {};
        }
        const QByteArray s = m_data.mid(m_at, zero - m_at);
        m_at = zero + 1;
        return s;
    }
    // Takes the highest bit first: from the byte 0xB0, bits(3) gives binary 101, which is 5, and
    // leaves five bits for the next call. The result keeps only the last 32 bits, so the longer
    // runs asked for by rect() and matrix() merely move the position.
    quint32 bits(int n)
    {
        quint32 value = 0;
        for (int i = 0; i < n; ++i) {
            if (m_bit == 0) {
                if (m_at >= m_end) {
                    m_ok = false;
                    return 0;
                }
                m_byte = uchar(m_data.at(m_at++));
                m_bit = 8;
            }
            --m_bit;
            value = value << 1 | ((m_byte >> m_bit) & 1);
        }
        return value;
    }
    void align() { m_bit = 0; }
    // Steps over a width n and four numbers of n bits. With n = 15 that is 65 bits, so align()
    // makes it nine whole bytes.
    void rect()
    {
        const int n = int(bits(5));
        bits(4 * n);
        align();
    }
    // Two pairs of numbers that are present only when the bit before them is set, then one that is
    // always there, each with its own width.
    void matrix()
    {
        if (bits(1)) {
            const int n = int(bits(5));
            bits(2 * n);
        }
        if (bits(1)) {
            const int n = int(bits(5));
            bits(2 * n);
        }
        const int n = int(bits(5));
        bits(2 * n);
        align();
    }

private:
    const QByteArray& m_data;
    qsizetype m_at;
    qsizetype m_end;
    quint32 m_byte = 0;
    int m_bit = 0;
    bool m_ok = true;
};

// One pass over an unpacked movie. It refers to the caller's bytes, which must stay unchanged and
// alive until readTags() has returned.
class Movie
{
public:
    Movie(const QByteArray& data, int version) : m_data(data), m_version(version) {}

    bool readTags(QString& out)
    {
        Reader header(m_data, 8, m_data.size());
        header.rect();
        header.u16(); // frame rate
        header.u16(); // frame count
        qsizetype at = header.at();
        while (header.ok() && at < m_data.size()) {
            Reader tag(m_data, at, m_data.size());
            const quint32 head = tag.u16();
            // The low six bits are the length, the rest the code: 0x0954 is code 37 with 20 bytes.
            // A length of 0x3F means that the real one follows in 32 bits.
            const int code = int(head >> 6);
            quint32 length = head & 0x3F;
            if (length == 0x3F) {
                length = tag.u32();
            }
            // A tag that runs past the data ends the walk, and counts as a failure only if no text
            // was found before it.
            if (!tag.ok() || tag.at() + qsizetype(length) > m_data.size()) {
                return !out.isEmpty();
            }
            const qsizetype body = tag.at();
            // The next tag is found from the length alone, so a handler that stops early or
            // misreads its fields does not upset the tags after it.
            Reader r(m_data, body, body + length);
            switch (code) {
            case 0:
                return true;
            case 13:
            case 62:
                readFontInfo(r, code == 62, length);
                break;
            case 48:
            case 75:
                readFont2(r);
                break;
            case 11:
            case 33:
                readText(r, code == 33, out);
                break;
            case 37:
                readEditText(r, out);
                break;
            default:
                break;
            }
            at = body + length;
        }
        return true;
    }

private:
    QString decode(const QByteArray& bytes) const
    {
        // Movies before version 6 hold the writer's own code page: on the computers this
        // material comes from, GBK.
        if (m_version >= 6) {
            return QString::fromUtf8(bytes);
        }
        QStringDecoder gb("GB18030");
        return gb.decode(bytes);
    }

    // The tag gives no count of glyphs: the codes fill it to its end, and a code's place in the
    // list is its glyph number. With 12 bytes of which id, name and flags take 8, there are four
    // narrow codes or two wide ones.
    void readFontInfo(Reader& r, bool second, quint32 length)
    {
        const qsizetype start = r.at();
        const quint32 id = r.u16();
        r.skip(r.u8());
        const quint32 flags = r.u8();
        if (second) {
            r.u8();
        }
        const bool wide = flags & 0x01;
        QVector<char32_t> codes;
        while (r.ok() && r.at() < start + qsizetype(length)) {
            const quint32 code = wide ? r.u16() : r.u8();
            if (r.ok()) {
                codes << char32_t(code);
            }
        }
        m_codes.insert(id, codes);
    }

    // The code table lies behind the glyph shapes and is reached by an offset counted from the
    // start of the offset table. That offset follows the glyphs' own: with 100 glyphs and wide
    // offsets, 400 bytes are skipped first. An incomplete code table is not stored.
    void readFont2(Reader& r)
    {
        const quint32 id = r.u16();
        const quint32 flags = r.u8();
        r.u8(); // language
        r.skip(r.u8());
        const int glyphs = int(r.u16());
        const bool wideOffsets = flags & 0x08;
        const bool wideCodes = flags & 0x04;
        const qsizetype table = r.at();
        quint32 codeOffset = 0;
        if (glyphs > 0) {
            r.skip(qsizetype(glyphs) * (wideOffsets ? 4 : 2));
            codeOffset = wideOffsets ? r.u32() : r.u16();
        } else {
            return;
        }
        Reader codes(m_data, table + codeOffset, m_data.size());
        QVector<char32_t> list;
        for (int i = 0; i < glyphs && codes.ok(); ++i) {
            list << char32_t(wideCodes ? codes.u16() : codes.u8());
        }
        if (codes.ok()) {
            m_codes.insert(id, list);
        }
    }

    // A run of records, each opened by a flag byte that tells which fields follow; a zero byte
    // ends them. A record that names no font goes on with the one before.
    void readText(Reader& r, bool withAlpha, QString& out)
    {
        r.u16();
        r.rect();
        r.matrix();
        const int glyphBits = int(r.u8());
        const int advanceBits = int(r.u8());
        const QVector<char32_t>* codes = nullptr;
        QString text;
        while (r.ok()) {
            const quint32 flags = r.u8();
            if (flags == 0 || !r.ok()) {
                break;
            }
            if (flags & 0x08) {
                // For an unknown font, operator[] inserts an empty list, so its glyphs are passed
                // over without text. The insertion may move the hash's entries, but codes is set
                // anew in the same statement and no older pointer is used.
                codes = &m_codes[r.u16()];
            }
            if (flags & 0x04) {
                r.skip(withAlpha ? 4 : 3);
            }
            if (flags & 0x01) {
                r.u16();
            }
            if (flags & 0x02) {
                r.u16();
            }
            // The font's flag governs two fields, the id above and this one, which comes only
            // after the colour and both offsets.
            if (flags & 0x08) {
                r.u16();
            }
            const int count = int(r.u8());
            for (int i = 0; i < count && r.ok(); ++i) {
                const quint32 glyph = r.bits(glyphBits);
                // The advance is not used, but has to be read to reach the next glyph.
                r.bits(advanceBits);
                if (codes && glyph < quint32(codes->size())) {
                    const char32_t c = codes->at(glyph);
                    text += QString::fromUcs4(&c, 1);
                }
            }
            r.align();
            text += u' ';
        }
        out += text.trimmed() + u'\n';
    }

    // The initial text comes last, behind optional fields that only the two flag bytes announce.
    // Each must be stepped over in exactly this order, or the text would be read from the wrong
    // place.
    void readEditText(Reader& r, QString& out)
    {
        r.u16();
        r.rect();
        const quint32 first = r.u8();
        const quint32 second = r.u8();
        if (first & 0x01) {
            r.u16();
        }
        if (second & 0x80) {
            r.string();
        }
        if (first & 0x01) {
            r.u16();
        }
        if (first & 0x04) {
            r.skip(4);
        }
        if (first & 0x02) {
            r.u16();
        }
        if (second & 0x20) {
            r.skip(9);
        }
        r.string(); // the variable's name
        if ((first & 0x80) && r.ok()) {
            const QString text = decode(r.string());
            if (r.ok()) {
                out += ((second & 0x02) ? HtmlText::fromMarkup(text) : text) + u'\n';
            }
        }
    }

    const QByteArray& m_data;
    int m_version;
    QHash<quint32, QVector<char32_t>> m_codes;
};

// An LZMA-compressed movie: its header, then the compressed size, the coder's five bytes of
// properties and the stream, which liblzma reads as the older .lzma format once told the size.
bool inflateLzma(const QByteArray& file, quint32 length, QByteArray& data)
{
    // A length under 8 would wrap round in the subtraction below, and the upper limit bounds the
    // buffer allocated from it.
    if (file.size() < 17 || length < 8 || length > kMovieLimit) {
        return false;
    }
    QByteArray alone = file.mid(12, 5);
    const quint64 size = length - 8;
    // The size goes in as eight bytes, lowest first: a length of 1000 leaves 992, written as E0 03
    // and six zeros.
    for (int i = 0; i < 8; ++i) {
        alone += char((size >> (8 * i)) & 0xFF);
    }
    alone += file.mid(17);
    data = file.left(8);
    data.resize(qsizetype(length));
    lzma_stream stream = LZMA_STREAM_INIT;
    // The coder's window as the movie names it, up to a limit: a crafted one asks for
    // gigabytes.
    if (lzma_alone_decoder(&stream, kLzmaMemoryLimit) != LZMA_OK) {
        return false;
    }
    stream.next_in = reinterpret_cast<const uint8_t*>(alone.constData());
    stream.avail_in = size_t(alone.size());
    stream.next_out = reinterpret_cast<uint8_t*>(data.data() + 8);
    stream.avail_out = size_t(size);
    const lzma_ret done = lzma_code(&stream, LZMA_FINISH);
    const size_t produced = size_t(size) - stream.avail_out;
    lzma_end(&stream);
    // A movie cut short keeps the texts of its first frames.
    if (done != LZMA_STREAM_END && done != LZMA_OK && done != LZMA_BUF_ERROR) {
        return false;
    }
    data.resize(qsizetype(produced) + 8);
    return produced > 0;
}

} // namespace

ExtractedText fromBytes(const QByteArray& file)
{
    ExtractedText result;
    if (file.size() < 9) {
        result.problem = QStringLiteral("文件已损坏,或不是 Flash 动画");
        return result;
    }
    const QByteArray signature = file.left(3);
    const int version = uchar(file.at(3));
    // Through uchar, because a plain char may be signed and a byte such as 0xE8 would then spread
    // ones over the upper bits.
    const quint32 length = quint32(uchar(file.at(4))) | quint32(uchar(file.at(5))) << 8 |
                           quint32(uchar(file.at(6))) << 16 | quint32(uchar(file.at(7))) << 24;
    QByteArray data;
    if (signature == "FWS") {
        data = file;
    } else if (signature == "CWS") {
        if (length < 8 || length > kMovieLimit) {
            result.problem = QStringLiteral("文件已损坏,或不是 Flash 动画");
            return result;
        }
        data = file.left(8);
        data.resize(qsizetype(length));
        // Goes in as the room available and comes back as the bytes written, so the resize below
        // cuts off the part never filled.
        uLongf size = length - 8;
        const int inflated = uncompress(reinterpret_cast<Bytef*>(data.data() + 8), &size,
                                        reinterpret_cast<const Bytef*>(file.constData() + 8),
                                        uLong(file.size() - 8));
        // A movie cut short still shows its first frames; its texts so far are kept.
        if (inflated != Z_OK && inflated != Z_BUF_ERROR && inflated != Z_DATA_ERROR) {
            result.problem = QStringLiteral("Flash 动画的压缩数据已损坏");
            return result;
        }
        data.resize(qsizetype(size) + 8);
    } else if (signature == "ZWS") {
        if (!inflateLzma(file, length, data)) {
            result.problem = QStringLiteral("Flash 动画的压缩数据已损坏");
            return result;
        }
    } else {
        result.problem = QStringLiteral("文件已损坏,或不是 Flash 动画");
        return result;
    }
    QString text;
    Movie movie(data, version);
    if (!movie.readTags(text)) {
        result.problem = QStringLiteral("Flash 动画已损坏");
        return result;
    }
    result.read = true;
    result.text = text;
    return result;
}

ExtractedText read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ExtractedText result;
        result.problem = QStringLiteral("无法打开文件:%1").arg(file.errorString());
        return result;
    }
    return fromBytes(file.readAll());
}

} // namespace SwfText
