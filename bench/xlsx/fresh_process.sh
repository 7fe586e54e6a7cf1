#!/usr/bin/env bash
# Loads a generated tree-code workbook in fresh codedata-load processes, as a conversion run
# does once per program start: cold (no cache: reads the workbook, writes the cache) and from
# the cache. Prints the loader's own time ("seconds" of the JSON line) of each run and the
# medians. With a second build folder, the two builds' loaders alternate run by run (on the
# same workbook), so that both see the machine in the same state.
# Usage: bench/xlsx/fresh_process.sh [BUILD_DIR] [RUNS] [OTHER_BUILD_DIR]
#   ROWS=126000 (default) sets the workbook's rows; KEEP_DIR=dir keeps the workbook there.
# Run it under the machine's build lock: flock /tmp/zn-build.lock bench/xlsx/fresh_process.sh ...
set -euo pipefail
build="${1:-build}"
runs="${2:-7}"
other="${3:-}"
rows="${ROWS:-126000}"
if [ -n "${KEEP_DIR:-}" ]; then
  dir="$KEEP_DIR"
  mkdir -p "$dir"
else
  dir="$(mktemp -d)"
  trap 'rm -rf "$dir"' EXIT
fi
book="$dir/codedata_202501_01.xlsx"
cache="$dir/codedata_202501_01.pkl"
[ -f "$book" ] || "$build/tools/codedata_gen/codedata-gen" --rows "$rows" "$book"
# EVERY_COLUMN=1: the cache load's time includes building every column (the loader builds a
# column when it is first used).
flag=()
[ -n "${EVERY_COLUMN:-}" ] && flag=(--every-column)
seconds() { "$1/cli/codedata-load/codedata-load" "${flag[@]}" "$book" | tail -1 | sed 's/.*"seconds":\([0-9.e-]*\).*/\1/'; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
builds=("$build")
[ -n "$other" ] && builds+=("$other")
declare -A cold cached
for _ in $(seq "$runs"); do
  for b in "${builds[@]}"; do
    rm -f "$cache"
    cold[$b]+="$(seconds "$b") "
    cached[$b]+="$(seconds "$b") "
  done
done
echo "workbook: $rows rows, $(stat -c %s "$book") bytes; cache: $(stat -c %s "$cache") bytes"
for b in "${builds[@]}"; do
  echo "$b cold load   (s): ${cold[$b]}"
  echo "$b cache load  (s): ${cached[$b]}"
  echo "$b median cold  $(echo "${cold[$b]}" | median) s, median cache $(echo "${cached[$b]}" | median) s"
done
