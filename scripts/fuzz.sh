#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/ and runs each for a bounded time (FUZZ_SECONDS in all, 60 unless given), starting
# from the seeds in fuzz/corpus. An input that fails is kept in build-fuzz/artifacts/; turn it
# into a regression test. Prints the executions of each target.
set -euo pipefail
cd "$(dirname "$0")/.."
total=${FUZZ_SECONDS:-60}
targets=(fuzz_settings fuzz_names fuzz_findquery fuzz_officepackage fuzz_itemtext)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVASTRA_FUZZ=ON -DKELVASTRA_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --target "${targets[@]}"
each=$((total / ${#targets[@]}))
mkdir -p build-fuzz/artifacts
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The settings and package targets write a file per input: in memory where the system offers it.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
status=0
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/${t#fuzz_}
  mkdir -p "$corpus"
  log=build-fuzz/$t.log
  if build-fuzz/fuzz/$t -max_total_time="$each" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix=build-fuzz/artifacts/$t- "$corpus" "fuzz/corpus/${t#fuzz_}" >"$log" 2>&1; then
    result=passed
  else
    result=FAILED
    status=1
  fi
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo 0)
  echo "fuzz executions: $t $runs in ${each} s ($result)"
  if [ "$result" = FAILED ]; then
    grep -E "fuzz failure|ERROR|runtime error|SUMMARY|Test unit written" -A3 "$log" | head -n 40 >&2
  fi
done
exit $status
