#include "server/OfficePdf.h"

#include "courseware/content/OfficeFileConversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QTemporaryDir>

namespace {

// A document that takes longer is given up: a teacher waiting for its first page would have
// given up long before.
constexpr int kLimitMs = 120000;

const QString kPdfName = QStringLiteral("document.pdf");

} // namespace

OfficePdf::OfficePdf(const QString& workFolder) : m_workFolder(workFolder) {}

bool OfficePdf::handles(const QString& path)
{
    static const QSet<QString> suffixes = {
        QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("dot"),
        QStringLiteral("xls"),  QStringLiteral("xlsx"), QStringLiteral("ppt"),
        QStringLiteral("pptx"), QStringLiteral("pps"),  QStringLiteral("ppsx"),
        QStringLiteral("odt"),  QStringLiteral("odp"),  QStringLiteral("ods"),
        QStringLiteral("rtf"),  QStringLiteral("wps"),  QStringLiteral("et"),
        QStringLiteral("dps"),
    };
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

Result<QString> OfficePdf::pdfOf(const QString& path, const QString& folder)
{
    const QString pdf = QDir(folder).filePath(kPdfName);
    if (QFileInfo::exists(pdf)) {
        return pdf;
    }
    std::shared_ptr<Conversion> conversion;
    {
        const QMutexLocker lock(&m_lock);
        std::shared_ptr<Conversion>& slot = m_conversions[folder];
        if (!slot) {
            slot = std::make_shared<Conversion>();
        }
        conversion = slot;
    }
    const QMutexLocker converting(&conversion->lock);
    // The one that converted before this one got the lock.
    if (QFileInfo::exists(pdf)) {
        return pdf;
    }
    if (!conversion->failure.isEmpty()) {
        return Fail(conversion->failure);
    }
    const auto failed = [&](const QString& why) -> Result<QString> {
        conversion->failure = why;
        return Fail(why);
    };
    const QString noRoom =
        QStringLiteral("服务器不能在它的状态文件夹里建立文件夹,无法转换这个文件");
    if (!QDir().mkpath(folder) || !QDir().mkpath(m_workFolder)) {
        return Fail(noRoom);
    }
    QTemporaryDir work(QDir(m_workFolder).filePath(QStringLiteral("XXXXXX")));
    if (!work.isValid()) {
        return Fail(noRoom);
    }
    // A copy of a plain name: neither the stored name nor its suffix confuses LibreOffice,
    // which names a headless conversion's output after its input.
    const QString input =
        work.filePath(QStringLiteral("document.") + QFileInfo(path).suffix().toLower());
    if (!QFile::copy(path, input)) {
        return Fail(QStringLiteral("服务器读不到这个积件的文件"));
    }
    const QString output = work.filePath(kPdfName);
    const QString problem =
        OfficeFileConversion::convert(input, output, QStringLiteral("pdf"), kLimitMs);
    if (!problem.isEmpty()) {
        return failed(problem);
    }
    // Put in place whole: a reader never sees half a PDF.
    if (!QFile::rename(output, pdf)) {
        return Fail(QStringLiteral("服务器不能在它的状态文件夹里保存转换好的 PDF"));
    }
    const QMutexLocker lock(&m_lock);
    m_conversions.remove(folder);
    return pdf;
}
