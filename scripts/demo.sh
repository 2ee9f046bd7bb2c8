#!/usr/bin/env bash
# Usage: scripts/demo.sh [picture.png]
# Builds the driver and the demo, and draws a scene into demo.png.
set -euo pipefail
project=$(dirname "$0")/..

"$project/scripts/build.sh" default demo
"$project/build/bin/demo" "$@"
