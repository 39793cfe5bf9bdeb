#include "courseware/content/BinaryOfficeText.h"

#include "courseware/content/OfficeFileConversion.h"
#include "courseware/content/OfficeXmlText.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace BinaryOfficeText {

namespace {

// Each format and the zip-and-XML format it becomes.
const QHash<QString, QString> kTargets = {
    {QStringLiteral("doc"), QStringLiteral("docx")},
    {QStringLiteral("dot"), QStringLiteral("docx")},
    {QStringLiteral("rtf"), QStringLiteral("docx")},
    {QStringLiteral("wps"), QStringLiteral("docx")},
    {QStringLiteral("xls"), QStringLiteral("xlsx")},
    {QStringLiteral("et"), QStringLiteral("xlsx")},
    {QStringLiteral("ppt"), QStringLiteral("pptx")},
    {QStringLiteral("pps"), QStringLiteral("pptx")},
    {QStringLiteral("dps"), QStringLiteral("pptx")},
};

// A document that takes longer is not read: the next ones wait meanwhile.
constexpr int kLimitMs = 120000;

} // namespace

bool handles(const QString& suffix)
{
    return kTargets.contains(suffix);
}

ExtractedText read(const QString& path, const QString& suffix)
{
    ExtractedText result;
    const QString target = kTargets.value(suffix);
    QTemporaryDir output;
    if (!output.isValid()) {
        result.problem = QStringLiteral("无法建立临时文件夹,读不出这个文件的文字");
        return result;
    }
    // A copy of a plain name, so that neither the stored name nor its suffix confuses
    // LibreOffice (which names a headless conversion's output after its input).
    const QString input = output.filePath(QStringLiteral("document.") + suffix);
    if (!QFile::copy(path, input)) {
        result.problem = QStringLiteral("无法读取文件");
        return result;
    }
    const QString converted = output.filePath(QStringLiteral("document.") + target);
    const QString problem = OfficeFileConversion::convert(input, converted, target, kLimitMs);
    if (!problem.isEmpty()) {
        result.problem = problem;
        return result;
    }
    return OfficeXmlText::read(converted, target);
}

void stopRunning()
{
    OfficeFileConversion::stopRunning();
}

} // namespace BinaryOfficeText
