#!/usr/bin/env bash
# Usage: outside_build_test.sh BUILD_FOLDER SCRATCH_FOLDER
# Installs a build into a prefix, then builds the examples against it as a project of their own would, once with CMake
# and once with pkg-config, and checks that both triangles draw the same picture and that the call trace's strings file
# was installed.
set -euo pipefail
build=$1
scratch=$2
examples=$(cd "$(dirname "$0")" && pwd)

rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
# The call trace's names come with the rest.
cmp "$build/share/vekogl_strings.conf" "$scratch/prefix/share/vekogl_strings.conf"
export VEK_ROOT=$scratch/root

cmake -S "$examples" -B "$scratch/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/cmake" >/dev/null
"$scratch/cmake/triangle" "$scratch/cmake.png"

export PKG_CONFIG_PATH=$scratch/prefix/lib/pkgconfig
# shellcheck disable=SC2046
cc "$examples/triangle.c" "$examples/save_window.c" -I"$examples" $(pkg-config --cflags --libs vekgl) -lpng \
  -o "$scratch/triangle"
(cd / && "$scratch/triangle" "$scratch/pkg-config.png")
cmp "$scratch/cmake.png" "$scratch/pkg-config.png"
