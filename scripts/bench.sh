#!/usr/bin/env bash
# Installs what is missing, builds, and runs the benchmarks, which print their figures (and
# assert nothing about time). Extra arguments go to ctest, for example -R bench_library.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
ctest --test-dir build --output-on-failure -L bench -V "$@"
