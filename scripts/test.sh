#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite without a screen: every
# suite, the slow concurrency and crash runs among them, in parallel. Arguments go to ctest
# (for example -R tst_login runs that suite alone). The whole output of each run is kept in
# build/logs/, named after the run's start.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# The web view's sandbox refuses to run as root; ordinary users keep it.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
mkdir -p build/logs
log=build/logs/test-$(date '+%Y%m%d-%H%M%S').log
status=0
# Verbose, so that the log holds every suite's output, each line behind its test's number.
ctest --test-dir build -V --output-on-failure -j "$(nproc)" "$@" >"$log" 2>&1 || status=$?
# The counts that the bad-input, concurrency and crash runs print, and the summary.
grep -E "^[0-9]+: QINFO  : tst_[A-Za-z]+::[A-Za-z]+\(\) (cases tried|kills survived|repairs after|the library after|concurrency|one folder|the backup holds)" "$log" |
  sed -E 's/^[0-9]+: QINFO  : //' | sort || true
sed -n '/tests passed/,$p' "$log"
if [ "$status" -ne 0 ]; then
  echo "Failed; the output of every failed suite follows, the whole run is in $log:" >&2
  for n in $(grep -oE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: [^ ]+ .*(Failed|Timeout|Exception|Not Run)' "$log" |
               grep -oE '#[0-9]+' | tr -d '#'); do
    echo "---- test $n" >&2
    grep -E "^$n: " "$log" | tail -n 80 >&2
  done
  exit "$status"
fi
