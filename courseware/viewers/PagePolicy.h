#pragma once

// The rule a library page lives by, in the form the web engine takes it: a content security
// policy that lets a page's own scripts run (HTML5 simulations need inline script and eval)
// but lets it load nothing beyond its own origin, which serves only the page and the files
// beside it. The engine takes no response headers from the program's own scheme, so the
// policy reaches a page as a <meta http-equiv> element put in front of everything the page
// itself says. The page is handed on as UTF-8 with a byte order mark: its own charset may sit
// too far down for the engine to find once the policy stands in front of it, and a byte order
// mark outweighs whatever the page declares.

#include <QByteArray>
#include <QByteArrayView>
#include <initializer_list>

// One directive of the policy: its name ("img-src") and its sources.
struct PolicyDirective
{
    QByteArrayView name;
    QByteArrayView sources;
};

// The policy itself, as the content of the meta element.
QByteArray PagePolicy();

// The same rule with the sources of the named directives replaced, for a page served from
// elsewhere than the program's scheme (the server's content origin), so that the two rules
// cannot drift apart.
QByteArray PagePolicyWith(std::initializer_list<PolicyDirective> replaced);

// The meta element that carries PagePolicy().
QByteArray PagePolicyElement();

// The page, decoded (byte order mark, its own charset, UTF-8, else GB18030) and re-encoded as
// UTF-8 with a byte order mark, with the policy's element before everything but its doctype
// (so that a standards page does not fall into quirks mode).
QByteArray PageWithPolicy(const QByteArray& page);
