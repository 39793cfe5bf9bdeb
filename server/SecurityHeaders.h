#pragma once

// The headers that go with every answer of the server, whichever route made it. Every answer:
// no guessing of a type other than the one sent (nosniff), no address of ours in a Referer to
// anybody, and over TLS an order to the browser to come back over TLS only. The main origin's
// pages besides: shown in no other site's frame, and a policy that runs only the server's own
// scripts (none written into a page), frames only the content origin and shows pictures and
// media of its own or made in the page (blob:).

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QPair>
#include <QString>

using HeaderPairs = QList<QPair<QByteArray, QByteArray>>;

namespace SecurityHeaders {

HeaderPairs common(bool tls);
// The main origin's pages and answers: common + no framing + the app pages' policy, which
// frames the content origin under each of the names given (the configured one, and the one
// the browser reached the server by).
HeaderPairs mainOrigin(bool tls, const QByteArrayList& contentOrigins);
HeaderPairs mainOrigin(bool tls, const QString& contentOrigin);
// A file sent without a policy of its own: nothing in it runs, whatever it holds (an HTML or
// SVG item from the library opened on the main origin must not act in the user's name).
QByteArray filePolicy();
// The main origin's pages' Content-Security-Policy.
QByteArray appPolicy(const QByteArrayList& contentOrigins);

// "scheme://host:port" with the host of a request's Host header (its port dropped), when it
// is a plain host name or address; empty otherwise. The two origins share their host name, so
// a page reached as https://192.168.1.10:8443 frames https://192.168.1.10:8444.
QByteArray SameHostOrigin(bool tls, const QByteArray& hostHeader, quint16 port);

} // namespace SecurityHeaders
