#pragma once

// The library's routes of the main origin: search and browse a page at a time, one item, its
// file, deleting it, and the users' courseware sets. Every answer is worked out in the worker
// pool (the database and the disk), after the request's user is known; the rules are the
// desktop's own (library/LibraryQueries, library/ItemOperations, the players' choice of
// engine), only asked over HTTP.
//
//   GET    /api/search?field=&q=&kind=&exercises=&offset=&limit=   {total, rows}
//   GET    /api/browse?kind=N | ?title=T                           {folders}
//   GET    /api/browse?...&folder=F (or &all=1)&offset=&limit=     {total, rows}
//   GET    /api/items/{id}                                         the item and its kindView
//   GET    /api/items/{id}/file[?download=1]                       the file (Range)
//   DELETE /api/items/{id}                                         teachers and up
//   GET    /api/sets, GET|PUT|DELETE /api/sets/{name}              the user's own sets

#include "server/RouteModule.h"
#include "server/SecurityHeaders.h"

#include <QFuture>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <functional>
#include <memory>

class CoursewareSets;
class LateAnswer;
class QObject;

class LibraryRoutes : public RouteModule
{
public:
    LibraryRoutes();
    ~LibraryRoutes() override;

    void addRoutes(QHttpServer& main, QHttpServer& content, ServerServices& s) override;

private:
    using Handler = std::function<QFuture<QHttpServerResponse>(const QHttpServerRequest&)>;
    using ItemHandler =
        std::function<QFuture<QHttpServerResponse>(const QString&, const QHttpServerRequest&)>;

    // A route whose handler works out its answer in the worker pool.
    void route(QHttpServer& server, const QString& path, QHttpServerRequest::Method method,
               const Handler& handler);
    void route(QHttpServer& server, const QString& path, QHttpServerRequest::Method method,
               const ItemHandler& handler);
    void send(QHttpServerResponder&& responder, QHttpServerResponse&& response) const;
    void sendLater(QHttpServerResponder&& responder, QFuture<QHttpServerResponse>&& answer) const;

    void addListRoutes(QHttpServer& main);
    void addItemRoutes(QHttpServer& main);
    void addSetRoutes(QHttpServer& main);

    ServerServices* m_services = nullptr;
    std::unique_ptr<CoursewareSets> m_sets;
    // Where a file's answer goes out once its item is found: the thread of the handlers.
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<LateAnswer> m_answers; // every answer goes out through it
};
