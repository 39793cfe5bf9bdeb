/*
 * A stored file's suffix picks the one reader that gets its text, and the result is cleaned, cut
 * to the limit and turned into the table entry that ContentCatchUp stores. Nothing here is written
 * to the database. Failures travel as a problem text beside a read flag, and that flag alone
 * decides between Done and Unreadable.
 */
#include "courseware/content/ItemText.h"

#include "courseware/content/BinaryOfficeText.h"
#include "courseware/content/HtmlText.h"
#include "courseware/content/OfficeXmlText.h"
#include "courseware/content/PdfText.h"
#include "courseware/content/SwfText.h"
#include "courseware/viewers/TextFileContent.h"

#include <QFileInfo>

namespace ItemText {

namespace {

// Entries must be lower case, since readFile lowers the suffix before it looks here. XML and JSON
// are kept as they stand, markup included.
const QStringList kPlain = {QStringLiteral("txt"), QStringLiteral("text"), QStringLiteral("csv"),
                            QStringLiteral("md"),  QStringLiteral("log"),  QStringLiteral("ini"),
                            QStringLiteral("xml"), QStringLiteral("json")};
const QStringList kWeb = {QStringLiteral("htm"), QStringLiteral("html"), QStringLiteral("xhtml"),
                          QStringLiteral("shtml")};

ExtractedText plain(const QString& path)
{
    ExtractedText result;
    const TextFileContent file = ReadTextFile(path);
    result.read = file.problem.isEmpty();
    result.problem = file.problem;
    result.text = file.text;
    return result;
}

} // namespace

ExtractedText readFile(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    ExtractedText result;
    // Asked before the suffix, so that a folder named like "unit.pdf" is done with empty text and
    // never reaches a file reader.
    if (info.isDir()) {
        result.read = true;
        return result;
    }
    if (!info.exists()) {
        result.problem = QStringLiteral("积件库文件夹里没有这个文件");
        return result;
    }
    if (suffix == u"pdf") {
        result = PdfText::read(path);
    } else if (OfficeXmlText::handles(suffix)) {
        result = OfficeXmlText::read(path, suffix);
    } else if (kWeb.contains(suffix)) {
        result = HtmlText::read(path);
    } else if (kPlain.contains(suffix)) {
        result = plain(path);
    } else if (suffix == u"swf") {
        result = SwfText::read(path);
    } else if (BinaryOfficeText::handles(suffix)) {
        result = BinaryOfficeText::read(path, suffix);
    } else {
        // Pictures, sound, video and the like have no text to search.
        result.read = true;
    }
    // A NUL is no character of a text, and the server refuses a text holding one: a file
    // with one must not hold up the reading of the rest.
    result.text.remove(QChar(u'\0'));
    // The limit counts UTF-16 units, after the NULs are gone. A cut between the two halves of a
    // surrogate pair would leave a lone half, which is no valid text, so that half goes too and
    // 1048575 units remain.
    if (result.text.size() > kTextLimit) {
        result.text.truncate(kTextLimit);
        if (result.text.back().isHighSurrogate()) {
            result.text.chop(1);
        }
    }
    return result;
}

ContentTable::Entry read(const ContentTable::Pending& item, const QString& attachmentFolder)
{
    // Folder and name are joined with nothing between them, so the folder has to bring its own
    // closing separator.
    const ExtractedText extracted = readFile(attachmentFolder + item.savedName);
    ContentTable::Entry entry;
    entry.savedName = item.savedName;
    entry.state = extracted.read ? ContentTable::Done : ContentTable::Unreadable;
    entry.reason = extracted.problem;
    entry.text = extracted.text;
    return entry;
}

} // namespace ItemText
