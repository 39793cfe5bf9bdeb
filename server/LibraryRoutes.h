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

#include "server/LateAnswer.h"
#include "server/RouteModule.h"
#include "server/SessionRefusal.h"

#include <functional>
#include <memory>

class CoursewareSets;

class LibraryRoutes : public RouteModule
{
public:
    LibraryRoutes();
    ~LibraryRoutes() override;

    void addRoutes(QHttpServer& main, QHttpServer& content, ServerServices& s) override;

private:
    using UserHandler =
        std::function<LateAnswer::Reply(const ServerUser&, const QHttpServerRequest&)>;
    using UserArgHandler = std::function<LateAnswer::Reply(const QString&, const ServerUser&,
                                                           const QHttpServerRequest&)>;

    // A route of a logged-in user's (SessionRefusal answers for the handler, which gets the
    // user), answered through LateAnswer.
    void userRoute(QHttpServer& main, const QString& path, QHttpServerRequest::Method method,
                   Asks asks, UserHandler handler) const;
    void userRoute(QHttpServer& main, const QString& path, QHttpServerRequest::Method method,
                   Asks asks, UserArgHandler handler) const;

    void addListRoutes(QHttpServer& main);
    void addItemRoutes(QHttpServer& main);
    void addSetRoutes(QHttpServer& main);

    ServerServices* m_services = nullptr;
    std::unique_ptr<CoursewareSets> m_sets;
    std::unique_ptr<LateAnswer> m_answers; // every answer goes out through it
};
