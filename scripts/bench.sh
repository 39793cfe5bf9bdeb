#!/usr/bin/env bash
# Builds and runs every benchmark with the size given (1,000,000 items unless told), each
# printing its figures beside its targets. A few minutes at the full size.
#
#   scripts/bench.sh [ITEMS [SERVER_ITEMS]]
#
# The arguments go to every benchmark; those that generate a library take ITEMS as its size
# (and SERVER_ITEMS as the size on PostgreSQL, ITEMS unless given).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -eq 0 ]; then set -- 1000000; fi
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# The web view's sandbox refuses to run as root; ordinary users keep it.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
cd build/bench
status=0
for bench in ./bench_*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo
  echo "== ${bench#./} $*"
  "$bench" "$@" || { echo "${bench#./} failed" >&2; status=1; }
done
exit "$status"
