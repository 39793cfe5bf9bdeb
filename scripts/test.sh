#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite without a screen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# The web view's sandbox refuses to run as root; ordinary users keep it.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
# Benchmarks, the concurrency and crash runs and the bad-input suites first, verbosely, so
# that their figures show; then the rest of the suite in parallel.
status=0
ctest --test-dir build --output-on-failure -L "bench|slow|figures" -V "$@" > build/figures.log 2>&1 || status=$?
grep -E "^[0-9]+: (  |\| |SQLite|PostgreSQL|result|copy|import copy|start-up|office|program start|QINFO|FAIL|   Loc|   Actual|   Expected|失败)|tests passed|Failed|\*\*\*" build/figures.log || true
if [ "$status" -ne 0 ]; then
  echo "The benchmark, concurrency, crash or bad-input run failed; its whole output is in build/figures.log:" >&2
  tail -n 60 build/figures.log >&2
  exit "$status"
fi
ctest --test-dir build --output-on-failure -LE "bench|slow|figures" -j "$(nproc)" "$@"

# The same suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz
# targets for about a minute; each prints its counts.
echo "Sanitizer run (build-asan):"
bash scripts/sanitize.sh "$@"
echo "Fuzzing (build-fuzz):"
bash scripts/fuzz.sh
