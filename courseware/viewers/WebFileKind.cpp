#include "courseware/viewers/WebFileKind.h"

#include "courseware/viewers/OfficePackage.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

namespace {

// Office formats kept in a zip container.
const QSet<QString> kZipOffice = {QStringLiteral("docx"), QStringLiteral("xlsx"),
                                  QStringLiteral("pptx"), QStringLiteral("odt"),
                                  QStringLiteral("odp"),  QStringLiteral("ods")};
// The older binary formats: an OLE compound file, or text that the office programs accept
// under these names too (RTF or HTML saved as .doc, tab-separated text as .xls).
const QSet<QString> kBinaryOffice = {QStringLiteral("doc"), QStringLiteral("xls"),
                                     QStringLiteral("ppt")};
const QSet<QString> kPictures = {
    QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
    QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("ico")};

const QByteArray kOleMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
const QString kDamaged = QStringLiteral("文件已损坏或不是它的扩展名所说的格式");

// Empty when the file fits its kind, else why not.
QString damageOf(const QString& path, WebFileKind kind)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("文件不能读取:") + file.errorString();
    }
    if (file.size() == 0) {
        return QStringLiteral("文件是空的");
    }
    const QByteArray head = file.read(4096);
    const QString ext = QFileInfo(path).suffix().toLower();
    switch (kind) {
    case WebFileKind::Office:
        if (kZipOffice.contains(ext)) {
            return head.startsWith("PK\x03\x04") ? OfficePackage::refusal(path) : kDamaged;
        }
        if (ext == u"rtf") {
            return head.startsWith("{\\rtf") ? QString() : kDamaged;
        }
        // Text has no zero bytes; anything else LibreOffice would show as a page of noise.
        return head.startsWith(kOleMagic) || !head.contains('\0') ? QString() : kDamaged;
    case WebFileKind::Pdf:
        // The body is read when the document is opened for showing.
        return head.contains("%PDF-") ? QString() : kDamaged;
    case WebFileKind::Picture: {
        QImageReader reader(path);
        const bool known = QImageReader::supportedImageFormats().contains(ext.toLatin1());
        return !known || reader.canRead() ? QString() : kDamaged;
    }
    case WebFileKind::Flash:
        // Plain, zlib- or LZMA-compressed movies.
        return head.startsWith("FWS") || head.startsWith("CWS") || head.startsWith("ZWS")
                   ? QString()
                   : kDamaged;
    case WebFileKind::Page:
        break;
    }
    return {};
}

} // namespace

WebFileKind KindOfFile(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (kZipOffice.contains(ext) || kBinaryOffice.contains(ext) || ext == u"rtf") {
        return WebFileKind::Office;
    }
    if (ext == u"pdf") {
        return WebFileKind::Pdf;
    }
    if (ext == u"swf") {
        return WebFileKind::Flash;
    }
    if (kPictures.contains(ext)) {
        return WebFileKind::Picture;
    }
    return WebFileKind::Page;
}

Result<> CheckFileOfKind(const QString& path, WebFileKind kind)
{
    if (const QString damage = damageOf(path, kind); !damage.isEmpty()) {
        return Fail(damage);
    }
    return Ok();
}
