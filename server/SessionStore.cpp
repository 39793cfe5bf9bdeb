/*
 * Keeps the sessions in one hash by id, guarded by m_mutex, and hands out copies, so no caller
 * holds a reference into the hash. open() adds a session and use() moves its lastSeen on. Running
 * out removes nothing by itself: expired() is worked out at each look, and the entry stays until
 * close(), closeUser(), takeExpired() or takeAll() takes it out.
 */
#include "server/SessionStore.h"

#include "core/Seams.h"

#include <QMutexLocker>
#include <QRandomGenerator>

namespace {

// 32 bytes from the system's secure source, as URL-safe base64 (43 characters).
QString randomToken()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words), sizeof words)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// The idle limit is computed from m_maxAgeSeconds, so that member must stay declared first. 12
// hours give 43200 and 7200 seconds; 0 hours count as 1, and both limits are then 3600.
SessionStore::SessionStore(int sessionHours, Clock clock)
    : m_maxAgeSeconds(qint64(qMax(1, sessionHours)) * 3600),
      m_idleSeconds(qMin(kIdleSeconds, m_maxAgeSeconds)), m_clock(std::move(clock))
{
}

QDateTime SessionStore::now() const
{
    return m_clock ? m_clock() : Platform::instance().now();
}

bool SessionStore::expired(const Session& s, const QDateTime& now) const
{
    // Either limit is enough, and reaching it exactly counts: with an idle limit of 7200, a
    // session last seen 7199 seconds ago is valid, at 7200 it is not.
    return s.loginTime.secsTo(now) >= m_maxAgeSeconds || s.lastSeen.secsTo(now) >= m_idleSeconds;
}

SessionStore::Session SessionStore::open(const QString& userName, int level)
{
    Session s;
    s.csrfToken = randomToken();
    s.userName = userName;
    s.level = level;
    s.loginTime = now();
    s.lastSeen = s.loginTime;
    QMutexLocker lock(&m_mutex);
    // The test for a taken id and the insert share one lock, so no other thread can take the id in
    // between.
    do {
        s.id = randomToken();
    } while (m_sessions.contains(s.id));
    m_sessions.insert(s.id, s);
    return s;
}

std::optional<SessionStore::Session> SessionStore::use(const QString& id)
{
    const QDateTime at = now();
    QMutexLocker lock(&m_mutex);
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end() || expired(*it, at)) {
        return std::nullopt;
    }
    it->lastSeen = at;
    return *it;
}

std::optional<SessionStore::Session> SessionStore::find(const QString& id) const
{
    const QDateTime at = now();
    QMutexLocker lock(&m_mutex);
    const auto it = m_sessions.constFind(id);
    if (it == m_sessions.cend() || expired(*it, at)) {
        return std::nullopt;
    }
    return *it;
}

std::optional<SessionStore::Session> SessionStore::close(const QString& id)
{
    const QDateTime at = now();
    QMutexLocker lock(&m_mutex);
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end()) {
        return std::nullopt;
    }
    Session s = *it;
    m_sessions.erase(it);
    // A session that ran out before its logout ended when it ran out, at its last request.
    if (!expired(s, at)) {
        s.lastSeen = at;
    }
    return s;
}

QList<SessionStore::Session> SessionStore::closeUser(const QString& userName,
                                                     const QString& exceptId)
{
    const QDateTime at = now();
    QList<Session> closed;
    QMutexLocker lock(&m_mutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        // Ids are never empty, so the default exceptId spares no session.
        if (it->userName.compare(userName, Qt::CaseInsensitive) == 0 && it->id != exceptId) {
            Session s = *it;
            if (!expired(s, at)) {
                s.lastSeen = at;
            }
            closed.append(s);
            // erase() gives the next entry; stepping the erased iterator on instead would be
            // invalid.
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
    return closed;
}

QList<SessionStore::Session> SessionStore::takeExpired()
{
    const QDateTime at = now();
    QList<Session> ended;
    QMutexLocker lock(&m_mutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (expired(*it, at)) {
            ended.append(*it);
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

QList<SessionStore::Session> SessionStore::takeAll()
{
    QMutexLocker lock(&m_mutex);
    QList<Session> all = m_sessions.values();
    m_sessions.clear();
    return all;
}

int SessionStore::size() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_sessions.size());
}
