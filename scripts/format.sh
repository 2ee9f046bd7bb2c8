#!/usr/bin/env bash
# Usage: scripts/format.sh [--check] [FILE...]
# Formats the named files, or every source file of the repository when none is named; with --check it changes
# nothing and reports those that are not formatted. Named files are taken relative to where the caller stands, and
# those that are not C or C++ sources (.h, .c, .cpp) are passed over, so that a list of changed files can be given.
set -euo pipefail

usage() {
  sed -n 2p "$0" >&2
  exit 2
}

mode=(-i)
named=()
while (($#)); do
  case $1 in
    --check) mode=(--dry-run --Werror) ;;
    --) shift; named+=("$@"); break ;;
    -*) usage ;;
    *) named+=("$1") ;;
  esac
  shift
done

format() {
  xargs -0 -r -n 32 -P "$(nproc)" clang-format "${mode[@]}" --
}

if ((${#named[@]})); then
  sources=()
  for file in "${named[@]}"; do
    [[ -f $file ]] || { echo "format.sh: no such file: $file" >&2; exit 2; }
    case $file in
      *.h | *.c | *.cpp) sources+=("$file") ;;
    esac
  done
  ((${#sources[@]})) || exit 0
  printf '%s\0' "${sources[@]}" | format
else
  cd "$(dirname "$0")/.."
  git ls-files -z '*.h' '*.c' '*.cpp' | format
fi
