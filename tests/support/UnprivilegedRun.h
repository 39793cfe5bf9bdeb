#pragma once

// Permission tests need a user whom file permissions stop, and the superuser passes every
// such check. Run as root (as CI runs the tests), such a test runs its own function and data
// row once more, in this same test program, as the unprivileged user "nobody", and passes,
// fails or skips with that run.

#include <source_location>

// When this process is root: runs the current test function (with its current data row)
// of this program again as "nobody", shows that run's output, records its failure or skip
// here, and returns true; the caller then returns at once. For any other user it does
// nothing and returns false: the test goes on in this process.
bool RanAsUnprivilegedUser(std::source_location where = std::source_location::current());
