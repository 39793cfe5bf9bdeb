#pragma once

// One part of the server's routes (sessions, the library, pages, uploads...): it registers its
// handlers on the main origin and the content origin when the server starts, and keeps the
// services it was handed for its handlers. The services outlive every module.

class QHttpServer;
struct ServerServices;

class RouteModule
{
public:
    virtual ~RouteModule();
    virtual void addRoutes(QHttpServer& main, QHttpServer& content, ServerServices& s) = 0;
};
