#pragma once

// The sender of a request to a server under test, named by the request itself: the suites and
// benchmarks of a route module look at the routes, not at the sessions. X-Test-User names the
// user ("admin" super administrator, "王老师" teacher, "小明" student; anyone else is nobody),
// and a request may change things when X-CSRF-Token is token(name). Header-only, for whatever
// links the server library.

#include "server/RequestAuth.h"

#include <QHttpServerRequest>
#include <QString>

class HeaderAuth final : public RequestAuth
{
public:
    static QString admin() { return QStringLiteral("admin"); }
    static QString teacher() { return QStringLiteral("王老师"); }
    static QString student() { return QStringLiteral("小明"); }
    static QString token(const QString& name) { return QStringLiteral("csrf-") + name; }

    std::optional<ServerUser> user(const QHttpServerRequest& request) const override
    {
        const QString name = QString::fromUtf8(request.value("X-Test-User"));
        const int level = name == admin() ? 1 : name == teacher() ? 2 : name == student() ? 3 : 0;
        if (level == 0) {
            return std::nullopt;
        }
        return ServerUser{name, level, QStringLiteral("session-") + name, token(name)};
    }
    bool mayChange(const QHttpServerRequest& request) const override
    {
        const std::optional<ServerUser> u = user(request);
        return u && request.value("X-CSRF-Token") == u->csrfToken.toUtf8();
    }
};
