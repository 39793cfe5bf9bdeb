/*
 * Turns a zipped office document into plain text by streaming its XML parts. The suffix tells
 * read() which parts to take. Word bodies, slides and OpenDocument bodies go through appendPart()
 * and textOf(); workbooks go through sharedStrings() and appendSheet(), since a cell may hold only
 * a position in a common list. The pieces gather in one string, which is handed over only when
 * each body, slide, notes or sheet part taken was readable and well formed.
 */
#include "courseware/content/OfficeXmlText.h"

#include "courseware/content/ZipArchive.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>

namespace OfficeXmlText {

namespace {

// These lists serve both handles() and the choice of branch in read(), so a suffix added to one
// must name a format that keeps its text in the same parts.
const QStringList kWord = {QStringLiteral("docx"), QStringLiteral("docm"), QStringLiteral("dotx")};
const QStringList kSheet = {QStringLiteral("xlsx"), QStringLiteral("xlsm")};
const QStringList kSlides = {QStringLiteral("pptx"), QStringLiteral("pptm"),
                             QStringLiteral("ppsx")};
const QStringList kOpenDocument = {QStringLiteral("odt"), QStringLiteral("ods"),
                                   QStringLiteral("odp"), QStringLiteral("ott")};

// The text of the elements named `textElement`, a line for each `lineElement` and a tab or
// blank for those that stand for one, in document order.
QString textOf(const QByteArray& xml, QStringView textElement, QStringView lineElement,
               bool* wellFormed)
{
    // With w:t and w:p, a paragraph of "a", a w:tab and "b" gives "a", a tab, "b" and a line end.
    // An XML error makes atEnd() true and so ends the loop; the text up to there is still
    // returned, and wellFormed tells the caller.
    QXmlStreamReader reader(xml);
    QString out;
    int inText = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.qualifiedName();
            if (name == textElement) {
                ++inText;
            } else if (name.endsWith(u":tab")) {
                out += u'\t';
            } else if (name == u"text:s" || name == u"w:br" || name == u"a:br") {
                out += u' ';
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QStringView name = reader.qualifiedName();
            if (name == textElement) {
                --inText;
            } else if (name == lineElement || name == u"text:h") {
                out += u'\n';
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // An empty textElement takes all character data, which read() uses for content.xml;
            // otherwise whatever stands outside the text elements is left out.
            if (inText > 0 || textElement.isEmpty()) {
                out += reader.text();
            }
            break;
        default:
            break;
        }
    }
    *wellFormed = !reader.hasError();
    return out;
}

// The members named prefix<N>.xml, by their number.
QStringList numbered(const ZipArchive& zip, const QString& prefix)
{
    QStringList names;
    // Anchored at both ends, so that ppt/slides/_rels/slide1.xml.rels is not taken for a slide.
    const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(prefix) +
                                     QStringLiteral("(\\d+)\\.xml$"));
    for (const QString& name : zip.names()) {
        if (pattern.match(name).hasMatch()) {
            names << name;
        }
    }
    // By number and not by name: as strings, slide10.xml would come before slide2.xml.
    std::sort(names.begin(), names.end(), [&pattern](const QString& a, const QString& b) {
        return pattern.match(a).captured(1).toInt() < pattern.match(b).captured(1).toInt();
    });
    return names;
}

// False when the part cannot be read or is not well formed. In the second case its beginning is
// already in out, and read() discards it with the rest.
bool appendPart(const ZipArchive& zip, const QString& name, QStringView textElement,
                QStringView lineElement, QString& out)
{
    bool ok = false;
    const QByteArray xml = zip.read(name, &ok);
    if (!ok) {
        return false;
    }
    bool wellFormed = false;
    out += textOf(xml, textElement, lineElement, &wellFormed);
    return wellFormed;
}

// Cells name a string by its zero-based position here, so each si must add exactly one entry, even
// an empty one. The t runs inside an si are joined: "Kel" and "vin" become the one entry "Kelvin".
QStringList sharedStrings(const ZipArchive& zip)
{
    QStringList strings;
    QXmlStreamReader reader(zip.read(QStringLiteral("xl/sharedStrings.xml")));
    QString current;
    bool inString = false;
    bool inText = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.name() == u"si") {
                inString = true;
                current.clear();
            } else if (reader.name() == u"t") {
                inText = true;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (reader.name() == u"si") {
                strings << current;
                inString = false;
            } else if (reader.name() == u"t") {
                inText = false;
            }
        } else if (token == QXmlStreamReader::Characters && inString && inText) {
            current += reader.text();
        }
    }
    return strings;
}

// Writes a row as its non-empty cells, each followed by a tab, then a line end. With shared
// strings A and B, a cell of type s holding 1 and a plain cell holding 42 give "B", tab, "42",
// tab. Empty cells leave no gap.
bool appendSheet(const ZipArchive& zip, const QString& name, const QStringList& strings,
                 QString& out)
{
    bool ok = false;
    QXmlStreamReader reader(zip.read(name, &ok));
    if (!ok) {
        return false;
    }
    QString type;
    QString value;
    bool inValue = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.name() == u"c") {
                type = reader.attributes().value(QStringLiteral("t")).toString();
                // Cleared for each cell: one without a value brings no characters and would
                // otherwise repeat its neighbour's.
                value.clear();
            } else if (reader.name() == u"v" || reader.name() == u"t") {
                inValue = true;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (reader.name() == u"v" || reader.name() == u"t") {
                inValue = false;
            } else if (reader.name() == u"c") {
                if (type == u"s") {
                    // QStringList::value() returns an empty string for a position outside the
                    // list, so such a cell is left out.
                    value = strings.value(value.toInt());
                }
                if (!value.isEmpty()) {
                    out += value + u'\t';
                }
            } else if (reader.name() == u"row") {
                out += u'\n';
            }
        } else if (token == QXmlStreamReader::Characters && inValue) {
            value += reader.text();
        }
    }
    return !reader.hasError();
}

} // namespace

bool handles(const QString& suffix)
{
    return kWord.contains(suffix) || kSheet.contains(suffix) || kSlides.contains(suffix) ||
           kOpenDocument.contains(suffix);
}

ExtractedText read(const QString& path, const QString& suffix)
{
    ExtractedText result;
    const ZipArchive zip(path);
    if (!zip.isValid()) {
        result.problem = zip.problem();
        return result;
    }
    bool ok = true;
    QString text;
    // A suffix in none of the first three lists is read as OpenDocument, so handles() must have
    // accepted it beforehand.
    if (kWord.contains(suffix)) {
        ok = appendPart(zip, QStringLiteral("word/document.xml"), u"w:t", u"w:p", text);
    } else if (kSlides.contains(suffix)) {
        const QStringList slides = numbered(zip, QStringLiteral("ppt/slides/slide"));
        ok = !slides.isEmpty();
        for (const QString& slide : slides) {
            // The call stands left of && so that it runs even after an earlier failure; one bad
            // part still fails the whole document.
            ok = appendPart(zip, slide, u"a:t", u"a:p", text) && ok;
            // The slide's notes, which the slide's relations name.
            const QString notes = QString(slide).replace(QStringLiteral("slides/slide"),
                                                         QStringLiteral("notesSlides/notesSlide"));
            if (zip.contains(notes)) {
                ok = appendPart(zip, notes, u"a:t", u"a:p", text) && ok;
            }
        }
    } else if (kSheet.contains(suffix)) {
        const QStringList strings = sharedStrings(zip);
        const QStringList sheets = numbered(zip, QStringLiteral("xl/worksheets/sheet"));
        ok = !sheets.isEmpty();
        for (const QString& sheet : sheets) {
            ok = appendSheet(zip, sheet, strings, text) && ok;
        }
    } else {
        // Everything written in the document's body, slides' notes and cells included.
        ok = appendPart(zip, QStringLiteral("content.xml"), u"", u"text:p", text);
    }
    if (!ok) {
        result.problem = QStringLiteral("文件已损坏,或不是这种格式的文件");
        return result;
    }
    result.read = true;
    result.text = text;
    return result;
}

} // namespace OfficeXmlText
