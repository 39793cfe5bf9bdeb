/*
 * Joins the text of a PDF's pages into one string, or turns a failed load into a reason in
 * Chinese.
 */
#include "courseware/content/PdfText.h"

#include <QPdfDocument>
#include <QPdfSelection>

namespace PdfText {

ExtractedText read(const QString& path)
{
    ExtractedText result;
    QPdfDocument document;
    const QPdfDocument::Error error = document.load(path);
    if (error != QPdfDocument::Error::None) {
        switch (error) {
        case QPdfDocument::Error::FileNotFound:
            result.problem = QStringLiteral("文件不存在");
            break;
        case QPdfDocument::Error::IncorrectPassword:
            result.problem = QStringLiteral("文件有密码保护");
            break;
        case QPdfDocument::Error::UnsupportedSecurityScheme:
            result.problem = QStringLiteral("文件的加密方式不受支持");
            break;
        default:
            result.problem = QStringLiteral("文件已损坏,或不是 PDF 文件");
            break;
        }
        return result;
    }
    QString text;
    // A page without text still adds its line end: three pages, the second a bare scan, give the
    // first text, an empty line and the third text.
    for (int page = 0; page < document.pageCount(); ++page) {
        text += document.getAllText(page).text();
        text += u'\n';
    }
    result.read = true;
    result.text = text;
    return result;
}

} // namespace PdfText
