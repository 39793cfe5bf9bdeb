#pragma once

// The processes of this computer as /proc shows them, for the suites that check which
// processes a program leaves behind.

#include <QList>
#include <QString>
#include <sys/types.h>

struct ProcessEntry
{
    pid_t pid = 0;
    pid_t parent = 0;
    QString name; // as the system keeps it: cut to 15 characters
    char state = '?';
};

namespace ProcessTree {

// Every process now; a zombie (ended, waiting to be collected) shows as state 'Z'.
QList<ProcessEntry> all();
// The children of pid, their children and so on.
QList<ProcessEntry> descendantsOf(pid_t pid);
// Whether the process runs (it exists and has not ended).
bool alive(pid_t pid);

} // namespace ProcessTree
