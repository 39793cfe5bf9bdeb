/*
 * Puts each outcome into exactly one of three tallies, so settled() counts every file once; a
 * legacy name is noted only when recorded.
 */
#include "library/ImportTally.h"

void ImportTally::settle(const QString& name, const ImportOutcome& outcome, bool legacyName)
{
    switch (outcome.result) {
    case ImportOutcome::Recorded:
        ++imported;
        if (legacyName) {
            legacyNames << name;
        }
        return;
    case ImportOutcome::Declined:
        declined << name;
        return;
    case ImportOutcome::Failed:
        failures.append({name, outcome.error});
        return;
    }
}
