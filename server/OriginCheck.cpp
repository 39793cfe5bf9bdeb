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
    p.port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return p;
}

OriginCheck::Place OriginCheck::expected(const QByteArray& host) const
{
    if (!m_public.scheme.isEmpty()) {
        return m_public;
    }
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
    const Place own = expected(host);
    if (own.scheme.isEmpty()) {
        return false;
    }
    const QByteArray named = origin.trimmed();
    if (!named.isEmpty()) {
        // An origin is scheme://host[:port] and nothing else; "null" is no place at all.
        const QUrl url(QString::fromLatin1(named), QUrl::StrictMode);
        if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment()) {
            return false;
        }
        return placeOf(url) == own;
    }
    const QByteArray page = referer.trimmed();
    if (page.isEmpty()) {
        return false;
    }
    return placeOf(QUrl(QString::fromLatin1(page), QUrl::StrictMode)) == own;
}
