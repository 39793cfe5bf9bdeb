/*
 * Keeps one entry per address key, holding recent failures, running logins and the end of a
 * refusal. A login passes begin() first, and only if that returns true does one of fail(),
 * succeed() or abandon() follow to give its running place back. Old failures are dropped when an
 * entry is next touched or when a full table needs room, not by a timer. One mutex guards the
 * table.
 */
#include "server/LoginThrottle.h"

#include "core/Seams.h"

#include <QHostAddress>
#include <QMutexLocker>

// A capacity of zero or less becomes 1.
LoginThrottle::LoginThrottle(Clock clock, int capacity)
    : m_clock(std::move(clock)), m_capacity(qMax(1, capacity))
{
}

QDateTime LoginThrottle::now() const
{
    return m_clock ? m_clock() : Platform::instance().now();
}

QString LoginThrottle::addressKey(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4); // also for ::ffff:a.b.c.d
    if (isV4) {
        return QHostAddress(v4).toString();
    }
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i) {
        bytes[i] = 0;
    }
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

// Changes the entry, so the caller must hold m_mutex. A failure exactly 900 seconds old is already
// out of the window.
void LoginThrottle::forgetOld(Entry& e, const QDateTime& at) const
{
    while (!e.failures.isEmpty() && e.failures.first().secsTo(at) >= kWindowSeconds) {
        e.failures.removeFirst();
    }
    if (e.refusedUntil.isValid() && e.refusedUntil <= at) {
        e.refusedUntil = QDateTime();
        e.failures.clear(); // the wait is over: ten new tries
    }
}

bool LoginThrottle::idle(const Entry& e) const
{
    return e.running == 0 && e.failures.isEmpty() && !e.refusedUntil.isValid();
}

void LoginThrottle::makeRoom(const QDateTime& at)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        forgetOld(*it, at);
        it = idle(*it) ? m_entries.erase(it) : std::next(it);
    }
    if (m_entries.size() < m_capacity) {
        return;
    }
    auto quietest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // An entry with a login running is passed over, since erasing it would lose the count that
        // its end has to lower.
        if (it->running == 0 &&
            (quietest == m_entries.end() || it->lastActivity < quietest->lastActivity)) {
            quietest = it;
        }
    }
    if (quietest != m_entries.end()) {
        m_entries.erase(quietest);
    }
}

bool LoginThrottle::begin(const QHostAddress& address)
{
    const QString key = addressKey(address);
    const QDateTime at = now();
    QMutexLocker lock(&m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        if (m_entries.size() >= m_capacity) {
            makeRoom(at);
        }
        it = m_entries.insert(key, Entry());
    }
    Entry& e = *it;
    forgetOld(e, at);
    // Refused tries are activity too, so an address that keeps trying is not taken for a quiet one
    // when room is needed.
    e.lastActivity = at;
    // With 7 failures and 3 logins running the sum is 10, so an eleventh try is turned away before
    // any of the three has ended.
    if (e.refusedUntil.isValid() || e.failures.size() + e.running >= kMaxFailures) {
        return false;
    }
    ++e.running;
    return true;
}

int LoginThrottle::fail(const QHostAddress& address)
{
    const QString key = addressKey(address);
    const QDateTime at = now();
    QMutexLocker lock(&m_mutex);
    // Creates the entry if it is gone, so the failure is counted even then.
    Entry& e = m_entries[key];
    e.running = qMax(0, e.running - 1);
    forgetOld(e, at);
    e.failures.append(at);
    e.lastActivity = at;
    if (e.failures.size() >= kMaxFailures) {
        e.refusedUntil = at.addSecs(kRefusalSeconds);
        return 0;
    }
    // The third failure in the window returns 7; the tenth has returned 0 above.
    return kMaxFailures - int(e.failures.size());
}

void LoginThrottle::succeed(const QHostAddress& address)
{
    const QString key = addressKey(address);
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        return;
    }
    it->running = qMax(0, it->running - 1);
    it->failures.clear();
    it->refusedUntil = QDateTime();
    // Other logins of the address may still be running, and their count must outlive this success.
    if (it->running == 0) {
        m_entries.erase(it);
    }
}

void LoginThrottle::abandon(const QHostAddress& address)
{
    const QString key = addressKey(address);
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        it->running = qMax(0, it->running - 1);
    }
}

int LoginThrottle::size() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}
