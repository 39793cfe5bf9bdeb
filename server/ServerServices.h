#pragma once

// What every route module works with: the server's options, the worker pool that runs
// whatever touches the database or the disk for long, the sender of a request and the content
// origin's links. The server owns them all and keeps them for its whole life; a module keeps
// the reference, and reads auth when a request comes (a module that installs the session
// keeping may set it while adding its routes).

#include "server/ServerOptions.h"

class WorkerPool;
class RequestAuth;
class ContentLinks;

struct ServerServices
{
    ServerOptions options;
    WorkerPool* pool = nullptr;
    RequestAuth* auth = nullptr;
    ContentLinks* links = nullptr;
};
