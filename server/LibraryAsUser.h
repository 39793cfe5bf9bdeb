#pragma once

// The library as the request's user works on it: the rules shared with the desktop (delete,
// import) read the user's name and level from the LibraryContext, which a worker hands out
// without any.

#include "server/ServerUser.h"
#include "storage/LibraryContext.h"

LibraryContext LibraryAsUser(const LibraryContext& library, const ServerUser& user);
