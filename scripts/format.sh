#!/usr/bin/env bash
# Formats the C++ sources with clang-format and the repository's .clang-format;
# `scripts/format.sh --check` changes nothing and fails, naming the files, when one is off.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' ':!:third_party/*')
if [ "${1:-}" = "--check" ]; then
  if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/format-check.$$; then
    echo "These files are not formatted (run scripts/format.sh):" >&2
    grep -oE '^[^:]+:[0-9]+' /tmp/format-check.$$ | cut -d: -f1 | sort -u >&2
    rm -f /tmp/format-check.$$
    exit 1
  fi
  rm -f /tmp/format-check.$$
  echo "clang-format: ${#files[@]} files formatted as .clang-format says"
else
  clang-format -i "${files[@]}"
fi
