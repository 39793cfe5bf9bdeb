#pragma once

// What a route asks about the sender of a request: the logged-in user, if any, and whether the
// request may change anything (a valid session, the session's CSRF token in X-CSRF-Token and
// the request coming from the main origin itself). The sessions implement it; the routes only
// ask.

#include "server/ServerUser.h"

#include <optional>

class QHttpServerRequest;

class RequestAuth
{
public:
    virtual ~RequestAuth() = default;
    virtual std::optional<ServerUser> user(const QHttpServerRequest& request) const = 0;
    virtual bool mayChange(const QHttpServerRequest& request) const = 0;
};
