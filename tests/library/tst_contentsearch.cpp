// Find by content: the text read from each kind of file holds what the file shows; the search
// served by the texts' index gives exactly the rows of a plain LIKE over every text; a reading
// killed half way goes on where it ended; a file that cannot be read is marked with its reason.

#include "courseware/content/BinaryOfficeText.h"
#include "courseware/content/ContentCatchUp.h"
#include "courseware/content/ItemText.h"
#include "courseware/content/SwfText.h"
#include "courseware/content/WarmOfficeConverter.h"
#include "library/LibraryQueries.h"
#include "storage/ContentTable.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryCheck.h"
#include "storage/Migration.h"
#include "storage/Schema.h"
#include "storage/SearchIndex.h"
#include "storage/SharedState.h"
#include "support/DocxPackage.h"
#include "support/PlainScan.h"
#include "support/SyntheticLibrary.h"
#include "support/SyntheticTexts.h"
#include "support/TestWorld.h"
#include "support/TextPdf.h"
#include "tools/ToolRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <lzma.h>
#include <memory>

namespace {

// The text ends at its first NUL byte. Bytes that hold a NUL have to be made with an explicit
// length, as some rows below do.
QByteArray utf8(const char* text)
{
    return QByteArray(text);
}

// GB18030 is not among the encodings built into Qt, so the encoder finds it by name and needs a Qt
// that was built with ICU.
QByteArray gb18030(const QString& text)
{
    QStringEncoder encoder("GB18030");
    return encoder(text);
}

// A Flash movie (version 8) of one editable text field holding text, and one static text
// whose glyphs are the characters of glyphs through a font's code table.
enum class Packing
{
    // The choice decides the signature swfOf() writes, FWS, CWS or ZWS, and how the bytes after
    // the header are packed.
    None,
    Zlib,
    Lzma,
};

// A movie's body in LZMA as such a movie holds it: the coder's properties, then the stream.
QByteArray lzmaOf(const QByteArray& data, QByteArray& properties)
{
    // Packs the data in one call of the coder and splits the result, as the Flash header needs the
    // two parts apart. On failure it returns an empty array and leaves properties as it was.
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK) {
        return {};
    }
    // The coder is called once, so the buffer must hold the whole result. The extra 1024 bytes are
    // for headers and for short data that grows when packed.
    QByteArray out(data.size() + 1024, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(data.constData());
    stream.avail_in = size_t(data.size());
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = size_t(out.size());
    // LZMA_FINISH says that no more input follows. Anything but LZMA_STREAM_END means that the
    // stream is not complete, for instance because the buffer was full.
    const lzma_ret done = lzma_code(&stream, LZMA_FINISH);
    // avail_out is what was left unused, so this cuts the buffer down to the bytes written.
    out.resize(qsizetype(out.size() - qsizetype(stream.avail_out)));
    // The coder's memory is released before the result is judged, so a failed run gives it back
    // too.
    lzma_end(&stream);
    if (done != LZMA_STREAM_END) {
        return {};
    }
    // The older format starts with 5 bytes of properties and 8 bytes of size, 13 in all. The Flash
    // file keeps the properties and has its own length fields, so the size is left out.
    properties = out.left(5);
    return out.mid(13); // after the properties and the size of the older format
}

// Builds the body first, as a chain of tags, and then the header, which needs the body's length.
// The font is defined before the text that names it by its number. The static text holds no
// characters, just glyph indexes, so a reader has to go through the font's code table to find its
// words.
QByteArray swfOf(const QString& fieldText, const QString& glyphs, Packing packing)
{
    // Numbers in a Flash file are stored low byte first. Anything above 16 bits is cut off.
    const auto u16 = [](QByteArray& out, int v) {
        out += char(v & 0xFF);
        out += char((v >> 8) & 0xFF);
    };
    const auto tag = [&u16](int code, const QByteArray& body) {
        QByteArray out;
        // The low six bits all set announce a four-byte length after this word, which is used
        // whatever the body's size. Tag 48 gives 48 * 64 + 63 = 3135, or 0x0C3F, written as 3F 0C.
        u16(out, (code << 6) | 0x3F);
        const quint32 n = quint32(body.size());
        for (int i = 0; i < 4; ++i) {
            out += char((n >> (8 * i)) & 0xFF);
        }
        return out + body;
    };
    const QByteArray emptyRect(1, '\0'); // five bits of size 0, padded
    QByteArray movie;
    movie += emptyRect;
    // The rate is in 8.8 fixed point, so 12 frames a second is 0x0C00, written as 00 0C.
    u16(movie, 12 << 8); // frame rate
    u16(movie, 1);       // frames
    // DefineFont2 with wide codes and no shapes worth drawing: glyph i is glyphs[i].
    QByteArray font;
    // The font's number. The text record below names the same 1.
    u16(font, 1);
    font += char(0x04); // wide codes
    font += char(0);    // language
    font += char(1);
    font += 'F';
    // One code for each character. They are written as 16-bit codes, so the characters have to lie
    // in the basic plane.
    const QList<uint> codes = glyphs.toUcs4();
    u16(font, int(codes.size()));
    // Offsets count from the start of the offset table: two bytes for each glyph and two for the
    // code table's own offset. Four glyphs give 4 * 2 + 2 = 10.
    const int table = int(codes.size()) * 2 + 2;
    for (int i = 0; i < codes.size(); ++i) {
        u16(font, table + 1 * i); // every glyph's (empty) shape starts at the code table
    }
    u16(font, table); // code table offset
    for (const uint c : codes) {
        u16(font, int(c));
    }
    movie += tag(48, font);
    // DefineText: glyph bits 8, no advance bits; one record naming the font, all glyphs.
    QByteArray text;
    u16(text, 2);
    text += emptyRect;
    text += char(0);    // matrix: no scale, no rotate, translate bits 0
    text += char(8);    // glyph bits
    text += char(0);    // advance bits
    text += char(0x88); // text record: has font
    u16(text, 1);
    // The text height in twentieths of a pixel: 240 is 12 pixels.
    u16(text, 240);
    // The count takes one byte and so does each index below, so glyphs may hold at most 255
    // characters.
    text += char(codes.size());
    for (int i = 0; i < codes.size(); ++i) {
        text += char(i);
    }
    // A zero byte where the next record would begin ends the list of records.
    text += char(0);
    movie += tag(11, text);
    // DefineEditText with a text and a variable name.
    QByteArray field;
    u16(field, 3);
    field += emptyRect;
    field += char(0x80); // has text
    field += char(0);
    // The variable name comes before the text, and each ends with a NUL. Appending a C string
    // leaves its NUL out, so it is added by hand.
    field += "v";
    field += '\0';
    field += fieldText.toUtf8();
    field += '\0';
    movie += tag(37, field);
    movie += QByteArray(2, '\0'); // end
    const auto u32 = [](QByteArray& out, quint32 n) {
        for (int i = 0; i < 4; ++i) {
            out += char((n >> (8 * i)) & 0xFF);
        }
    };
    QByteArray head = packing == Packing::None ? "FWS" : packing == Packing::Zlib ? "CWS" : "ZWS";
    head += char(8);
    // The length is that of the unpacked file with its 8 header bytes, for all three packings. A
    // body of 100 bytes gives 108 even when it is stored shorter.
    u32(head, quint32(movie.size() + 8));
    if (packing == Packing::None) {
        return head + movie;
    }
    if (packing == Packing::Zlib) {
        return head + qCompress(movie).mid(4); // qCompress puts the length before the stream
    }
    QByteArray properties;
    const QByteArray packed = lzmaOf(movie, properties);
    // The LZMA form has one more field here, the length of the packed stream without the 5 bytes
    // of properties that follow it.
    u32(head, quint32(packed.size()));
    return head + properties + packed;
}

// The root parameter is the opening tag, or several of them, and inner has to close what root
// opened.
QByteArray officeXml(const char* root, const QByteArray& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + QByteArray(root) + inner;
}

// Gives an empty string when the package was written, which the callers compare with, and
// otherwise the problem. The parts are passed on in the order given.
QString writeZip(const QString& path, const QList<std::pair<QByteArray, QByteArray>>& parts)
{
    return DocxPackage::writePackage(path, parts);
}

// Runs the program's own query, so it takes the index whenever FindQuery() does. The rows are not
// sorted here: a comparison with scanned() checks the order too.
QStringList found(const QString& content, const QString& kind = QStringLiteral("全部"))
{
    const ItemQuery q = FindQuery(CurrentDb(), ContentCondition(), content, kind);
    return PlainScan::savedNames(q.sql, q.params);
}

// The plain LIKE over every text, in the list's order.
QStringList scanned(const QString& content, int kind = 0)
{
    // The reference that found() is measured against. It selects the saved names whose body
    // matches and leaves the index out. Kind 0 stands for every kind, as 全部 does in found().
    const SqlDialect& d = CurrentDb().dialect();
    const QString saved = d.quote(QStringLiteral("SaveFileName"));
    return PlainScan::items(
        QStringLiteral("%1 IN (SELECT %1 FROM %2 WHERE %3)")
            .arg(saved, d.quote(ContentTable::table()), d.textLike(QStringLiteral("Body"))),
        content, kind);
}

// Writes the row alone, without a file or a text. Until storeText() or a reading gives it a text,
// the item counts as waiting.
bool insertItem(const QString& fileName, const QString& saved, int kind = Schema::KindText)
{
    const SqlDialect& d = CurrentDb().dialect();
    return CurrentDb().Execute(
        QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6) VALUES (?, ?, ?, ?, ?)")
            .arg(d.quote(Schema::tblAttachment), d.quote(QStringLiteral("FileName")),
                 d.quote(QStringLiteral("SaveFileName")), d.quote(QStringLiteral("FolderName")),
                 d.quote(QStringLiteral("tblFileKind")), d.quote(QStringLiteral("CurrentUser"))),
        {fileName, saved, QStringLiteral("/home/王老师/素材"), kind, QStringLiteral("王老师")});
}

// Stores the text as a finished reading would, with an empty reason, and without any file being
// read. It fails if the store reports an error.
bool storeText(const QString& saved, const QString& text)
{
    return ContentTable::store(CurrentDb().conn(), CurrentDb().dialect(),
                               {{saved, ContentTable::Done, QString(), text}})
        .ok();
}

// Texts that put the edges of letter case, wildcards and characters to the test.
const char* const kOddTexts[] = {
    "QUARK力学 in one text",
    "ÄRGER über alles",
    "ärger klein",
    "完成了50%_的实验",
    "😀表情符号",
    "x",
    "力",
    "学力学学",
    "",
};

// An office document of the older binary formats is read by the readers' warm kelvastra-office,
// not by a LibreOffice started for it; warm is the helper's count before the read.
bool readByWarmHelper(const QString& path, qint64 warm)
{
    // Suffixes that BinaryOfficeText does not handle pass at once. For the others the count has to
    // grow by exactly one: an unchanged count means that the document was converted some other
    // way.
    return !BinaryOfficeText::handles(QFileInfo(path).suffix().toLower()) ||
           WarmOfficeConverter::converted() == warm + 1;
}

} // namespace

// sameRowsAsThePlainLike() comes right after the setup, while CurrentDb() is still the library
// made there. The later tests that use a library make a TestWorld of their own, so what they write
// stays out of the shared one. A new search test over the shared library belongs beside the first.
class tst_ContentSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sameRowsAsThePlainLike_data();
    void sameRowsAsThePlainLike();
    void textHoldsWhatTheFileShows_data();
    void textHoldsWhatTheFileShows();
    void realFilesGiveTheWordsTheyShow_data();
    void realFilesGiveTheWordsTheyShow();
    void warmHelperStartsAgainAfterItWasKilled();
    void unreadableFileIsMarkedWithItsReason_data();
    void unreadableFileIsMarkedWithItsReason();
    void keptInStepAsTextsChangeAndItemsGo();
    void reindexBuildsTheIndexAgainAndCheckListsTheUnreadable();
    void migrationCarriesTheTexts();
    void killedReadingGoesOnWhereItEnded();
    void fileThatEndedTheReadingIsNotReadAgain();

private:
    std::unique_ptr<TestWorld> m_world; // the searches only read: one library for them all
};

void tst_ContentSearch::initTestCase()
{
    m_world = std::make_unique<TestWorld>();
    m_world->makeLibrary();
    // Checked before anything is filled in: a library without the content index would let the
    // searches fall back to reading every text.
    QVERIFY(ContentTable::isPresent(CurrentDb().conn(), CurrentDb().dialect()));
    QString error;
    // 2500 items and texts for up to 600 make both rare and common terms possible, and leave items
    // without a text among them.
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 2500, error), qPrintable(error));
    QVERIFY2(SyntheticTexts::fill(CurrentDb(), 600, error), qPrintable(error));
    int n = 0;
    for (const char* text : kOddTexts) {
        // Named odd0.txt to odd8.txt, with the saved name the same as the shown one.
        const QString saved = QStringLiteral("odd%1.txt").arg(n++);
        QVERIFY(insertItem(saved, saved));
        QVERIFY(storeText(saved, QString::fromUtf8(text)));
    }
    // An item without a text yet, and one whose file could not be read.
    QVERIFY(insertItem(QStringLiteral("waiting.txt"), QStringLiteral("waiting.txt")));
    QVERIFY(insertItem(QStringLiteral("bad.pdf"), QStringLiteral("bad.pdf")));
    // This item has a reason in place of a text, so no search for a word may list it.
    QVERIFY(ContentTable::store(CurrentDb().conn(), CurrentDb().dialect(),
                                {{QStringLiteral("bad.pdf"), ContentTable::Unreadable,
                                  QStringLiteral("文件已损坏"), QString()}}));
}

void tst_ContentSearch::cleanupTestCase()
{
    // The library is closed and removed here, while the test object still exists.
    m_world.reset();
}

void tst_ContentSearch::textHoldsWhatTheFileShows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: written by the case itself
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("text, UTF-8") << "a.txt" << utf8("凸透镜成像规律\nConvex lens")
                                 << QStringList{"凸透镜成像", "Convex lens"} << QStringList{};
    // The literal is 15 bytes: 3 letters, 2 NULs, "def " with its blank, and 6 bytes for the two
    // Chinese characters. The length is given because the array would otherwise end after "abc".
    // The NULs have to be dropped and the letters around them joined.
    QTest::newRow("text holding NUL bytes")
        << "n.txt" << QByteArray("abc\0\0def \xe6\xb5\xae\xe5\x8a\x9b", 15)
        << QStringList{"abcdef", "浮力"} << QStringList{QString(QChar(u'\0'))};
    // Nothing in the file names its encoding, so the reader has to tell it from UTF-8 by the
    // bytes.
    QTest::newRow("text, GB18030")
        << "b.txt" << gb18030(QStringLiteral("浮力的大小与排开液体的体积有关"))
        << QStringList{"浮力的大小"} << QStringList{};
    // The title counts as text, while scripts, styles and comments do not. Both kinds of entity
    // have to be resolved: &amp; to an ampersand and &#x51F8; to 凸.
    QTest::newRow("web page")
        << "c.html"
        << utf8("<html><head><title>光学</title><style>p{color:red}</style><script>var "
                "s='脚本里的字';"
                "</script></head><body><!-- 注释 --><p>光的折射&amp;反射</p><p>&#x51F8;透镜"
                "</p></body></html>")
        << QStringList{"光的折射&反射", "凸透镜", "光学"}
        << QStringList{"脚本里的字", "color", "注释", "<p>"};
    QTest::newRow("Word document")
        << "d.docx" << QByteArray() << QStringList{"牛顿第一定律", "惯性"} << QStringList{"w:t"};
    QTest::newRow("presentation, slides and notes in order")
        << "e.pptx" << QByteArray() << QStringList{"第一张:杠杆", "第二张:滑轮", "讲稿:先演示"}
        << QStringList{};
    // 水银 is split over two runs of one shared string and has to come out as one word. 13.6 is a
    // plain number in a cell.
    QTest::newRow("workbook, shared and inline cells")
        << "f.xlsx" << QByteArray() << QStringList{"密度", "水银", "13.6", "单元格里的字"}
        << QStringList{};
    QTest::newRow("OpenDocument text")
        << "g.odt" << QByteArray() << QStringList{"电磁感应现象"} << QStringList{};
    QTest::newRow("PDF, every page")
        << "h.pdf" << TextPdf::of({"Archimedes buoyancy", "Second page"})
        << QStringList{"Archimedes buoyancy", "Second page"} << QStringList{};
    // The first string goes into the editable field, the second is drawn as glyphs, so the two
    // ways of holding text in a movie are both checked.
    QTest::newRow("Flash movie") << "i.swf"
                                 << swfOf(QStringLiteral("电压表的读数"),
                                          QStringLiteral("串联电路"), Packing::None)
                                 << QStringList{"电压表的读数", "串联电路"} << QStringList{};
    QTest::newRow("Flash movie, zlib")
        << "j.swf" << swfOf(QStringLiteral("压缩的动画"), QStringLiteral("静态字"), Packing::Zlib)
        << QStringList{"压缩的动画", "静态字"} << QStringList{};
    QTest::newRow("Flash movie, LZMA")
        << "m.swf" << swfOf(QStringLiteral("另一种压缩"), QStringLiteral("杠杆"), Packing::Lzma)
        << QStringList{"另一种压缩", "杠杆"} << QStringList{};
    QTest::newRow("rich text, through LibreOffice")
        << "l.rtf" << utf8("{\\rtf1\\ansi\\uc1 Archimedes \\u27979?\\u37327?\\u28014?\\u21147?}")
        << QStringList{"Archimedes", "测量浮力"} << QStringList{"rtf1"};
    // A picture counts as read, with an empty text. It must not be marked unreadable, nor have its
    // bytes taken for words.
    QTest::newRow("picture: no text")
        << "k.png" << utf8("\x89PNG\r\n") << QStringList{} << QStringList{"PNG"};
}

void tst_ContentSearch::textHoldsWhatTheFileShows()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // Rows with empty bytes are packages, which the branches below build by suffix. A new row
    // without bytes needs a branch here, or no file is written.
    if (!bytes.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    } else if (name.endsWith(u".docx")) {
        // An empty string means success, so a failed write shows its message in the comparison.
        QCOMPARE(DocxPackage::write(path, QStringLiteral("<w:p><w:r><w:t>牛顿第一定律</w:t></w:r>"
                                                         "</w:p><w:p><w:r><w:t>惯性</w:t></w:r>"
                                                         "</w:p>")
                                              .toUtf8()),
                 QString());
    } else if (name.endsWith(u".pptx")) {
        // The opening tags for both slides and the notes. Each part below closes the same tags
        // after its words. Slide 2 is put into the package before slide 1, so the order of the
        // parts is not that of the slides.
        const char* slide = "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><a:p><a:r><a:t>";
        QCOMPARE(
            writeZip(
                path,
                {{"ppt/slides/slide2.xml",
                  officeXml(slide,
                            QStringLiteral("第二张:滑轮</a:t></a:r></a:p></p:sld>").toUtf8())},
                 {"ppt/slides/slide1.xml",
                  officeXml(slide,
                            QStringLiteral("第一张:杠杆</a:t></a:r></a:p></p:sld>").toUtf8())},
                 {"ppt/notesSlides/notesSlide1.xml",
                  officeXml(slide,
                            QStringLiteral("讲稿:先演示</a:t></a:r></a:p></p:sld>").toUtf8())}}),
            QString());
    } else if (name.endsWith(u".xlsx")) {
        // A cell of type "s" holds an index into the shared strings: 0 is 密度 and 1 is the string
        // made of two runs. The third cell has its number in place, and the fourth carries its own
        // string.
        QCOMPARE(
            writeZip(
                path,
                {{"xl/sharedStrings.xml",
                  officeXml(
                      "<sst>",
                      QStringLiteral(
                          "<si><t>密度</t></si><si><r><t>水</t></r><r><t>银</t></r></si></sst>")
                          .toUtf8())},
                 {"xl/worksheets/sheet1.xml",
                  officeXml(
                      "<worksheet><sheetData>",
                      QStringLiteral(
                          "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c><v>13.6</v></c><c "
                          "t=\"inlineStr\"><is><t>单元格里的字</t></is></c></row></sheetData></"
                          "worksheet>")
                          .toUtf8())}}),
            QString());
    } else if (name.endsWith(u".odt")) {
        // The sought word runs across the border of a span inside the paragraph, so the text
        // before and inside the span has to be joined without a gap.
        QCOMPARE(
            writeZip(
                path,
                {{"content.xml",
                  officeXml("<office:document-content xmlns:office=\"o\" "
                            "xmlns:text=\"t\"><office:body><office:text>",
                            QStringLiteral(
                                "<text:h>电磁</text:h><text:p>电磁感应<text:span>现象</text:span></"
                                "text:p></office:text></office:body></office:document-content>")
                                .toUtf8())}}),
            QString());
    }
    // Taken just before the read, because the helper's count runs on through the whole program.
    const qint64 warm = WarmOfficeConverter::converted();
    const ExtractedText text = ItemText::readFile(path);
    // A file that could not be read says why, and that becomes the failure message.
    QVERIFY2(text.read, qPrintable(text.problem));
    QVERIFY2(readByWarmHelper(path, warm), "read by a headless LibreOffice, not the warm helper");
    for (const QString& word : present) {
        QVERIFY2(text.text.contains(word),
                 qPrintable(word + QStringLiteral(" not in: ") + text.text));
    }
    for (const QString& word : absent) {
        QVERIFY2(!text.text.contains(word), qPrintable(word + QStringLiteral(" in: ") + text.text));
    }
}

void tst_ContentSearch::realFilesGiveTheWordsTheyShow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("words");
    // The file's name serves as the row's name too, so a failure names the document.
    const auto row = [](const char* name, QStringList words) {
        QTest::newRow(name) << QString::fromUtf8(name) << words;
    };
    // One phrase for three files that differ in encoding, so a wrongly guessed encoding shows as a
    // missing phrase.
    const QString python = QStringLiteral("通用型计算机程序设计语言");
    row("text-chinese-utf8.txt", {python});
    row("text-chinese-gb18030.txt", {python});
    row("text-chinese-gb2312.txt", {python});
    row("pdf-xdvipdfmx-chinese-exam.pdf", {"普通高等学校招生全国统一考试"});
    row("pdf-powerpoint2016-chinese-slide.pdf", {"直观对比"});
    row("word-mammoth-tables.docx", {"Top left", "Bottom right"});
    row("word97-libreoffice7.doc", {"Simple doc from Libre Writer"});
    row("writer-libreoffice6.odt", {"Hello world"});
    row("rtf-perl-rtf-writer.rtf", {"Trotte la petite souris"});
    row("excel-mac-dates-second-sheet-active.xlsx", {"David Bowie", "Date of death"});
    row("excel97-mac-dates-second-sheet-active.xls", {"Vera Rubin"});
    row("calc-libreoffice6.ods", {"Hello", "World"});
    row("powerpoint-mac-officer-example.pptx", {"R logo"});
    row("powerpoint-libreoffice.pptx", {"asdasd"});
    row("powerpoint97-mac.ppt", {"zZZZZZZ"});
    row("impress-libreoffice6.odp", {"Hello World"});
    row("page-texinfo-latex2rtf-manual.html", {"LaTeX2rtf"});
}

// Files made by other programs (the corpus the viewers' suites show) give the words a
// teacher sees in them.
void tst_ContentSearch::realFilesGiveTheWordsTheyShow()
{
    QFETCH(QString, name);
    QFETCH(QStringList, words);
    const QString path = qEnvironmentVariable("TESTDATA") + QStringLiteral("/realfiles/") + name;
    // Checked apart from the read, so that a corpus that is not there is reported by its path and
    // not as a reading problem.
    QVERIFY2(QFile::exists(path), qPrintable(path));
    const qint64 warm = WarmOfficeConverter::converted();
    const ExtractedText text = ItemText::readFile(path);
    QVERIFY2(text.read, qPrintable(text.problem));
    QVERIFY2(readByWarmHelper(path, warm), "read by a headless LibreOffice, not the warm helper");
    for (const QString& word : words) {
        // Letter case is ignored here, unlike in the files written by the test. The message is cut
        // to 2000 characters, since whole documents can be long.
        QVERIFY2(text.text.contains(word, Qt::CaseInsensitive),
                 qPrintable(word + QStringLiteral(" not in: ") + text.text.left(2000)));
    }
}

// A closing program kills the helpers; one that dies is started again by the next document,
// which still goes through it rather than through a headless LibreOffice.
void tst_ContentSearch::warmHelperStartsAgainAfterItWasKilled()
{
    const QString path =
        qEnvironmentVariable("TESTDATA") + QStringLiteral("/realfiles/word97-libreoffice7.doc");
    // One round more than there are helpers: one of them is asked again after its kill.
    for (int round = 0; round <= WarmOfficeConverter::kHelpers; ++round) {
        // The count is taken anew in each round, so each read by itself has to go through a
        // helper. With two helpers there would be three rounds, and the third has to use one that
        // was killed.
        const qint64 warm = WarmOfficeConverter::converted();
        const ExtractedText text = ItemText::readFile(path);
        QVERIFY2(text.read, qPrintable(text.problem));
        QVERIFY(text.text.contains(QStringLiteral("Simple doc from Libre Writer")));
        QVERIFY(readByWarmHelper(path, warm));
        // Kills the helpers after each read, so the next round begins with none of them running.
        BinaryOfficeText::stopRunning();
    }
}

// Bytes that are null mean that no file is written at all, which is not the same as an empty file.
// The reason is matched in part, so the rest of the message may change.
void tst_ContentSearch::unreadableFileIsMarkedWithItsReason_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // null: no file at all
    QTest::addColumn<QString>("reason");   // a part of the reason kept
    QTest::newRow("missing file") << "gone.txt" << QByteArray() << "没有这个文件";
    QTest::newRow("Word document that is no zip")
        << "broken.docx" << utf8("PK not a zip") << "已损坏";
    // The first 40 bytes of a sound PDF, so it begins correctly and lacks its end.
    QTest::newRow("cut PDF") << "cut.pdf" << TextPdf::of({"Cut short"}).left(40) << "已损坏";
    // 12 bytes of header and 16 of filler make the 28. The header announces 16 packed bytes, so
    // the file is as long as it says and fails in the unpacking.
    QTest::newRow("LZMA Flash movie that does not inflate")
        << "lzma.swf" << QByteArray("ZWS\x0a\x40\0\0\0\x10\0\0\0zzzzzzzzzzzzzzzz", 28) << "已损坏";
    // 8 + 24 + 480 bytes make 512. The start is enough for the file to be taken up as an old
    // document, and nothing readable follows.
    QTest::newRow("damaged old Word document, through LibreOffice")
        << "old.doc"
        << QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8) + QByteArray(24, '\0') +
               QByteArray(480, '\xff')
        << "已损坏";
}

void tst_ContentSearch::unreadableFileIsMarkedWithItsReason()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    TestWorld world;
    world.makeLibrary();
    const QString folder = Shared().AttachmentFolder;
    // For the missing file just the row exists. The folder is made before the file is opened, as
    // opening does not create it.
    if (!bytes.isNull()) {
        QFile file(folder + name);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The saved name has to be the file's name in the attachment folder, because the reading finds
    // the file by it.
    QVERIFY(insertItem(name, name));
    // The flag that would end the reading early. It stays false, so the run goes through
    // everything that waits.
    const std::atomic_bool stop{false};
    const ContentCatchUp::Outcome outcome =
        ContentCatchUp::run(CurrentDb().conn(), CurrentDb().dialect(), folder, stop);
    // A file that cannot be read is no error of the run: the error stays empty, and the file still
    // counts as one read.
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    QCOMPARE(outcome.read, 1);
    // The marked item no longer waits, so the next run will not take it up again.
    QCOMPARE(ContentTable::waitingCount(CurrentDb().conn(), CurrentDb().dialect()), 0);
    const Result<QVector<ContentTable::UnreadableItem>> listed =
        ContentTable::unreadable(CurrentDb().conn(), CurrentDb().dialect());
    QVERIFY(listed);
    QCOMPARE(listed->size(), 1);
    QCOMPARE(listed->first().fileName, name);
    QVERIFY2(listed->first().reason.contains(reason), qPrintable(listed->first().reason));
}

void tst_ContentSearch::sameRowsAsThePlainLike_data()
{
    QTest::addColumn<QString>("content");
    // 1: some rows, 0: none, -1: as the engine folds letters beyond ASCII.
    QTest::addColumn<int>("someRows");
    QTest::newRow("5 Chinese characters, rare") << SyntheticTexts::rareLongTerm() << 1;
    QTest::newRow("5 Chinese characters, common") << QStringLiteral("凸透镜成像") << 1;
    QTest::newRow("3 Chinese characters") << QStringLiteral("平面镜") << 1;
    QTest::newRow("2 Chinese characters, rare") << SyntheticTexts::rareShortTerm() << 1;
    QTest::newRow("2 Chinese characters, common") << QStringLiteral("浮力") << 1;
    QTest::newRow("1 Chinese character") << QStringLiteral("镜") << 1;
    QTest::newRow("1 Chinese character, alone in a text") << QStringLiteral("力") << 1;
    // The term breaks into the overlapping pairs 学力, 力学 and 学学. One of the odd texts is exactly
    // this term.
    QTest::newRow("long term, grams overlapping") << QStringLiteral("学力学学") << 1;
    QTest::newRow("Latin, every letter case") << QStringLiteral("qUaSaR") << 1;
    QTest::newRow("5 Latin characters") << QStringLiteral("QUARK") << 1;
    QTest::newRow("2 Latin characters") << QStringLiteral("Qu") << 1;
    QTest::newRow("1 Latin character") << QStringLiteral("X") << 1;
    QTest::newRow("letters beyond ASCII, the same") << QStringLiteral("ärger") << 1;
    // The engines differ in whether Ä and ä count as the same letter, so no number of rows is
    // demanded. The index still has to agree with the plain LIKE.
    QTest::newRow("letters beyond ASCII, other case") << QStringLiteral("Ärger") << -1;
    QTest::newRow("outside the basic plane") << QStringLiteral("😀") << 1;
    // A typed % stands for any run of characters, so this finds 凸透镜成像.
    QTest::newRow("typed %") << QStringLiteral("凸透%像") << 1;
    QTest::newRow("typed %, rare part") << QStringLiteral("超导%悬浮") << 1;
    // A typed _ stands for exactly one character. In the odd text 学力学学 it matches 力学学, while 力学
    // alone is too short.
    QTest::newRow("typed _") << QStringLiteral("力_学") << 1;
    // The typed signs still act as wildcards here, and they match themselves in the text
    // 完成了50%_的实验.
    QTest::newRow("typed % and _ in a text holding them") << QStringLiteral("50%_的") << 1;
    // The term has no fixed part to look up, yet it asks for at least one character: the text "x"
    // matches and the empty one does not.
    QTest::newRow("only wildcards") << QStringLiteral("%_%") << 1;
    QTest::newRow("empty: every text") << QString() << 1;
    QTest::newRow("a blank") << QStringLiteral(" ") << 1;
    QTest::newRow("matches nothing") << QStringLiteral("不存在的词") << 0;
    // Its pairs, 浮力 and 力浮, may each be found while the whole run is in no text, so what the index
    // offers still has to be compared with the full term.
    QTest::newRow("common grams, in no one text") << QStringLiteral("浮力浮力浮力浮力") << 0;
}

void tst_ContentSearch::sameRowsAsThePlainLike()
{
    QFETCH(QString, content);
    QFETCH(int, someRows);
    const QStringList expected = scanned(content);
    // The lists are compared as they come, so the order has to agree as well as the rows.
    QCOMPARE(found(content), expected);
    // Guards against a comparison of two empty lists, which would pass and prove nothing. Rows
    // marked -1 are left out.
    if (someRows >= 0) {
        QCOMPARE(!expected.isEmpty(), someRows == 1);
    }
    // The index serves every search with something to look for (on the server, of two
    // characters at least).
    const ItemQuery q = FindQuery(CurrentDb(), ContentCondition(), content, QString());
    const bool server = CurrentDb().dialect().engine() == SqlDialect::PostgreSQL;
    bool servable = false;
    // One part that can be looked up is enough. Characters are counted by code point: 😀 takes two
    // UTF-16 units but is one character, too short for the server's index.
    for (const QString& part : SearchIndex::literalParts(content)) {
        servable = servable || !server || part.toUcs4().size() >= 2;
    }
    // Equal rows do not show how they were found, so the query's text is looked at: the server's
    // function or the MATCH of the local index must be there exactly when the term can be served.
    QCOMPARE(
        q.sql.contains(server ? QStringLiteral("kelvastra_content_find") : QStringLiteral("MATCH")),
        servable);
    // Narrowed by a kind as well.
    QCOMPARE(found(content, Schema::kindText(Schema::KindImage)),
             scanned(content, Schema::KindImage));
}

void tst_ContentSearch::keptInStepAsTextsChangeAndItemsGo()
{
    TestWorld world;
    world.makeLibrary();
    const SqlDialect& d = CurrentDb().dialect();
    QVERIFY(insertItem(QStringLiteral("a.txt"), QStringLiteral("a.txt")));
    QVERIFY(insertItem(QStringLiteral("b.txt"), QStringLiteral("b.txt")));
    QVERIFY(storeText(QStringLiteral("a.txt"), QStringLiteral("杠杆的平衡条件")));
    QVERIFY(storeText(QStringLiteral("b.txt"), QStringLiteral("滑轮组")));
    // Shows that the first text can be found, so that its absence after the replacement means
    // something.
    QCOMPARE(found(QStringLiteral("杠杆")), QStringList{"a.txt"});
    // A text read again replaces the earlier one, in the index too.
    QVERIFY(storeText(QStringLiteral("a.txt"), QStringLiteral("斜面的机械效率")));
    QCOMPARE(found(QStringLiteral("杠杆")), QStringList());
    QCOMPARE(found(QStringLiteral("机械")), QStringList{"a.txt"});
    // A deleted item's text goes with the next batch written.
    QVERIFY(CurrentDb().Execute(
        QStringLiteral("DELETE FROM %1 WHERE %2 = 'b.txt'")
            .arg(d.quote(Schema::tblAttachment), d.quote(QStringLiteral("SaveFileName")))));
    // The text of a.txt does not change here. The call is made because writing a batch is what
    // clears out texts whose items are gone.
    QVERIFY(storeText(QStringLiteral("a.txt"), QStringLiteral("斜面的机械效率")));
    // An item without a stored text gives an empty string.
    QCOMPARE(ContentTable::textOf(CurrentDb(), QStringLiteral("b.txt")), QString());
    QCOMPARE(found(QStringLiteral("滑轮")), QStringList());
    // Rebuilt from the texts, the index finds the same.
    QVERIFY(CurrentDb().conn().transaction());
    // The caller opens and commits the transaction around the build.
    QVERIFY(ContentTable::build(CurrentDb().conn(), d));
    QVERIFY(CurrentDb().conn().commit());
    QCOMPARE(found(QStringLiteral("机械")), QStringList{"a.txt"});
    // A single character is the shortest thing to look up, and the server's index does not serve
    // it, so it is compared with the plain scan.
    QCOMPARE(found(QStringLiteral("效")), scanned(QStringLiteral("效")));
}

void tst_ContentSearch::reindexBuildsTheIndexAgainAndCheckListsTheUnreadable()
{
    TestWorld world;
    const QString library = world.makeLibrary();
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 300, error), qPrintable(error));
    QVERIFY2(SyntheticTexts::fill(CurrentDb(), 400, error), qPrintable(error));
    // The shown name differs from the saved one, so the check's note can be tested for naming
    // both.
    QVERIFY(insertItem(QStringLiteral("坏的.pdf"), QStringLiteral("bad.pdf")));
    QVERIFY(ContentTable::store(CurrentDb().conn(), CurrentDb().dialect(),
                                {{QStringLiteral("bad.pdf"), ContentTable::Unreadable,
                                  QStringLiteral("文件已损坏,或不是 PDF 文件"), QString()}}));
    const bool server = CurrentDb().dialect().engine() == SqlDialect::PostgreSQL;
    // As a library whose index was lost: the search reads every text and finds the same.
    QVERIFY(CurrentDb().Execute(server ? QStringLiteral("DROP INDEX tblcontent_grams")
                                       : QStringLiteral("DROP TABLE tblContent_grams")));
    // The texts are still stored. Without the index alone, isPresent() already says no, and that
    // makes the searches below read every text.
    QVERIFY(!ContentTable::isPresent(CurrentDb().conn(), CurrentDb().dialect()));
    const QStringList terms = {QStringLiteral("凸透镜"), QStringLiteral("力"),
                               QStringLiteral("Energy%lens")};
    // Taken while the index is gone, these lists are what the rebuilt index has to reproduce.
    QList<QStringList> before;
    for (const QString& term : terms) {
        before << found(term);
        QCOMPARE(before.last(), scanned(term));
        // An empty list would be the same before and after, and would prove nothing about the
        // rebuilt index.
        QVERIFY(!before.last().isEmpty());
    }
    const ToolRun reindexed = RunTool({QStringLiteral("reindex"), library});
    QVERIFY2(reindexed.exitCode == 0, qPrintable(reindexed.out + reindexed.err));
    // Asked through the connection that was open all along, so the rebuilt index has to be visible
    // there without opening the library again.
    QVERIFY(ContentTable::isPresent(CurrentDb().conn(), CurrentDb().dialect()));
    for (int i = 0; i < terms.size(); ++i) {
        QCOMPARE(found(terms.at(i)), before.at(i));
    }
    // The check names the item that could not be read, and why.
    LibraryCheckReport report;
    QVERIFY(CheckLibrary(CurrentDb(), Shared().AttachmentFolder, report));
    const QString notes = report.notes().join(u'\n');
    // The note gives the shown name, the stored file's name and the start of the reason, in this
    // wording.
    QVERIFY2(notes.contains(QStringLiteral("“坏的.pdf”(存储文件“bad.pdf”):文件已损坏")),
             qPrintable(notes));
}

void tst_ContentSearch::migrationCarriesTheTexts()
{
    TestWorld world;
    const QString library = world.makeLibrary();
    const QString folder = Shared().AttachmentFolder;
    QVERIFY(QDir().mkpath(folder));
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 200, error), qPrintable(error));
    QVERIFY2(SyntheticTexts::fill(CurrentDb(), 400, error), qPrintable(error));
    // The stored files the rows name, which a migration copies.
    QSqlQuery q(CurrentDb().conn());
    QVERIFY(q.exec(QStringLiteral("SELECT %1 FROM %2")
                       .arg(CurrentDb().dialect().quote(QStringLiteral("SaveFileName")),
                            CurrentDb().dialect().quote(Schema::tblAttachment))));
    // The files are created empty. Words found in the copy can therefore come just from texts that
    // were carried over, not from reading the files again.
    while (q.next()) {
        QFile file(folder + q.value(0).toString());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Ends the query, so that no open statement holds on to the library while it is migrated.
    q.finish();
    const QStringList terms = {QStringLiteral("凸透镜"), QStringLiteral("力"),
                               QStringLiteral("平面%原理")};
    QList<QStringList> before;
    for (const QString& term : terms) {
        before << found(term);
    }
    const QString target = world.path(QStringLiteral("copy/Data.mdb"));
    MigrationReport report;
    const Result<> migrated = MigrateLibrary(library, folder, target,
                                             world.path(QStringLiteral("copy/Attachment")), report);
    QVERIFY2(migrated, qPrintable(migrated.error()));
    // A connection of its own to the copy. The helper found() asks CurrentDb(), the source, so the
    // query is run by hand below.
    DatabaseConnection copy(target);
    QVERIFY(copy.isOpen());
    QVERIFY(ContentTable::isPresent(copy.conn(), copy.dialect()));
    for (int i = 0; i < terms.size(); ++i) {
        const ItemQuery found = FindQuery(copy, ContentCondition(), terms.at(i), QString());
        QStringList rows;
        copy.ReadRows(found.sql, found.params, [&rows](const QSqlQuery& row) {
            rows << row.value(QStringLiteral("SaveFileName")).toString();
        });
        // The copy has to list the same items in the same order as the source did before the
        // migration.
        QCOMPARE(rows, before.at(i));
    }
}

void tst_ContentSearch::killedReadingGoesOnWhereItEnded()
{
    TestWorld world;
    const QString library = world.makeLibrary();
    const QString folder = Shared().AttachmentFolder;
    QVERIFY(QDir().mkpath(folder));
    constexpr int kItems = 1000;
    // A QSqlDatabase is a handle, so this copy is the connection that insertItem() writes through,
    // and the transaction below covers its rows.
    QSqlDatabase conn = CurrentDb().conn();
    QVERIFY(conn.transaction());
    for (int i = 0; i < kItems; ++i) {
        // Padded to five digits: item 7 is 00007.txt.
        const QString name = QStringLiteral("%1.txt").arg(i, 5, 10, QChar(u'0'));
        QFile file(folder + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each text begins with its own number between 第 and 号, so a search for "第1号 " does not
        // find item 11. The blank after it is part of the search terms used below.
        file.write((QStringLiteral("第%1号 ").arg(i) + SyntheticTexts::text(i, 1500)).toUtf8());
        QVERIFY(insertItem(name, name));
    }
    QVERIFY(conn.commit());
    const SqlDialect& d = CurrentDb().dialect();
    const auto waiting = [&conn, &d] { return ContentTable::waitingCount(conn, d); };
    QCOMPARE(waiting(), kItems);

    const auto startTool = [&](QProcess& tool, const QString& folderTyped) {
        // Errors and normal output come in one stream, so the message of a failed run shows both.
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(
            qEnvironmentVariable("KELVASTRA_DB_TOOL"),
            {QStringLiteral("readtexts"), library, QStringLiteral("--attachments"), folderTyped});
        QVERIFY(tool.waitForStarted());
    };
    {
        QProcess tool;
        startTool(tool, folder);
        QElapsedTimer clock;
        clock.start();
        // Waits until the first texts have been written. It also ends after 60 seconds or when the
        // tool has stopped by itself, and the check on what is left then decides.
        while (waiting() == kItems && clock.elapsed() < 60000 &&
               tool.state() == QProcess::Running) {
            // A short pause, so that the kill comes soon after the first batch and not when all
            // the files are done.
            QThread::msleep(2);
        }
        tool.kill(); // SIGKILL: no chance to tidy up
        QVERIFY(tool.waitForFinished());
    }
    // Some items must be done and some still waiting. With none or all of them left, the second
    // run would not show that a reading goes on from where it ended.
    const qint64 left = waiting();
    QVERIFY2(left > 0 && left < kItems, qPrintable(QString::number(left)));
    {
        // The folder as an administrator types it, without the separator at its end.
        QProcess tool;
        startTool(tool, QDir::cleanPath(folder));
        QVERIFY(tool.waitForFinished(120000));
        // A crash can leave an exit code of 0, so the way the tool ended is checked as well.
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                 qPrintable(QString::fromUtf8(tool.readAll())));
    }
    QCOMPARE(waiting(), 0);
    // Every item's whole text, once.
    for (const int i : {0, 1, kItems / 2, kItems - 1}) {
        // The first, the second, the middle and the last item: 0, 1, 500 and 999.
        const QString name = QStringLiteral("%1.txt").arg(i, 5, 10, QChar(u'0'));
        QCOMPARE(ContentTable::textOf(CurrentDb(), name),
                 QStringLiteral("第%1号 ").arg(i) + SyntheticTexts::text(i, 1500));
        // Exactly one row: a text written by both runs must not make its item appear twice.
        QCOMPARE(found(QStringLiteral("第%1号 ").arg(i)), QStringList{name});
    }
    // Each text holds 号 with a blank, so the search has to give all 1000 items, and a doubled or
    // lost one changes the number.
    QCOMPARE(found(QStringLiteral("号 ")).size(), kItems);
}

void tst_ContentSearch::fileThatEndedTheReadingIsNotReadAgain()
{
    TestWorld world;
    world.makeLibrary();
    const QString folder = Shared().AttachmentFolder;
    QVERIFY(QDir().mkpath(folder));
    // Both files are sound and hold the same word, so the difference at the end comes from the
    // state left in the table and not from the files.
    for (const char* name : {"batch.txt", "alone.txt"}) {
        QFile file(folder + QString::fromLatin1(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("惯性");
        QVERIFY(insertItem(QString::fromLatin1(name), QString::fromLatin1(name)));
    }
    // As a reader left them when a file ended it: one batch half read, one item being read
    // alone.
    const SqlDialect& d = CurrentDb().dialect();
    QVERIFY(
        ContentTable::store(CurrentDb().conn(), d,
                            {{QStringLiteral("batch.txt"), ContentTable::Reading, {}, {}},
                             {QStringLiteral("alone.txt"), ContentTable::ReadingAlone, {}, {}}}));
    // Both states still count as waiting, so the next run takes up both items.
    QCOMPARE(ContentTable::waitingCount(CurrentDb().conn(), d), 2);
    const std::atomic_bool stop{false};
    QVERIFY(ContentCatchUp::run(CurrentDb().conn(), d, folder, stop).error.isEmpty());
    QCOMPARE(ContentTable::waitingCount(CurrentDb().conn(), d), 0);
    // An item left from a batch may just have been beside the file that ended the reading, so it
    // gets another try and its text is stored.
    QCOMPARE(ContentTable::textOf(CurrentDb(), QStringLiteral("batch.txt")),
             QStringLiteral("惯性"));
    const Result<QVector<ContentTable::UnreadableItem>> listed =
        ContentTable::unreadable(CurrentDb().conn(), d);
    QVERIFY(listed);
    QCOMPARE(listed->size(), 1);
    // The item that was being read alone can be blamed for the end, so it is marked and its sound
    // file is not opened again.
    QCOMPARE(listed->first().savedName, QStringLiteral("alone.txt"));
    QVERIFY2(listed->first().reason.contains(QStringLiteral("意外结束")),
             qPrintable(listed->first().reason));
}

// Makes a QCoreApplication without any GUI, so the texts have to be read without a display.
QTEST_GUILESS_MAIN(tst_ContentSearch)
#include "tst_contentsearch.moc"
