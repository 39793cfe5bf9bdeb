#pragma once

// The logged-in browsers of the server, kept in memory only: a restart logs everyone out.
// A session is named by a random 256-bit id (the cookie) and carries its own random token
// that every change must send back in a header, so that another site, which can make the
// browser send the cookie but cannot read the page, cannot change anything. A session ends
// at logout, when it has not been used for a while (idle), or at the latest sessionHours after
// the login (absolute). Ids and tokens are secrets: nothing here writes them anywhere.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <functional>
#include <optional>

class SessionStore
{
public:
    using Clock = std::function<QDateTime()>;

    struct Session
    {
        QString id;
        QString csrfToken;
        QString userName;
        int level = 0;
        QDateTime loginTime;
        QDateTime lastSeen; // the last request of the session; its end once it has ended
    };

    // A browser left alone longer than this is logged out even before sessionHours have
    // passed (a school computer left on in a classroom).
    static constexpr qint64 kIdleSeconds = 2 * 3600;

    // Sessions last at most sessionHours (at least one); clock gives the time (by default the
    // platform's clock, which tests move).
    explicit SessionStore(int sessionHours, Clock clock = {});

    // A new session for a user who has just logged in.
    Session open(const QString& userName, int level);
    // The session of id when it is still valid; its use keeps it alive. An ended session
    // stays refused and is left to takeExpired().
    std::optional<Session> use(const QString& id);
    // The session of id without counting it as used.
    std::optional<Session> find(const QString& id) const;
    // Ends the session (logout); it is returned, ended now, when there was one.
    std::optional<Session> close(const QString& id);
    // Ends every session of the user (name compared ignoring letter case), as when the user
    // is deleted, but for the session exceptId; returned ended now.
    QList<Session> closeUser(const QString& userName, const QString& exceptId = QString());
    // Takes out the sessions that have run out, each ended at its last request.
    QList<Session> takeExpired();
    // Takes out every session, each ended at its last request (the server is stopping).
    QList<Session> takeAll();

    // How long a new session may last, for the cookie's Max-Age.
    qint64 maxAgeSeconds() const { return m_maxAgeSeconds; }
    int size() const;

private:
    bool expired(const Session& s, const QDateTime& now) const;
    QDateTime now() const;

    const qint64 m_maxAgeSeconds;
    const qint64 m_idleSeconds;
    Clock m_clock;
    mutable QMutex m_mutex;
    QHash<QString, Session> m_sessions;
};
