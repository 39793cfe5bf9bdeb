/*
 * Builds the header values that accompany answers, and the origin text that can go into one of
 * them. mainOrigin() starts from common() and adds the framing ban and the content policy, which
 * appPolicy() puts together from the origins that may be framed. No state is kept between calls.
 */
#include "server/SecurityHeaders.h"

#include <cctype>

namespace SecurityHeaders {

HeaderPairs common(bool tls)
{
    HeaderPairs h{{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}};
    // Browsers ignore this header over plain HTTP, so it is added under TLS only.
    if (tls) {
        h.emplaceBack("Strict-Transport-Security", "max-age=31536000");
    }
    return h;
}

HeaderPairs mainOrigin(bool tls, const QByteArrayList& contentOrigins)
{
    HeaderPairs h = common(tls);
    h.emplaceBack("X-Frame-Options", "DENY");
    h.emplaceBack("Content-Security-Policy", appPolicy(contentOrigins));
    return h;
}

HeaderPairs mainOrigin(bool tls, const QString& contentOrigin)
{
    return mainOrigin(tls, QByteArrayList{contentOrigin.toUtf8()});
}

QByteArray filePolicy()
{
    return QByteArrayLiteral("default-src 'none'; sandbox; frame-ancestors 'self'");
}

QByteArray appPolicy(const QByteArrayList& contentOrigins)
{
    // Blank and repeated origins are dropped; with none left, the empty frame-src list allows no
    // frame.
    QByteArrayList frames;
    for (const QByteArray& origin : contentOrigins) {
        if (!origin.isEmpty() && !frames.contains(origin)) {
            frames.append(origin);
        }
    }
    return QByteArrayLiteral("default-src 'self'; script-src 'self'; style-src 'self'; "
                             "img-src 'self' blob:; media-src 'self' blob:; connect-src 'self'; "
                             "frame-src ") +
           frames.join(' ') +
           QByteArrayLiteral("; object-src 'none'; base-uri 'none'; form-action 'self'; "
                             "frame-ancestors 'none'");
}

QByteArray SameHostOrigin(bool tls, const QByteArray& hostHeader, quint16 port)
{
    const QByteArray host = hostHeader.trimmed();
    QByteArray name;
    if (host.startsWith('[')) {
        const qsizetype end = host.indexOf(']');
        name = end > 1 ? host.left(end + 1) : QByteArray();
        for (const char c : name.mid(1, name.size() - 2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
                return {};
            }
        }
    } else {
        name = host.left(host.indexOf(':') < 0 ? host.size() : host.indexOf(':')).toLower();
        for (const char c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') {
                return {};
            }
        }
    }
    if (name.isEmpty()) {
        return {};
    }
    return (tls ? "https://" : "http://") + name + ':' + QByteArray::number(port);
}

} // namespace SecurityHeaders
