#pragma once

// The links of the content origin, the second, cookie-less origin on a port of its own where
// the items' own pages and Flash movies run: a link names one item through a signed token
// that expires, so a page there reaches that item's files and nothing else.
//
// (A placeholder until the links are signed: it makes no link and accepts no token.)

#include "server/ServerOptions.h"

#include <QString>
#include <optional>

class ContentLinks
{
public:
    explicit ContentLinks(const ServerOptions& options);

    // An absolute URL on the content origin for file of the item itemId.
    QString link(const QString& itemId, const QString& file) const;
    // The item a token names, when the token is ours and has not expired.
    std::optional<QString> itemOf(const QString& token) const;

private:
    QString m_origin;
};
