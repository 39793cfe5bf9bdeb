#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite without a screen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# The web view's sandbox refuses to run as root; ordinary users keep it.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
# Benchmarks and the concurrency run first, verbosely, so that their figures show;
# then the rest of the suite in parallel.
status=0
ctest --test-dir build --output-on-failure -L "bench|slow" -V "$@" > build/figures.log 2>&1 || status=$?
grep -E "^[0-9]+: (  |\| |SQLite|PostgreSQL|result|copy|office|program start|QINFO|FAIL|   Loc|   Actual|   Expected|失败)|tests passed|Failed|\*\*\*" build/figures.log || true
if [ "$status" -ne 0 ]; then
  echo "The benchmark or concurrency run failed; its whole output is in build/figures.log:" >&2
  tail -n 60 build/figures.log >&2
  exit "$status"
fi
ctest --test-dir build --output-on-failure -LE "bench|slow" -j "$(nproc)" "$@"
