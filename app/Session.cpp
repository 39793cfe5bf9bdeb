/*
 * Keeps the windows' hand-offs in one function-local static, built on first use.
 */
#include "app/Session.h"

#include "storage/SharedState.h"

WindowHandoffs& Handoffs()
{
    static WindowHandoffs handoffs;
    return handoffs;
}

void ResetSession()
{
    ResetSharedState();
    Handoffs().PendingPattern.clear();
    Handoffs().PendingTitle.clear();
}
