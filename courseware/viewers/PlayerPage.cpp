/*
 * Keeps a player page in the cache folder, rewriting it only when its bytes differ from those
 * wanted, and returns its file address with the media file's address in the query.
 */
#include "courseware/viewers/PlayerPage.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

Result<QUrl> PlayerPageAddress(const QString& name, const QByteArray& page, const QString& key,
                               const QString& file)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty()) {
        folder = QDir::temp().filePath(QStringLiteral("kelvastra-cache"));
    }
    const QString pagePath = QDir(folder).filePath(name);
    QFile existing(pagePath);
    if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != page) {
        existing.close();
        // The new contents replace the old page only at commit(), so a failed write leaves no
        // half-written page.
        QSaveFile out(pagePath);
        if (!QDir().mkpath(folder) || !out.open(QIODevice::WriteOnly) || out.write(page) < 0 ||
            !out.commit()) {
            return Fail(QStringLiteral("无法写入播放页面:") + out.errorString());
        }
    }
    // Every character but the unreserved ones encoded: a name with "+", "&" or "#" reaches
    // the page as it is.
    QUrl address = QUrl::fromLocalFile(pagePath);
    // Encoded twice on purpose: "#" in a file name becomes "%23" in the file address and "%2523"
    // in the query, so decoding the query once gives back a valid address.
    const QByteArray fileAddress =
        QUrl::toPercentEncoding(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
    address.setQuery(key + u'=' + QString::fromLatin1(fileAddress));
    return address;
}
