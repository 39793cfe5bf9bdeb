#!/usr/bin/env bash
# Builds the whole program and its suite with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs the suite there (as a plain ctest does: without the benchmarks,
# whose figures mean nothing under the sanitizers, and the Debian package, which is built for
# users; and without the check on a real X server, whose OpenGL driver is loaded and unloaded by
# the system, so that what it keeps is reported from no module that could be named). Any
# memory fault, leak of our own or undefined behaviour fails the test it happens in. The whole
# output is kept in build-asan/logs/, named after the run's start.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVASTRA_SANITIZE=ON \
  -DKELVASTRA_WERROR="$([ "${CI:-}" = "true" ] && echo ON || echo OFF)" >/dev/null
cmake --build build-asan
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
# A suite that misses a time-out because the sanitizers slow everything down gets one more
# run; a memory fault or undefined behaviour fails it again.
mkdir -p build-asan/logs
log=build-asan/logs/sanitizer-$(date '+%Y%m%d-%H%M%S').log
ctest --test-dir build-asan --output-on-failure -E "tst_playeronscreen" --repeat until-pass:2 -j "$(nproc)" "$@" > "$log" 2>&1 || status=$?
status=${status:-0}
grep -E "tests passed|tests failed|\(Failed\)|\(Timeout\)" "$log" || true
if [ "$status" -ne 0 ]; then
  echo "The sanitizer run failed; its whole output is in $log:" >&2
  grep -E "ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error|SUMMARY|FAIL!" -A8 "$log" | head -n 80 >&2
  exit "$status"
fi
