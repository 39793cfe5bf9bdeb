#!/usr/bin/env bash
# Configures and builds Kelvastra into build/ (Ninja; ccache when present).
set -euo pipefail
cd "$(dirname "$0")/.."
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVASTRA_WERROR="$werror" >/dev/null
cmake --build build
