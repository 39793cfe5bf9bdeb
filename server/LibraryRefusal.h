#pragma once

// Whether a worker's library can be used at all: its database may be away (a PostgreSQL
// server restarting, a network folder gone), and then every route says so rather than
// answering with nothing found.

#include "storage/LibraryContext.h"

#include <QHttpServerResponse>
#include <optional>

// 503 when the library's database is not open or has no attachments folder, or none.
std::optional<QHttpServerResponse> LibraryRefusal(const LibraryContext& library);
