#pragma once

// kelvastra-server itself: its two origins, each a QHttpServer on a port of its own (the main
// origin: the pages, the API and the session cookie; the content origin: the items' own pages
// and Flash movies, which never see a cookie), bound over TLS with the configured or a
// self-signed certificate (plain HTTP only when asked for, for tests). It owns the services
// the route modules share, adds the security headers to every answer, and registers the
// modules' routes when it starts.

#include "server/ServerServices.h"

#include <QByteArray>
#include <QHttpServer>
#include <QObject>
#include <QSslConfiguration>
#include <memory>
#include <vector>

class ContentLinks;
class QTcpServer;
class RouteModule;
class WorkerPool;

class KelvastraServer : public QObject
{
    Q_OBJECT
public:
    explicit KelvastraServer(const ServerOptions& options, QObject* parent = nullptr);
    ~KelvastraServer() override;

    // A module's routes are registered by start(), in the order the modules were added.
    void add(std::unique_ptr<RouteModule> module);
    // The session keeping; until one is set nobody is logged in and nothing may change.
    void setAuth(std::unique_ptr<RequestAuth> auth);

    // Binds both origins (a port 0 becomes the port the system gave), makes the content links
    // and registers the routes. A failure is a Chinese sentence naming what failed.
    Result<> start();

    quint16 mainPort() const { return m_services.options.listenPort; }
    quint16 contentPort() const { return m_services.options.contentPort; }
    // The SHA-256 fingerprint of the certificate in use ("AB:CD:..."); empty over plain HTTP.
    QByteArray certificateFingerprint() const { return m_fingerprint; }
    ServerServices& services() { return m_services; }

private:
    Result<> bindOrigin(QHttpServer& server, const QHostAddress& address, quint16& port,
                        const QString& name, qint64 bodyLimit);
    void addPageRoutes();
    void addSecurityHeaders();

    ServerServices m_services;
    QHttpServer m_main;
    QHttpServer m_content;
    std::unique_ptr<WorkerPool> m_pool;
    std::unique_ptr<RequestAuth> m_auth;
    std::unique_ptr<ContentLinks> m_links;
    std::vector<std::unique_ptr<RouteModule>> m_modules;
    QSslConfiguration m_tls;
    QByteArray m_fingerprint;
    bool m_started = false;
};
