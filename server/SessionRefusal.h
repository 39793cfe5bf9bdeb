#pragma once

// The first check of every route of the main origin: whether the request comes in a valid
// session and, for one that changes anything (POST, PUT, DELETE), from our own page with the
// session's token (RequestAuth::mayChange), so that another site's page, or an item shown
// sandboxed, cannot act in the user's name.

#include "server/ServerUser.h"

#include <QHttpServerResponse>
#include <optional>

class QHttpServerRequest;
class RequestAuth;

enum class Asks
{
    Look,
    Change
};

// The answer refusing the request (401 without a session, 403 for a change from elsewhere),
// or none when it may go on, who then holding its user.
std::optional<QHttpServerResponse> SessionRefusal(const RequestAuth& auth,
                                                  const QHttpServerRequest& request, Asks asks,
                                                  ServerUser& who);
