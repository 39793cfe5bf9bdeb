#!/usr/bin/env bash
# Takes the README's pictures from the program itself, on a virtual screen (Xvfb):
# docs/main-window.png, docs/player.png and docs/exercise-editing.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export LANG=zh_CN.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1280x800x24" build/kelvastra-screenshots docs
