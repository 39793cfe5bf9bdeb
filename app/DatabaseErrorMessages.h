#pragma once

// The program's way of telling database failures: a message box naming the database and the
// engine's words, and for a library another computer holds busy the question whether to try
// again. Installed once at start; it needs nothing of the windows but the message seam.

#include "storage/DatabaseErrorHandler.h"

class DatabaseErrorMessages final : public DatabaseErrorHandler
{
public:
    bool handle(const DatabaseFailure& failure) override;
    void notify(const QString& text, int icon) override;
    bool wait(const QString& text, QFuture<void> work) override;

    // The program's one handler, installed from now on.
    static void installForProgram();
};
