/*
 * Keeps one state object for the run, whose database connection CurrentDb() makes on demand and
 * ResetSharedState() drops, so that the next use makes a new one.
 */
#include "storage/SharedState.h"

#include "storage/DatabaseConnection.h"
#include "storage/LibraryContext.h"

// Defaulted here because destroying the unique_ptr's target needs the complete DatabaseConnection
// type, which the header only declares.
SharedState::SharedState() = default;
SharedState::~SharedState() = default;
SharedState::SharedState(SharedState&&) noexcept = default;
SharedState& SharedState::operator=(SharedState&&) noexcept = default;

namespace {
SharedState g_state;
}

SharedState& Shared()
{
    return g_state;
}

DatabaseConnection& CurrentDb()
{
    // DatabasePath is read only here, so changing it does nothing while a connection exists.
    if (!g_state.currentDb) {
        g_state.currentDb = std::make_unique<DatabaseConnection>(g_state.DatabasePath);
    }
    return *g_state.currentDb;
}

LibraryContext CurrentLibrary()
{
    // This makes the connection if there is none; its address goes stale at ResetSharedState().
    return {&CurrentDb(), g_state.AttachmentFolder, g_state.CurrentUserName,
            g_state.CurrentUserLevel};
}

bool HasCurrentDb()
{
    return g_state.currentDb != nullptr;
}

void ResetSharedState()
{
    g_state.LoginSucceeded = false;
    g_state.CurrentUserLevel.clear();
    g_state.CurrentUserName.clear();
    g_state.currentDb.reset();
}
