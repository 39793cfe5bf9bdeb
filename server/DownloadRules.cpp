#include "server/DownloadRules.h"

#include <QFileInfo>
#include <QSet>
#include <QUrl>

bool IsProgramName(const QString& fileName)
{
    static const QSet<QString> programs = {
        QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"), QStringLiteral("cmd"),
        QStringLiteral("msi"), QStringLiteral("scr"), QStringLiteral("ps1"), QStringLiteral("vbs"),
        QStringLiteral("js"),  QStringLiteral("jar"), QStringLiteral("sh"),  QStringLiteral("pif"),
        QStringLiteral("wsf"), QStringLiteral("hta"), QStringLiteral("cpl"), QStringLiteral("lnk"),
        QStringLiteral("reg"),
    };
    // The last extension decides, as it does for the system that opens the file: Windows
    // ignores trailing dots and blanks, so "a.exe." and "a.exe " run as well.
    QString name = fileName;
    while (name.endsWith(u'.') || name.endsWith(u' ')) {
        name.chop(1);
    }
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && programs.contains(name.mid(dot + 1).toLower());
}

QByteArray AttachmentDisposition(const QString& fileName)
{
    // The stand-in keeps what is printable ASCII and no quotation mark or backslash, which
    // would end or escape the quoted name; the rest becomes "_", the extension staying.
    QByteArray plain;
    for (const QChar c : fileName) {
        const char16_t u = c.unicode();
        plain += u >= 0x20 && u < 0x7f && u != u'"' && u != u'\\' ? char(u) : '_';
    }
    if (plain.isEmpty()) {
        plain = "download";
    }
    // RFC 5987: everything but its attr-chars percent-encoded.
    const QByteArray encoded = QUrl::toPercentEncoding(fileName, "!#$&+^`|");
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}
