#!/usr/bin/env bash
# Usage: exports_test.sh libvekdrvgl.so
# The driver exports what the runtime and the vendor's tools look up, and nothing else.
set -euo pipefail

expected=(DllMain vekQD vekQDS vekPPHSN vekPS
          Drv{Copy,Create,CreateLayer,Delete,Release,Set}Context Drv{Describe,Set}PixelFormat DrvDescribeLayerPlane
          Drv{Get,Set}LayerPaletteEntries DrvRealizeLayerPalette DrvSwap{,Layer}Buffers
          DrvGetProcAddress DrvShareLists DrvValidateVersion)
diff <(printf '%s\n' "${expected[@]}" | sort) <(nm -D --defined-only --format=just-symbols "$1" | sort)
