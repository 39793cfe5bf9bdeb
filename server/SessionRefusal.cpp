/*
 * Puts the checks of a route in order: no session gives 401, then a change that mayChange() turns
 * down gives 403.
 */
#include "server/SessionRefusal.h"

#include "server/AuthTexts.h"
#include "server/JsonReply.h"
#include "server/RequestAuth.h"

std::optional<QHttpServerResponse> SessionRefusal(const RequestAuth& auth,
                                                  const QHttpServerRequest& request, Asks asks,
                                                  ServerUser& who)
{
    const std::optional<ServerUser> user = auth.user(request);
    if (!user) {
        return ErrorReply(QHttpServerResponse::StatusCode::Unauthorized, kNotLoggedIn);
    }
    if (asks == Asks::Change && !auth.mayChange(request)) {
        return ErrorReply(QHttpServerResponse::StatusCode::Forbidden, kForeignRequest);
    }
    // Written only on success, so a refused caller finds who as it passed it in.
    who = *user;
    return std::nullopt;
}
