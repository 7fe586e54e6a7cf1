#!/usr/bin/env bash
# A whole conversion run (zennovar-run: tree code from its cache, open, checks and walk,
# totals, log, workbook, estimation XML) against the reader's bare walk (ifc-walk) on the same
# generated model, with the seconds of each phase of the run.
#
#   bench/run/run.sh [SIZE_MB]      (default: 800)
#
# Generates a tree code of CODEDATA_ROWS rows (default 100000) with codedata-gen and, from the
# same rows, a model of SIZE_MB whose every element carries a clean v1.3 quantity set (ten
# elements per containment). The run works in a working folder of its own whose `data` holds
# the workbook and its cache, as every run after the first finds them. RUNS times (default 3)
# it walks the model with ifc-walk and converts it with zennovar-run, then prints the medians,
# the ratio, zennovar-run's peak memory and the median seconds of each phase.
#
# The model and the workbook go to /tmp/zn-check-*; the model is deleted afterwards unless
# KEEP=1. The build goes to BUILD_DIR (default <repo>/build-bench). On a shared machine, run
# the whole script under the build lock: flock /tmp/zn-build.lock bench/run/run.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/bench/ifc/common.sh"
runs=${RUNS:-3}
rows=${CODEDATA_ROWS:-100000}
mb=${1:-800}

build_targets ifc-walk zennovar_run ifc-gen-model codedata_gen
walk=$build/cli/ifc-walk/ifc-walk
run=$build/cli/zennovar-run/zennovar-run
gen=$build/bench/ifc/ifc-gen-model

dir=/tmp/zn-check-data
mkdir -p "$dir"
workbook=$dir/codedata_202501_01.xlsx
[ -f "$workbook" ] || "$build/tools/codedata_gen/codedata-gen" --rows "$rows" --seed 1 "$workbook" >/dev/null
model=/tmp/zn-check-v13-ten-per-containment-$mb.ifc
[ -f "$model" ] || "$gen" --layout v13 --codedata-rows "$rows" --codedata-seed 1 "$model" "$mb" 2>/dev/null

work=$(mktemp -d /tmp/zn-run-work.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
cp "$workbook" "$work/data/"
(cd "$work" && "$run" "$model" >/dev/null 2>&1 || true)  # the first run writes the cache
rm -rf "$work/output"
cat "$model" >/dev/null  # into the page cache, as for every later run

walks=() totals=() rss=() phases=()
for ((i = 0; i < runs; i++)); do
  t0=$(now); "$walk" "$model" >/dev/null; t1=$(now)
  walks+=("$(echo "$t1 - $t0" | bc -l)")
  t0=$(now)
  out=$(cd "$work" && { /usr/bin/time -f 'rss %M' "$run" --times "$model" >/dev/null; } 2>&1)
  t1=$(now)
  totals+=("$(echo "$t1 - $t0" | bc -l)")
  rss+=("$(echo "$out" | sed -n 's/^rss //p')")
  phases+=("$(echo "$out" | grep '^{')")
  rm -rf "$work/output"
done

w=$(printf '%s\n' "${walks[@]}" | median)
t=$(printf '%s\n' "${totals[@]}" | median)
r=$(printf '%s\n' "${rss[@]}" | median)
printf '%-10s %10s %10s %8s %12s %10s %14s\n' model walk_s run_s ratio run_rss_mb file_mb workbook_mb
printf '%-10s %10.3f %10.3f %8.2f %12.0f %10.0f %14.0f\n' "v13-$mb" "$w" "$t" "$(echo "$t / $w" | bc -l)" \
  "$(echo "$r / 1024" | bc -l)" "$(echo "$(stat -c %s "$model") / 1000000" | bc -l)" \
  "$(echo "$(stat -c %s "$workbook") / 1000000" | bc -l)"
echo "median seconds per phase:"
for p in codedata open walk_and_checks totals log workbook xml; do
  printf '  %-16s %8.3f\n' "$p" "$(printf '%s\n' "${phases[@]}" | field "$p" | median)"
done
[ "${KEEP:-0}" = 1 ] || rm -f "$model"
