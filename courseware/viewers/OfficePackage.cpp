/*
 * Adds up the unpacked sizes listed in a zip's table of contents and refuses the file only when
 * the sum exceeds both the fixed limit and the ratio to the file's own size.
 */
#include "courseware/viewers/OfficePackage.h"

#include "core/ZipDirectory.h"

#include <QFile>

namespace OfficePackage {

std::optional<qint64> unpackedSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const std::optional<QList<ZipDirectory::Member>> members = ZipDirectory::read(file);
    if (!members) {
        return std::nullopt;
    }
    qint64 total = 0;
    for (const ZipDirectory::Member& m : *members) {
        total = qint64(qMin<quint64>(quint64(total) + m.size, quint64(1) << 62));
    }
    return total;
}

QString refusal(const QString& path)
{
    const std::optional<qint64> unpacked = unpackedSize(path);
    const qint64 size = QFile(path).size();
    // 300 MB out of a 10 MB file passes, being under 400 MB; out of a 5 MB file it is over 200 MB
    // and refused.
    if (!unpacked || *unpacked <= kMostUnpacked || *unpacked <= size * kMostRatio) {
        return {};
    }
    return QStringLiteral("文件解压后有%1 MB,远超正常文档,可能是恶意构造的文件,已拒绝打开")
        .arg(*unpacked / (1024 * 1024));
}

} // namespace OfficePackage
