#!/usr/bin/env bash
# The civil routes against their floors on generated models, with zennovar-run's phases:
#   J-LandXML: zennovar-run --type J-LandXML on a model of SIZE_MB (default 200) against
#              `xmllint --stream --noout` on the same file;
#   civil Excel: zennovar-run --type Excel on a workbook of EXCEL_ROWS rows (default 200000)
#              against reading it with our workbook reader alone (xlsx-read-text).
#
#   bench/civil/run.sh [SIZE_MB]
#
# Both models match a tree code of CODEDATA_ROWS rows (default 2000) made by codedata-gen; the
# runs work in a working folder of their own whose `data` holds the workbook and its cache.
# RUNS times (default 3) each; medians, ratios, zennovar-run's peak memory and the median
# seconds of each phase. BEFORE=PATH also times another build of zennovar-run (an earlier
# commit's) in each round, right before this one. Models go to /tmp/zn-civil-*; deleted
# afterwards unless KEEP=1. The
# build goes to BUILD_DIR (default <repo>/build-bench). On a shared machine, run the whole
# script under the build lock: flock /tmp/zn-build.lock bench/civil/run.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/bench/ifc/common.sh"
runs=${RUNS:-3}
rows=${CODEDATA_ROWS:-2000}
excel_rows=${EXCEL_ROWS:-200000}
mb=${1:-200}

build_targets zennovar_run landxml_gen civil_gen codedata_gen xlsx_read_text
run=$build/cli/zennovar-run/zennovar-run

work=$(mktemp -d /tmp/zn-civil-work.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
"$build/tools/codedata_gen/codedata-gen" --rows "$rows" --seed 1 "$work/data/codedata_202501_01.xlsx" >/dev/null

xml=/tmp/zn-civil-$mb.xml
[ -f "$xml" ] || "$build/tools/landxml_gen/landxml-gen" --megabytes "$mb" --codedata-rows "$rows" --codedata-seed 1 "$xml"
xlsx=/tmp/zn-civil-$excel_rows.xlsx
[ -f "$xlsx" ] || "$build/tools/civil_gen/civil-gen" --sections $((excel_rows / 8)) --items 8 --codedata-rows "$rows" --codedata-seed 1 "$xlsx"
(cd "$work" && "$run" --type J-LandXML "$xml" >/dev/null 2>&1 || true)  # the first run writes the cache
rm -rf "$work/output"

# bench_one NAME FLOOR_COMMAND... -- RUN_ARGS...
bench_one() {
  local name=$1; shift
  local floor=()
  while [ "$1" != -- ]; do floor+=("$1"); shift; done
  shift
  cat "${@: -1}" >/dev/null  # the model into the page cache
  local floors=() totals=() rss=() phases=() before=() before_rss=() out t0 t1
  for ((i = 0; i < runs; i++)); do
    t0=$(now); "${floor[@]}" >/dev/null; t1=$(now)
    floors+=("$(echo "$t1 - $t0" | bc -l)")
    if [ -n "${BEFORE:-}" ]; then  # the earlier build, in the same round
      t0=$(now)
      out=$(cd "$work" && { /usr/bin/time -f 'rss %M' "$BEFORE" "$@" >/dev/null; } 2>&1)
      t1=$(now)
      before+=("$(echo "$t1 - $t0" | bc -l)")
      before_rss+=("$(echo "$out" | sed -n 's/^rss //p')")
      rm -rf "$work/output"
    fi
    t0=$(now)
    out=$(cd "$work" && { /usr/bin/time -f 'rss %M' "$run" --times --json "$@" >"$work/stdout"; } 2>&1)
    t1=$(now)
    tail -n 1 "$work/stdout" | grep -q '"status":0' || { echo "$name: the run did not succeed" >&2; tail -n 20 "$work/stdout" >&2; exit 1; }
    totals+=("$(echo "$t1 - $t0" | bc -l)")
    rss+=("$(echo "$out" | sed -n 's/^rss //p')")
    phases+=("$(echo "$out" | grep '^{')")
    rm -rf "$work/output"
  done
  local f t r
  f=$(printf '%s\n' "${floors[@]}" | median)
  t=$(printf '%s\n' "${totals[@]}" | median)
  r=$(printf '%s\n' "${rss[@]}" | median)
  printf '%-12s %10.3f %10.3f %8.2f %12.0f %10.0f\n' "$name" "$f" "$t" "$(echo "$t / $f" | bc -l)" \
    "$(echo "$r / 1024" | bc -l)" "$(echo "$(stat -c %s "${@: -1}") / 1000000" | bc -l)"
  if [ -n "${BEFORE:-}" ]; then
    local b
    b=$(printf '%s\n' "${before[@]}" | median)
    printf '    %-16s %8.3f s, %.2fx the floor, %.0f MB\n' before "$b" "$(echo "$b / $f" | bc -l)" \
      "$(echo "$(printf '%s\n' "${before_rss[@]}" | median) / 1024" | bc -l)"
  fi
  for p in codedata open walk_and_checks log workbook xml; do
    printf '    %-16s %8.3f\n' "$p" "$(printf '%s\n' "${phases[@]}" | field "$p" | median)"
  done
}

printf '%-12s %10s %10s %8s %12s %10s\n' model floor_s run_s ratio run_rss_mb file_mb
bench_one "J-LandXML" xmllint --stream --noout --huge "$xml" -- --type J-LandXML "$xml"
bench_one "Excel" "$build/bench/civil/xlsx-read-text" "$xlsx" -- --type Excel "$xlsx"
[ "${KEEP:-0}" = 1 ] || rm -f "$xml" "$xlsx"
