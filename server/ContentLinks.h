#pragma once

// The links of the content origin, the server's second, cookie-less origin on a port of its
// own, where an item's own page or Flash movie runs: a page there can reach neither the
// session cookie nor the main origin's storage, so a link cannot rest on the session. Each
// link carries a token instead that names the item and when the link ends, signed with
// HMAC-SHA256 under a random key of this server's own. The key is kept in the server's state
// folder (readable by the server's user alone), so that links handed out before a restart
// still work; a token for another item, another end time or under another key is refused.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

struct ServerOptions;

class ContentLinks
{
public:
    // How long a link is valid: a lesson and then some.
    static constexpr qint64 kValidSeconds = 6 * 3600;

    // Takes the key from options.stateFolder, making one when there is none. A key that can be
    // neither read nor written there is made for this run only (links then end with it).
    explicit ContentLinks(const ServerOptions& options);
    // With a key of its own choosing, for a test.
    ContentLinks(const QByteArray& key, const QString& origin);

    // The absolute address of file (a name, put into the path escaped) of the item id on the
    // content origin of the server's own host name.
    QString link(const QString& itemId, const QString& file) const;
    // The same on host (the Host header of the request that asked, without its port), so
    // that the browser reaches the content origin under the name it reached the server by.
    QString link(const QString& itemId, const QString& file, const QString& host) const;

    // The token of item id valid until the end (for the tests: an end in the past).
    QString token(const QString& itemId, const QDateTime& end) const;
    // The item a token names, when the token is signed with this key and not yet ended.
    std::optional<QString> itemOf(const QString& token) const;

private:
    QByteArray signature(const QByteArray& id, const QByteArray& end) const;

    QByteArray m_key;
    QString m_scheme; // "https" or "http"
    QString m_host;   // the server's own host name
    int m_port = 0;
};
