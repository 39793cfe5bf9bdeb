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
# The browser's benchmark drives Chromium through tests/browser's puppeteer-core (not in git).
[ -d tests/browser/node_modules/puppeteer-core ] || bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# The web view's sandbox refuses to run as root; ordinary users keep it.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
cd build/bench
status=0
targets=$(mktemp)
trap 'rm -f "$targets"' EXIT
for bench in ./bench_*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  # Each starts on a settled machine: what the one before wrote is on the disk first.
  sync
  sleep 3
  echo
  echo "== ${bench#./} $*"
  # Each benchmark's figures as it prints them; its target lines are kept for the table.
  set +e
  "$bench" "$@" | while IFS= read -r line; do
    case "$line" in
      "@target "*) printf '%s\n' "${line#@target }" >>"$targets" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done
  rc=${PIPESTATUS[0]}
  set -e
  [ "$rc" -eq 0 ] || { echo "${bench#./} failed" >&2; status=1; }
done
echo
echo "== Targets (set for 1,000,000 items: a smaller library shows smaller speed-ups), $(date '+%Y-%m-%d %H:%M'), $(nproc) cores"
# One table of every target with its measured value; a Chinese character takes two columns.
perl -CSD -e '
  sub width { my $n = 0; $n += ord($_) >= 0x2E80 ? 2 : 1 for split //, $_[0]; $n }
  my @rows = (["scenario", "measured", "target", ""]);
  while (<STDIN>) { chomp; push @rows, [split /\t/, $_, 4] }
  my @w = (0) x 4;
  for my $r (@rows) { for my $i (0 .. 3) { my $x = width($r->[$i] // ""); $w[$i] = $x if $x > $w[$i] } }
  for my $k (0 .. $#rows) {
    print "|", (map { my $t = $rows[$k][$_] // ""; " $t" . (" " x ($w[$_] - width($t))) . " |" } 0 .. 3), "\n";
    print "|", (map { "-" x ($w[$_] + 2) . "|" } 0 .. 3), "\n" if $k == 0;
  }' <"$targets"
exit "$status"
