/*
 * Hands out the installed flusher, or a static DiskSync without one.
 */
#include "core/DurableSync.h"

#include "core/DiskSync.h"

#include <atomic>

namespace {

std::atomic<DurableSync*> installed{nullptr};

} // namespace

DurableSync& DurableSync::instance()
{
    static DiskSync disk;
    // Loaded once, so a concurrent install(nullptr) cannot come between test and dereference.
    DurableSync* sync = installed.load();
    return sync ? *sync : disk;
}

void DurableSync::install(DurableSync* sync)
{
    installed.store(sync);
}
