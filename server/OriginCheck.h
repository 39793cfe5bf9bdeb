#pragma once

// Whether a request comes from the server's own pages. A browser names the page that makes a
// request in its Origin header (or, for some requests without one, in Referer); a change is
// taken only from the main origin itself: the same scheme, host and port as the address the
// browser reached the server under (its Host header), or as the address the server is known
// by (its host name and port, which a forwarding server in front of it may keep). "null" (a
// sandboxed page, a file, a redirect across sites) and every other site are refused, and so is a
// request that names no page.

#include <QByteArray>
#include <QString>
#include <QUrl>

class OriginCheck
{
public:
    // secure: the server speaks https. publicAddress: the origin the server is known by
    // ("https://name:port"), taken as well as the one of the request's Host header.
    explicit OriginCheck(bool secure, const QString& publicAddress = QString());

    bool allows(const QByteArray& origin, const QByteArray& referer, const QByteArray& host) const;

private:
    struct Place
    {
        QString scheme;
        QString host;
        int port = -1;
        bool operator==(const Place&) const = default;
    };
    // The scheme, host and port of an absolute http(s) URL; an empty scheme when it is none.
    static Place placeOf(const QUrl& url);
    Place ofHost(const QByteArray& host) const;

    bool m_secure;
    Place m_public;
};
