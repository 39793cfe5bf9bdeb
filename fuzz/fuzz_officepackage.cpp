// An office package's table of contents as anyone may have made it: whatever bytes the file
// holds, reading its unpacked size never reads outside the file or fails, and a package is
// refused only for a size past both limits.

#include "FuzzSupport.h"
#include "courseware/viewers/OfficePackage.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString file = FuzzWorld() + QStringLiteral("/package.docx");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            FuzzFailure("cannot write the package", file);
        }
        f.write(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    const std::optional<qint64> unpacked = OfficePackage::unpackedSize(file);
    if (unpacked && *unpacked < 0) {
        FuzzFailure("a negative unpacked size", QString::number(*unpacked));
    }
    const bool refused = !OfficePackage::refusal(file).isEmpty();
    const bool past = unpacked && *unpacked > OfficePackage::kMostUnpacked &&
                      *unpacked > qint64(size) * OfficePackage::kMostRatio;
    if (refused != past) {
        FuzzFailure("refused against the limits",
                    QStringLiteral("%1 bytes unpack to %2").arg(size).arg(unpacked.value_or(-1)));
    }
    return 0;
}
