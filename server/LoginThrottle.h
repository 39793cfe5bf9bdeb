#pragma once

// Slows down the guessing of passwords: the failed logins of each remote address are counted,
// and after ten within fifteen minutes the address may not try again for fifteen minutes
// (the desktop ends the program after ten wrong tries; a browser can only be made to wait).
// An IPv4 address counts alone, an IPv6 address with its whole /64, which one computer
// usually holds entirely. Logins still running count against the ten as well, so that a flood
// sent all at once is cut off before it is checked. A successful login clears its address.
// The table forgets addresses whose failures have run out, and holds a bounded number.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <functional>

class QHostAddress;

class LoginThrottle
{
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int kMaxFailures = 10;
    static constexpr qint64 kWindowSeconds = 15 * 60;
    static constexpr qint64 kRefusalSeconds = 15 * 60;
    static constexpr int kDefaultCapacity = 10000;

    explicit LoginThrottle(Clock clock = {}, int capacity = kDefaultCapacity);

    // The part of an address that is counted: IPv4 (also mapped into IPv6) whole, IPv6 its
    // first 64 bits.
    static QString addressKey(const QHostAddress& address);

    // Whether a login from the address may be checked now; when so, it counts as running
    // until fail() or succeed().
    bool begin(const QHostAddress& address);
    // The running login failed; returns how many tries the address has left (0: refused now).
    int fail(const QHostAddress& address);
    // The running login succeeded: the address starts afresh.
    void succeed(const QHostAddress& address);
    // The running login could not be checked (the database failed): it counts for nothing.
    void abandon(const QHostAddress& address);

    int size() const;

private:
    struct Entry
    {
        QList<QDateTime> failures; // within the window, oldest first
        QDateTime refusedUntil;
        int running = 0;
        QDateTime lastActivity;
    };

    QDateTime now() const;
    void forgetOld(Entry& e, const QDateTime& at) const;
    bool idle(const Entry& e) const;
    // Room for one more address: the stale ones go, and when all are live, the one quiet for
    // the longest time that has no login running.
    void makeRoom(const QDateTime& at);

    Clock m_clock;
    const int m_capacity;
    mutable QMutex m_mutex;
    QHash<QString, Entry> m_entries;
};
