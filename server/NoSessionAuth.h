#pragma once

// The sender of every request as long as no session keeping is installed: nobody, allowed to
// change nothing. A server without logins serves its pages and refuses everything else.

#include "server/RequestAuth.h"

class NoSessionAuth final : public RequestAuth
{
public:
    std::optional<ServerUser> user(const QHttpServerRequest& request) const override;
    bool mayChange(const QHttpServerRequest& request) const override;
};
