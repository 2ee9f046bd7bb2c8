#!/usr/bin/env bash
# Usage: scripts/test.sh [preset [ctest option...]]
# Builds, then runs the tests in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-default}
folder=build
[[ $preset == default ]] || folder=build-$preset

scripts/build.sh "$preset"
ctest --test-dir "$folder" --parallel "$(nproc)" --output-on-failure "${@:2}"
