#!/usr/bin/env bash
# Usage: scripts/build.sh [preset [target...]]
# Builds a preset of CMakePresets.json: `default` into build/, any other into build-<preset>/.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-default}
folder=build
[[ $preset == default ]] || folder=build-$preset

scripts/install_packages.sh
cmake --preset "$preset" --log-level=WARNING >/dev/null
ninja -C "$folder" "${@:2}"
