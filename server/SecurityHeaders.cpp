#include "server/SecurityHeaders.h"

namespace SecurityHeaders {

HeaderPairs common(bool tls)
{
    HeaderPairs h{{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}};
    if (tls) {
        h.emplaceBack("Strict-Transport-Security", "max-age=31536000");
    }
    return h;
}

HeaderPairs mainOrigin(bool tls, const QString& contentOrigin)
{
    HeaderPairs h = common(tls);
    h.emplaceBack("X-Frame-Options", "DENY");
    h.emplaceBack("Content-Security-Policy", appPolicy(contentOrigin));
    return h;
}

QByteArray filePolicy()
{
    return QByteArrayLiteral("default-src 'none'; sandbox; frame-ancestors 'self'");
}

QByteArray appPolicy(const QString& contentOrigin)
{
    return QByteArrayLiteral("default-src 'self'; script-src 'self'; style-src 'self'; "
                             "img-src 'self' blob:; media-src 'self' blob:; connect-src 'self'; "
                             "frame-src ") +
           contentOrigin.toUtf8() +
           QByteArrayLiteral("; object-src 'none'; base-uri 'none'; form-action 'self'; "
                             "frame-ancestors 'none'");
}

} // namespace SecurityHeaders
