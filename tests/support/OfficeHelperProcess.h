#pragma once

// The kelvastra-office process that this process started for its office document views, so
// that a suite can end or stop it as a crash or a hang would.

#include <sys/types.h>

// Its process id; 0 when none runs.
pid_t OfficeHelperProcess();
