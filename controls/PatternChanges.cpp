/*
 * Builds the one shared notifier on first call, then reuses it.
 */
#include "controls/PatternChanges.h"

PatternChanges& PatternChanges::instance()
{
    static PatternChanges changes;
    return changes;
}
