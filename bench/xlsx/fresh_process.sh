#!/usr/bin/env bash
# Loads a generated 100,000-row tree-code workbook in fresh codedata-load processes, as a
# conversion run does once per program start: cold (no cache) and from the cache. Prints
# the loader's own time ("seconds" of the JSON line) of each run and the medians.
# Usage: bench/xlsx/fresh_process.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build="${1:-build}"
runs="${2:-7}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
book="$dir/codedata_202501_01.xlsx"
"$build/tools/codedata_gen/codedata-gen" --rows 100000 "$book"
seconds() { "$build/cli/codedata-load/codedata-load" "$book" | tail -1 | sed 's/.*"seconds":\([0-9.e-]*\).*/\1/'; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
cold=(); cached=()
for _ in $(seq "$runs"); do rm -f "$dir/codedata_202501_01.pkl"; cold+=("$(seconds)"); done
for _ in $(seq "$runs"); do cached+=("$(seconds)"); done
echo "cold load   (s): ${cold[*]}"
echo "cache load  (s): ${cached[*]}"
echo "median cold  $(printf '%s\n' "${cold[@]}" | median) s"
echo "median cache $(printf '%s\n' "${cached[@]}" | median) s"
