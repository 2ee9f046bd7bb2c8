#!/usr/bin/env bash
# Usage: scripts/fuzz.sh NAME [seconds [libFuzzer option...]]
# Builds fuzz/NAME_fuzzer.cpp and runs it. What it learns is kept in build-fuzz/corpus/NAME.
set -euo pipefail
cd "$(dirname "$0")/.."

name=${1:?which fuzzer?}
scripts/install_packages.sh clang libclang-rt-dev
cmake --preset fuzz >/dev/null
cmake --build build-fuzz --target "fuzz_$name"
mkdir -p "build-fuzz/corpus/$name" build-fuzz/findings
options=()
# An input of GL calls lights a large share of the driver's counters: weighing each of them for the schedule takes
# more than ten times as long as running the input.
[[ $name == gl_calls ]] && options+=(-entropic=0)
ASAN_OPTIONS=allocator_may_return_null=1 "build-fuzz/bin/fuzz_$name" -max_total_time="${2:-60}" -timeout=30 \
  -rss_limit_mb=4096 "${options[@]}" -artifact_prefix="build-fuzz/findings/$name-" "${@:3}" "build-fuzz/corpus/$name" "fuzz/corpus/$name"
