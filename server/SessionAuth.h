#pragma once

// Who sends a request, and whether it may change anything, from the session cookie kv_session.
// A change needs more than the cookie, which the browser sends along with any site's request
// to us: the session's own token in the X-CSRF-Token header (compared in constant time), which
// only our pages can read, and the request's Origin (or, without one, its Referer) must be our
// main origin itself. Every use of a session keeps it alive.

#include "server/OriginCheck.h"
#include "server/RequestAuth.h"

#include <QByteArray>
#include <QString>

class QHttpServerRequest;
class SessionStore;

class SessionAuth : public RequestAuth
{
public:
    static constexpr const char* kCookieName = "kv_session";

    SessionAuth(SessionStore& store, OriginCheck origins);

    std::optional<ServerUser> user(const QHttpServerRequest& request) const override;
    bool mayChange(const QHttpServerRequest& request) const override;

    // Whether the request comes from one of our own pages (for the login, which has no
    // session yet).
    bool fromOwnPage(const QHttpServerRequest& request) const;

    // The session id the request's cookies name; empty when none.
    static QString sessionIdOf(const QHttpServerRequest& request);
    // A header of the request, its name compared ignoring letter case; several of the same
    // name joined by ", ".
    static QByteArray header(const QHttpServerRequest& request, const QByteArray& name);
    // Whether two secrets are equal, in a time that does not depend on where they differ.
    static bool sameSecret(const QByteArray& a, const QByteArray& b);

private:
    SessionStore& m_store;
    OriginCheck m_origins;
};
