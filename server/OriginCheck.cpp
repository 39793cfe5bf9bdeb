/*
 * Tells whether a request names the server's own origin as its source. Each address is cut down to
 * a scheme, host and port, and the one the browser named is compared with the one from the Host
 * header and with the configured public one. Text that gives no http or https origin becomes an
 * empty place, which allows() refuses before it compares.
 */
#include "server/OriginCheck.h"

OriginCheck::OriginCheck(bool secure, const QString& publicAddress) : m_secure(secure)
{
    if (!publicAddress.isEmpty()) {
        m_public = placeOf(QUrl(publicAddress));
    }
}

OriginCheck::Place OriginCheck::placeOf(const QUrl& url)
{
    Place p;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        !url.userInfo().isEmpty()) {
        return p;
    }
    p.scheme = scheme;
    p.host = url.host().toLower();
    // The scheme's usual port is filled in, so an https address without a port equals the same one
    // with :443.
    p.port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return p;
}

OriginCheck::Place OriginCheck::ofHost(const QByteArray& host) const
{
    const QString scheme = m_secure ? QStringLiteral("https") : QStringLiteral("http");
    const QByteArray trimmed = host.trimmed();
    // A Host header is a bare authority: anything of a path, query or user part is refused.
    if (trimmed.isEmpty() || trimmed.contains('/') || trimmed.contains('?') ||
        trimmed.contains('#') || trimmed.contains('@') || trimmed.contains('\\')) {
        return {};
    }
    return placeOf(
        QUrl(scheme + QStringLiteral("://") + QString::fromLatin1(trimmed) + QStringLiteral("/")));
}

bool OriginCheck::allows(const QByteArray& origin, const QByteArray& referer,
                         const QByteArray& host) const
{
    const Place own = ofHost(host);
    Place named;
    if (!origin.trimmed().isEmpty()) {
        // An origin is scheme://host[:port] and nothing else; "null" is no place at all.
        const QUrl url(QString::fromLatin1(origin.trimmed()), QUrl::StrictMode);
        if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment()) {
            return false;
        }
        named = placeOf(url);
    } else if (!referer.trimmed().isEmpty()) {
        named = placeOf(QUrl(QString::fromLatin1(referer.trimmed()), QUrl::StrictMode));
    }
    // Must come before the comparison: without a public address m_public is empty as well, and two
    // empty places are equal.
    if (named.scheme.isEmpty()) {
        return false;
    }
    return named == own || named == m_public;
}
