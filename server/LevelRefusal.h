#pragma once

// The rights of a level, checked on the server whatever the page shows: a route open only to
// teachers and up, or to super administrators, refuses everybody below.

#include "server/ServerUser.h"

#include <QHttpServerResponse>
#include <QString>
#include <optional>

// 403 with why when who is below the weakest level let through (levels count down: 1 super
// administrator, 2 teacher, 3 student), or none.
std::optional<QHttpServerResponse> LevelRefusal(const ServerUser& who, int weakest,
                                                const QString& why);
