#!/usr/bin/env bash
# Usage: scripts/test.sh [preset [ctest option...]]
#        scripts/test.sh roads [ctest option...]
# Builds, then runs the tests in parallel. The tests of tests/gl/ run on the default road; with `roads`, the default
# preset runs them on every road of tests/support/roads.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-default}
roads=(--label-exclude roads)
if [[ $preset == roads ]]; then
  preset=default
  roads=()
fi
folder=build
[[ $preset == default ]] || folder=build-$preset

scripts/build.sh "$preset"
ctest --test-dir "$folder" --parallel "$(nproc)" --output-on-failure "${roads[@]}" "${@:2}"
