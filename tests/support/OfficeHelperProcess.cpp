/*
 * Returns the first listed process that is a living child of this one and has the helper's name.
 */
#include "support/OfficeHelperProcess.h"

#include "support/ProcessTree.h"

#include <unistd.h>

pid_t OfficeHelperProcess()
{
    for (const ProcessEntry& process : ProcessTree::all()) {
        // A Linux process name keeps 15 characters, one fewer than kelvastra-office has.
        if (process.name.startsWith(QStringLiteral("kelvastra-offic")) &&
            process.parent == getpid() && process.state != 'Z') {
            return process.pid;
        }
    }
    return 0;
}
