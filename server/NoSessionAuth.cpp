/*
 * Answers without reading the request, so it keeps no state.
 */
#include "server/NoSessionAuth.h"

std::optional<ServerUser> NoSessionAuth::user(const QHttpServerRequest&) const
{
    return std::nullopt;
}

bool NoSessionAuth::mayChange(const QHttpServerRequest&) const
{
    return false;
}
