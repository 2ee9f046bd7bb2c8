#!/usr/bin/env bash
# Usage: scripts/format.sh [--check] [FILE...]
# Formats the named files, or every source file of the repository when none is named; with --check it changes
# nothing and reports those that are not formatted.
set -euo pipefail

usage() {
  sed -n 2p "$0" >&2
  exit 2
}

mode=(-i)
files=()
while (($#)); do
  case $1 in
    --check) mode=(--dry-run --Werror) ;;
    --) shift; files+=("$@"); break ;;
    -*) usage ;;
    *) files+=("$1") ;;
  esac
  shift
done

if ((${#files[@]})); then
  for file in "${files[@]}"; do
    [[ -f $file ]] || { echo "format.sh: no such file: $file" >&2; exit 2; }
  done
  # Named files are taken as the caller wrote them, relative to where it stands.
  printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" clang-format "${mode[@]}"
else
  cd "$(dirname "$0")/.."
  git ls-files -z '*.h' '*.c' '*.cpp' | xargs -0 -n 32 -P "$(nproc)" clang-format "${mode[@]}"
fi
