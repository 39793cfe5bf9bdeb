#pragma once

// The content origin: the server's second origin, on a port of its own and without cookies,
// where an item's web page or Flash movie runs in the browser. Everything it sends is under a
// sandbox policy (the page gets an opaque origin of its own: no cookie, no storage, nothing of
// the main origin), it never sets a cookie and never reads one; an item is reached only
// through a signed link that ends (ContentLinks). What a library page may do is what the
// desktop's web viewer lets it do (courseware/viewers/PagePolicy): its own scripts, inline and
// eval too, and nothing from anywhere else.
//
//   GET /c/{token}/{id}     the item's file (Range), id being the item's stored name
//   GET /c/{token}/play     a page that plays the item, a Flash movie, with Ruffle
//   GET /ruffle/{file}      Ruffle itself, and the play page's script

#include <QByteArray>
#include <QString>
#include <memory>

class QHttpServer;
class QHttpServerResponder;
class QObject;
struct ServerServices;

class ContentOrigin
{
public:
    // The file name of a link to the play page.
    static inline const QString kPlayName = QStringLiteral("play");

    // The policy of an item's page, and of the play page: framed by mainOrigin's pages only.
    static QByteArray pagePolicy(const QByteArray& mainOrigin);
    static QByteArray playPolicy(const QByteArray& mainOrigin);

    // The host name of a Host header ("name:port", "[v6]:port"), for a link on the content
    // origin under the name the browser reached the server by; empty when it is none.
    static QString hostOf(const QByteArray& hostHeader);

    // Where Ruffle is for this server (installed or in the build); empty when nowhere. Out of
    // line, so that its tests see the folder the server was built to find.
    static QString ruffleFolder();

    explicit ContentOrigin(ServerServices& services);
    ~ContentOrigin();

    void addRoutes(QHttpServer& content);

private:
    // The main origin under the name the browser reached this server by (the Host header of a
    // request to the content origin), else under the server's own name.
    QByteArray mainOriginFor(const QByteArray& hostHeader) const;
    // A page of ours, with the security headers of every answer.
    void writePage(QHttpServerResponder& responder, const QByteArray& body, const QByteArray& type,
                   const QByteArray& policy) const;

    ServerServices& m_services;
    // Where a file's answer goes out once its item is found: the thread of the handlers.
    std::unique_ptr<QObject> m_context;
};
