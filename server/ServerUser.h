#pragma once

// Who sent a request: the user of a valid session, with the session's own id and the token the
// page must echo in X-CSRF-Token on every change. level: 1 super administrator, 2 teacher,
// 3 student, as the users table holds them.

#include <QString>

struct ServerUser
{
    QString name;
    int level = 0;
    QString sessionId;
    QString csrfToken;
};
