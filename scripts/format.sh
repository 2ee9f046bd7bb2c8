#!/usr/bin/env bash
# Usage: scripts/format.sh [--check]
# Formats every source file, or only reports those that are not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=(-i)
[[ ${1:-} != --check ]] || mode=(--dry-run --Werror)
git ls-files -z '*.h' '*.c' '*.cpp' | xargs -0 -n 32 -P "$(nproc)" clang-format "${mode[@]}"
