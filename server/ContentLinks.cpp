#include "server/ContentLinks.h"

ContentLinks::ContentLinks(const ServerOptions& options) : m_origin(options.contentOrigin()) {}

QString ContentLinks::link(const QString&, const QString&) const
{
    return {};
}

std::optional<QString> ContentLinks::itemOf(const QString&) const
{
    return std::nullopt;
}
