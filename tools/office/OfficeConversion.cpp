/*
 * Converts one office document per call in a straight line of checks, load, save and close, where
 * the first step that fails ends the call with its own reason for the user.
 */
#include "tools/office/OfficeConversion.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <memory>

namespace OfficeConversion {

namespace {

QJsonObject failure(const QString& reason)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("reason"), reason}};
}

} // namespace

QJsonObject convert(lok::Office& office, const QJsonObject& request)
{
    static const QSet<QString> formats = {QStringLiteral("docx"), QStringLiteral("xlsx"),
                                          QStringLiteral("pptx"), QStringLiteral("pdf")};
    const QString path =
        QFileInfo(request.value(QStringLiteral("path")).toString()).absoluteFilePath();
    const QString to = request.value(QStringLiteral("to")).toString();
    const QString format = request.value(QStringLiteral("format")).toString();
    // A missing or non-string field reads as an empty string and is refused here, before
    // LibreOffice loads anything; the match is exact, so "PDF" is refused while "pdf" passes.
    if (!formats.contains(format) || to.isEmpty()) {
        return failure(QStringLiteral("不认识的转换格式:") + format);
    }
    // A path that does not exist ends here too, not as a damaged document below.
    if (!QFileInfo(path).isReadable()) {
        return failure(QStringLiteral("不能读取这个文件,请检查它的权限"));
    }
    // The same language as the viewers' documents: numbers and dates come out as they show.
    std::unique_ptr<lok::Document> document(
        office.documentLoad(QUrl::fromLocalFile(path).toEncoded().constData(), "Language=zh-CN"));
    if (!document) {
        return failure(QStringLiteral("LibreOffice打不开这个文件,它可能已损坏"));
    }
    const QString target = QFileInfo(to).absoluteFilePath();
    const bool saved = document->saveAs(QUrl::fromLocalFile(target).toEncoded().constData(),
                                        format.toUtf8().constData(), nullptr);
    document.reset();
    // A reported success counts only if the file is there. On failure whatever stands at the
    // target is removed, so no partial output is left; the earlier returns do not touch it.
    if (!saved || !QFileInfo(target).isFile()) {
        QFile::remove(target);
        return failure(QStringLiteral("LibreOffice不能把这个文件另存为") + format);
    }
    return {{QStringLiteral("ok"), true}};
}

} // namespace OfficeConversion
