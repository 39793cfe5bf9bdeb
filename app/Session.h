#pragma once

// What the windows hand to each other: a menu command sets the pending values right before
// it makes the window that takes them, and a build leaves its folder for the player. They
// are never cleared after use; the next command overwrites them.

#include <QString>

struct WindowHandoffs
{
    QString PendingTitle;
    QString PendingPattern;
    qint32 PendingKind = 0;
    QString LastBuildFolder;
};

WindowHandoffs& Handoffs();

// Ends the login for a new one: the shared state's login and connection go, and so do the
// pending title and pattern; the kind and the last build stay.
void ResetSession();
