/*
 * Works out who sends a request and whether it may change anything, from its headers alone. user()
 * takes the id from the cookie and has the SessionStore look it up, which also counts as a use of
 * the session. mayChange() starts from user(), then wants the token header and the origin to fit
 * as well. No result is kept between calls, so asking both looks the session up twice.
 */
#include "server/SessionAuth.h"

#include "server/SessionStore.h"

#include <QHttpServerRequest>
#include <openssl/crypto.h>

SessionAuth::SessionAuth(SessionStore& store, OriginCheck origins)
    : m_store(store), m_origins(std::move(origins))
{
}

QByteArray SessionAuth::header(const QHttpServerRequest& request, const QByteArray& name)
{
    QByteArray joined;
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            if (!joined.isEmpty()) {
                joined += ", ";
            }
            joined += value;
        }
    }
    return joined;
}

QString SessionAuth::sessionIdOf(const QHttpServerRequest& request)
{
    for (const auto& [key, value] : request.headers()) {
        if (key.compare("cookie", Qt::CaseInsensitive) != 0) {
            continue;
        }
        // "a=1; kv_session=xyz" splits into "a=1" and " kv_session=xyz", hence the trimming. The
        // first cookie of the name decides, even with an empty value, which user() then takes as
        // no session.
        for (const QByteArray& part : value.split(';')) {
            const QByteArray pair = part.trimmed();
            const qsizetype eq = pair.indexOf('=');
            if (eq > 0 && pair.left(eq).trimmed() == kCookieName) {
                return QString::fromLatin1(pair.mid(eq + 1).trimmed());
            }
        }
    }
    return {};
}

bool SessionAuth::sameSecret(const QByteArray& a, const QByteArray& b)
{
    // The tokens all have one length, so telling a wrong length apart gives nothing away.
    return a.size() == b.size() && !a.isEmpty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<ServerUser> SessionAuth::user(const QHttpServerRequest& request) const
{
    const QString id = sessionIdOf(request);
    if (id.isEmpty()) {
        return std::nullopt;
    }
    const auto session = m_store.use(id);
    if (!session) {
        return std::nullopt;
    }
    return ServerUser{session->userName, session->level, session->id, session->csrfToken};
}

bool SessionAuth::fromOwnPage(const QHttpServerRequest& request) const
{
    return m_origins.allows(header(request, "origin"), header(request, "referer"),
                            header(request, "host"));
}

bool SessionAuth::mayChange(const QHttpServerRequest& request) const
{
    const auto who = user(request);
    // The test of who comes first because the token is read through it.
    return who && sameSecret(header(request, "x-csrf-token"), who->csrfToken.toLatin1()) &&
           fromOwnPage(request);
}
