/*
 * Makes office documents for tests by two routes. Make() writes each embedded flat OpenDocument
 * text to a folder with WriteFlat() and has Convert() run LibreOffice on it, one document after
 * the other, stopping at the first failure. WriteScrolledWorkbook() needs no LibreOffice: it puts
 * the XML parts of a workbook package together itself and hands them to DocxPackage. In
 * WriteFlat(), Convert() and Make() an empty string means success, and Make() passes on the text
 * of a problem unchanged.
 */
#include "support/OfficeSamples.h"

#include "support/DocxPackage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// A page of text, a sheet with A1 filled and a slide whose one text frame covers its top:
// flat OpenDocument that LibreOffice turns into .doc, .xls and .ppt.
const char kTextXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"
  office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text><text:p>光的折射</text:p><text:p>第二节</text:p></office:text>
</office:body></office:document>)";
// The single row holds two string cells, which become A1 and B1 because cells without a repeat
// count fill a row from the left.
const char kSheetXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"
  office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="成绩">
<table:table-row><table:table-cell office:value-type="string"><text:p>光的折射</text:p>
</table:table-cell><table:table-cell office:value-type="string"><text:p>第二节</text:p>
</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>
</office:document>)";
// The frame starts at the slide's top left corner and measures 25 by 8 cm. The page sets no size
// of its own, so LibreOffice's default applies.
const char kSlideXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:body><office:presentation><draw:page draw:name="p1">
<draw:frame svg:x="0cm" svg:y="0cm" svg:width="25cm" svg:height="8cm"><draw:text-box>
<text:p>光的折射</text:p></draw:text-box></draw:frame>
</draw:page></office:presentation></office:body></office:document>)";

// Two sheets, the second active, the first without anything in A1.
const char kTwoSheetsXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0"
  xmlns:ooo="http://openoffice.org/2004/office" office:version="1.2"
  office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:settings><config:config-item-set config:name="ooo:view-settings">
<config:config-item-map-indexed config:name="Views"><config:config-item-map-entry>
<config:config-item config:name="ActiveTable" config:type="string">第二</config:config-item>
</config:config-item-map-entry></config:config-item-map-indexed>
</config:config-item-set></office:settings>
<office:body><office:spreadsheet>
<table:table table:name="第一"><table:table-row><table:table-cell/><table:table-cell
 office:value-type="string"><text:p>一</text:p></table:table-cell></table:table-row></table:table>
<table:table table:name="第二"><table:table-row><table:table-cell office:value-type="string">
<text:p>光的折射</text:p></table:table-cell></table:table-row></table:table>
</office:spreadsheet></office:body></office:document>)";
// Dates written month/day/year, as American Excel writes them.
const char kDatesXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" office:version="1.2"
  office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles><number:date-style style:name="N1"><number:month/><number:text>/</number:text>
<number:day/><number:text>/</number:text><number:year number:style="long"/></number:date-style>
<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
</office:automatic-styles><office:body><office:spreadsheet><table:table table:name="日期">
<table:table-row><table:table-cell office:value-type="string"><text:p>甲</text:p></table:table-cell>
<table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2027-01-02">
<text:p>1/2/2027</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>乙</text:p></table:table-cell>
<table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2026-12-25">
<text:p>12/25/2026</text:p></table:table-cell></table:table-row>
</table:table></office:spreadsheet></office:body></office:document>)";

} // namespace

namespace OfficeSamples {

// Starts one soffice process and waits for it. The result takes the source's base name and the
// extension before the colon in format, while the part after the colon names the export filter:
// 讲义.fodt with "doc:MS Word 97" becomes 讲义.doc in outFolder.
QString Convert(const QString& file, const QString& format, const QString& outFolder,
                const QString& profileFolder)
{
    // Searched for in PATH; an empty answer gets its own message, which tells how to install the
    // program.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        return QStringLiteral(
            "LibreOffice (soffice) is not installed: run scripts/install-deps.sh");
    }
    QProcess p;
    // Errors and normal output share one channel, so the readAll() below picks up both for the
    // message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(
        soffice,
        {QStringLiteral("--headless"),
         QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profileFolder).toString(),
         QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), outFolder, file});
    // Also taken when soffice never started, since waitForFinished() then returns false. The 120
    // seconds cover LibreOffice's own start too, which takes longer when it has to fill a new
    // profile folder.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // All three values go in with one arg() call, so a percent sign in the file name or in
        // soffice's output is not taken for a placeholder.
        return QStringLiteral("soffice --convert-to %1 %2: %3")
            .arg(format, file, QString::fromLocal8Bit(p.readAll()));
    }
    return QString();
}

// The parts find each other by relationships: _rels/.rels leads to xl/workbook.xml, whose sheets
// name rId1 and rId2, and xl/_rels/workbook.xml.rels maps those ids to sheet1.xml and sheet2.xml.
// An id has to change at both ends, and a part's path also in [Content_Types].xml. activeTab
// counts from 0, so 1 is the second sheet, and tabSelected in sheet2.xml agrees with it.
QString WriteScrolledWorkbook(const QString& path)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    const QByteArray main = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray relations =
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"";
    // A prefix, completed below with officeDocument or worksheet.
    const QByteArray type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // Completed with sheet.main+xml for the workbook and with worksheet+xml for the two sheets.
    const QByteArray sheet = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    // In sheet2.xml the view starts at BD40, which is column 56 (2 * 26 + 4), and the cursor BH43
    // is in column 60, so A1 with its text lies outside the window when the sheet opens. The cells
    // are of type inlineStr, which keeps their text in the sheet itself, so the package needs no
    // shared strings part.
    return DocxPackage::writePackage(
        path,
        {{"[Content_Types].xml",
          head +
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
              sheet +
              "sheet.main+xml\"/>"
              "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
              sheet +
              "worksheet+xml\"/>"
              "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"" +
              sheet + "worksheet+xml\"/></Types>"},
         {"_rels/.rels", head + "<Relationships " + relations +
                             "><Relationship Id=\"rId1\" Type=\"" + type +
                             "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
         {"xl/workbook.xml",
          head + "<workbook " + main +
              " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
              "<bookViews><workbookView activeTab=\"1\"/></bookViews><sheets>"
              "<sheet name=\"第一\" sheetId=\"1\" r:id=\"rId1\"/>"
              "<sheet name=\"第二\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          head + "<Relationships " + relations + "><Relationship Id=\"rId1\" Type=\"" + type +
              "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
              type + "worksheet\" Target=\"worksheets/sheet2.xml\"/></Relationships>"},
         {"xl/worksheets/sheet1.xml",
          head + "<worksheet " + main +
              "><sheetData><row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>一</t></is></c></row>"
              "</sheetData></worksheet>"},
         {"xl/worksheets/sheet2.xml",
          head + "<worksheet " + main +
              "><sheetViews><sheetView tabSelected=\"1\" topLeftCell=\"BD40\" workbookViewId=\"0\">"
              "<selection activeCell=\"BH43\" sqref=\"BH43\"/></sheetView></sheetViews>"
              "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>光的折射</t></is></c>"
              "</row></sheetData></worksheet>"}});
}

// The folder of path must exist already, and an existing file is replaced. The file is closed when
// the function returns, so Make() can start Convert() on it right away. A write of fewer bytes
// than xml holds counts as a failure.
QString WriteFlat(const QString& path, const QByteArray& xml)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size()) {
        return QStringLiteral("cannot write ") + path;
    }
    return QString();
}

// The flat sources stay in folder beside the converted documents. After a failure the documents
// made before it stay there as well, so a caller has to go by the returned text and not by which
// files exist.
QString Make(const QString& folder, const QString& profileFolder)
{
    const struct
    {
        // The base name must match the header's constant for the document: 成绩.fods gives the
        // 成绩.xls of kSheet. Two entries with the same base name and extension would overwrite each
        // other.
        const char* name;
        const char* xml;
        const char* format;
    } sources[] = {{"讲义.fodt", kTextXml, "doc:MS Word 97"},
                   {"成绩.fods", kSheetXml, "xls:MS Excel 97"},
                   {"光的折射.fodp", kSlideXml, "ppt:MS PowerPoint 97"},
                   {"两张表.fods", kTwoSheetsXml, "xls:MS Excel 97"},
                   {"日期.fods", kDatesXml, "xls:MS Excel 97"}};
    for (const auto& source : sources) {
        const QString flat = QDir(folder).filePath(QString::fromUtf8(source.name));
        QString problem = WriteFlat(flat, source.xml);
        if (problem.isEmpty()) {
            // Skipped when the source could not be written, so the message names the first thing
            // that failed.
            problem = Convert(flat, QString::fromLatin1(source.format), folder, profileFolder);
        }
        if (!problem.isEmpty()) {
            return problem;
        }
    }
    return QString();
}

} // namespace OfficeSamples
