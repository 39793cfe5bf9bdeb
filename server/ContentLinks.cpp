/*
 * Builds and checks the signed links of the content origin. The constructors fix the key and the
 * origin, and the other methods only read them. link wraps a token into the path; token joins the
 * encoded id, the end in seconds and their signature with dots; itemOf splits such a text again
 * and recomputes the signature under the same key before it gives the id back.
 */
#include "server/ContentLinks.h"

#include "core/PrivateFiles.h"
#include "server/ServerOptions.h"

#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace {

constexpr int kKeyBytes = 32;

// This alphabet has no dot, slash or equals sign once the padding is left off, so a token stays
// one path segment and splits cleanly at its dots.
const auto kBase64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray randomKey()
{
    QByteArray key(kKeyBytes, '\0');
    // qFatal ends the process, so a buffer the generator did not fill is never returned as a key.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyBytes) != 1) {
        qFatal("kelvastra-server: 系统不能给出随机数,无法签署内容链接");
    }
    return key;
}

// The key kept in the state folder, made there when missing.
QByteArray storedKey(const QString& stateFolder)
{
    // An empty path would make QDir mean the working directory, and the key file would land there.
    if (stateFolder.isEmpty()) {
        return randomKey();
    }
    const QString path = QDir(stateFolder).filePath(QStringLiteral("content-link.key"));
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        // One byte more than a key is asked for, so that a file that is too long fails the size
        // test (33 is not 32) just as a short one does.
        const QByteArray key = existing.read(kKeyBytes + 1);
        if (key.size() == kKeyBytes) {
            return key;
        }
    }
    const QByteArray key = randomKey();
    // Written whole under another name, readable by the server's user alone from the start,
    // then put in place: a server stopped half way leaves no short key behind.
    QDir().mkpath(stateFolder);
    const QString written = path + QStringLiteral(".new");
    // NewOnly refuses to open a file that exists, so a leftover from an interrupted run has to go
    // first.
    QFile::remove(written);
    QFile file(written);
    const bool saved = file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                       MakePrivateFile(written) && file.write(key) == key.size() && file.flush();
    file.close();
    // QFile::rename does not overwrite, hence the removal of the old file before it.
    if (!saved || (QFile::exists(path) && !QFile::remove(path)) || !QFile::rename(written, path)) {
        QFile::remove(written);
        qWarning("kelvastra-server: 无法在状态文件夹里保存内容链接的密钥,重启后以前的链接失效");
    }
    return key;
}

} // namespace

ContentLinks::ContentLinks(const ServerOptions& options)
    : m_key(storedKey(options.stateFolder)),
      m_scheme(options.insecureHttp ? QStringLiteral("http") : QStringLiteral("https")),
      m_host(options.hostName), m_port(options.contentPort)
{
}

ContentLinks::ContentLinks(const QByteArray& key, const QString& origin) : m_key(key)
{
    const QUrl url(origin);
    m_scheme = url.scheme();
    m_host = url.host();
    // An origin without a port gives -1, which setPort in link takes as no port.
    m_port = url.port();
}

QString ContentLinks::link(const QString& itemId, const QString& file) const
{
    return link(itemId, file, m_host);
}

QString ContentLinks::link(const QString& itemId, const QString& file, const QString& host) const
{
    QUrl url;
    url.setScheme(m_scheme);
    url.setHost(host.isEmpty() ? m_host : host);
    url.setPort(m_port);
    const QDateTime end = QDateTime::currentDateTimeUtc().addSecs(kValidSeconds);
    url.setPath(QStringLiteral("/c/") + token(itemId, end) + u'/' +
                QString::fromLatin1(QUrl::toPercentEncoding(file)));
    return url.toString(QUrl::FullyEncoded);
}

QString ContentLinks::token(const QString& itemId, const QDateTime& end) const
{
    const QByteArray id = itemId.toUtf8().toBase64(kBase64);
    const QByteArray ends = QByteArray::number(end.toSecsSinceEpoch());
    // Id "ab" with the end 5000 gives "YWI.5000." and then 43 characters for the 32 signature
    // bytes.
    return QString::fromLatin1(id + '.' + ends + '.' + signature(id, ends).toBase64(kBase64));
}

std::optional<QString> ContentLinks::itemOf(const QString& token) const
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(parts[2], kBase64 | QByteArray::AbortOnBase64DecodingErrors);
    // Signed again exactly as received, before either part is interpreted.
    const QByteArray expected = signature(parts[0], parts[1]);
    // CRYPTO_memcmp takes equally long wherever the bytes differ. It reads expected.size() bytes
    // of both, so the sizes must be compared first.
    if (!decoded || decoded.decoded.size() != expected.size() ||
        CRYPTO_memcmp(decoded.decoded.constData(), expected.constData(), expected.size()) != 0) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 end = parts[1].toLongLong(&ok);
    if (!ok || end <= QDateTime::currentSecsSinceEpoch()) {
        return std::nullopt;
    }
    const auto id =
        QByteArray::fromBase64Encoding(parts[0], kBase64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!id) {
        return std::nullopt;
    }
    return QString::fromUtf8(id.decoded);
}

QByteArray ContentLinks::signature(const QByteArray& id, const QByteArray& end) const
{
    // The id's encoded form and the end, with a separator neither holds: no other pair gives
    // the same text.
    return QMessageAuthenticationCode::hash(id + '.' + end, m_key, QCryptographicHash::Sha256);
}
