#!/usr/bin/env bash
# Usage: scripts/unreached.sh [build folder]
# Lists the driver's functions that its exports cannot reach, as the linker's garbage collection finds them.
# It takes an unoptimised build, the `debug` preset's unless a folder is given: in an optimised one, a function that was
# inlined at every call is listed too.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($#)); then
  cd "$1"
  ninja vekdrvgl >&2
else
  scripts/build.sh debug vekdrvgl >&2
  cd build-debug
fi
mapfile -t objects < <(ninja -t inputs lib/libvekdrvgl.so | grep '^src/.*\.o$')

# Inline functions and templates are emitted only where they are used, so only out-of-line definitions tell anything.
c++ -shared -fuse-ld=lld -o /dev/null "${objects[@]}" \
    -Wl,--version-script=../src/driver_exports.map,--gc-sections,--print-gc-sections |
  sed -n 's|^removing unused section \(src/[^/]*\)/CMakeFiles/[^/]*\(.*\)\.o:(\.text\.\(_Z.*\))$|\3 \1\2|p' | sort |
  join - <(nm --defined-only "${objects[@]}" | awk '$2 == "T" { print $3 }' | sort -u) |
  awk '{ print $2 ": " $1 }' | c++filt | sort -u
