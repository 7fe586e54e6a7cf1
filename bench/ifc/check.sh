#!/usr/bin/env bash
# The IFC route (ifc-check: open, checks, walk, both layouts, records, its JSON line) against
# the reader's bare walk (ifc-walk) on the same generated models.
#
#   bench/ifc/check.sh [SIZE_MB]      (default: 800)
#
# Generates a tree code of CODEDATA_ROWS rows (default 100000) with codedata-gen and, from the
# same rows, models of SIZE_MB whose every element carries a clean v1.3 quantity set: one with
# ten elements per containment, one with every element in one containment, and one with v0.2
# sets. Then, RUNS times (default 5), alternately walks each model with ifc-walk and checks it
# with ifc-check (its output to /dev/null; the tree code from its cache, as in every run after
# the first), and prints the medians, the ratio, and ifc-check's peak memory.
#
# Models and the workbook go to /tmp/zn-check-*; models are deleted afterwards unless KEEP=1.
# The build goes to BUILD_DIR (default <repo>/build-bench). On a shared machine, run the whole
# script under the build lock: flock /tmp/zn-build.lock bench/ifc/check.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/bench/ifc/common.sh"
runs=${RUNS:-5}
rows=${CODEDATA_ROWS:-100000}
mb=${1:-800}

build_targets ifc-walk ifc-check ifc-gen-model codedata_gen
walk=$build/cli/ifc-walk/ifc-walk
check=$build/cli/ifc-check/ifc-check
gen=$build/bench/ifc/ifc-gen-model

dir=/tmp/zn-check-data
mkdir -p "$dir"
workbook=$dir/codedata_202501_01.xlsx
[ -f "$workbook" ] || "$build/tools/codedata_gen/codedata-gen" --rows "$rows" --seed 1 "$workbook" >/dev/null
"$check" --codedata "$workbook" /nonexistent.ifc >/dev/null  # loads the workbook once: writes its cache

printf '%-24s %10s %10s %8s %14s %14s %10s\n' model walk_s check_s ratio check_rss_mb file_mb objects
for shape in v13-ten-per-containment v13-all-in-one v02-ten-per-containment; do
  case $shape in
    v13-ten-per-containment) opts=(--layout v13) ;;
    v13-all-in-one) opts=(--layout v13 --per-containment all) ;;
    v02-ten-per-containment) opts=(--layout v02) ;;
  esac
  model=/tmp/zn-check-$shape-$mb.ifc
  [ -f "$model" ] || "$gen" "${opts[@]}" --codedata-rows "$rows" --codedata-seed 1 "$model" "$mb" 2>/dev/null
  cat "$model" >/dev/null  # into the page cache, as for every later run
  walks=() checks=() rss=()
  for ((i = 0; i < runs; i++)); do
    t0=$(now); "$walk" "$model" >/dev/null; t1=$(now)
    walks+=("$(echo "$t1 - $t0" | bc -l)")
    t0=$(now); rss+=("$( { /usr/bin/time -f '%M' "$check" --codedata "$workbook" "$model" >/dev/null; } 2>&1 | tail -n 1)"); t1=$(now)
    checks+=("$(echo "$t1 - $t0" | bc -l)")
  done
  w=$(printf '%s\n' "${walks[@]}" | median)
  c=$(printf '%s\n' "${checks[@]}" | median)
  r=$(printf '%s\n' "${rss[@]}" | median)
  objects=$("$walk" "$model" | sed -n 's/.*"objects": *\([0-9]*\).*/\1/p')
  printf '%-24s %10.3f %10.3f %8.2f %14.0f %14.0f %10s\n' "$shape" "$w" "$c" "$(echo "$c / $w" | bc -l)" \
    "$(echo "$r / 1024" | bc -l)" "$(echo "$(stat -c %s "$model") / 1000000" | bc -l)" "$objects"
  [ "${KEEP:-0}" = 1 ] || rm -f "$model"
done
