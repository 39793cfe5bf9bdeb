#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite without a screen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# The web view's sandbox refuses to run as root; ordinary users keep it.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
