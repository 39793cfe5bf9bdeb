/*
 * Works on a copy, so the worker's shared context stays without a user. Level 2 is stored as the
 * text "2".
 */
#include "server/LibraryAsUser.h"

LibraryContext LibraryAsUser(const LibraryContext& library, const ServerUser& user)
{
    LibraryContext mine = library;
    mine.userName = user.name;
    mine.userLevel = QString::number(user.level);
    return mine;
}
