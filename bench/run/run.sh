#!/usr/bin/env bash
# A whole conversion run (zennovar-run: tree code from its cache, open, checks and walk,
# totals, log, workbook, estimation XML) against the reader's bare walk (ifc-walk) on the same
# generated model, with the seconds of each phase of the run.
#
#   bench/run/run.sh [SIZE_MB]      (default: 800)
#
# Generates a tree code of CODEDATA_ROWS rows (default 100000) with codedata-gen and, from the
# same rows, a model of SIZE_MB whose every element carries a clean quantity set. The model's
# shape comes from the environment:
#   LAYOUT=v13|v02          the sets' layout (default v13)
#   PER_CONTAINMENT=N|all   elements per spatial containment (default 10; all: one containment)
#   WORK_TYPES=N            work types used, Zipf-weighted (default 300; 0: all, evenly)
#   QUESTION_NAMES=N        different question names of the tree code (default 60; 0: six), so
#                           that the object sheet has hundreds of columns, as with real models
#   FILES=N                 the run converts N models of SIZE_MB / N each (default 1) The run works in a working folder of its own whose `data` holds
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

layout=${LAYOUT:-v13}
per_containment=${PER_CONTAINMENT:-10}
work_types=${WORK_TYPES:-300}
question_names=${QUESTION_NAMES:-60}
files=${FILES:-1}
shape=$layout-c$per_containment-w$work_types-q$question_names

dir=/tmp/zn-check-data-q$question_names
mkdir -p "$dir"
workbook=$dir/codedata_202501_01.xlsx
[ -f "$workbook" ] || "$build/tools/codedata_gen/codedata-gen" --rows "$rows" --seed 1 \
  --question-names "$question_names" "$workbook" >/dev/null
models=()
for ((f = 1; f <= files; f++)); do
  model=/tmp/zn-check-$shape-$mb-$f-of-$files.ifc
  [ -f "$model" ] || "$gen" --layout "$layout" --per-containment "$per_containment" --work-types "$work_types" \
    --question-names "$question_names" --codedata-rows "$rows" --codedata-seed 1 \
    "$model" "$(echo "$mb / $files" | bc -l)" 2>/dev/null
  models+=("$model")
done

work=$(mktemp -d /tmp/zn-run-work.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
cp "$workbook" "$work/data/"
(cd "$work" && "$run" "${models[0]}" >/dev/null 2>&1 || true)  # the first run writes the cache
rm -rf "$work/output"
cat "${models[@]}" >/dev/null  # into the page cache, as for every later run

walks=() totals=() rss=() cpu=() phases=()
for ((i = 0; i < runs; i++)); do
  t0=$(now); for m in "${models[@]}"; do "$walk" "$m" >/dev/null; done; t1=$(now)
  walks+=("$(echo "$t1 - $t0" | bc -l)")
  t0=$(now)
  out=$(cd "$work" && { /usr/bin/time -f 'rss %M cpu %P' "$run" --times "${models[@]}" >/dev/null; } 2>&1)
  t1=$(now)
  totals+=("$(echo "$t1 - $t0" | bc -l)")
  rss+=("$(echo "$out" | sed -n 's/^rss \([0-9]*\) cpu.*/\1/p')")
  cpu+=("$(echo "$out" | sed -n 's/^rss [0-9]* cpu \([0-9]*\)%.*/\1/p')")
  phases+=("$(echo "$out" | grep '^{')")
  rm -rf "$work/output"
done

w=$(printf '%s\n' "${walks[@]}" | median)
t=$(printf '%s\n' "${totals[@]}" | median)
r=$(printf '%s\n' "${rss[@]}" | median)
c=$(printf '%s\n' "${cpu[@]}" | median)
bytes=0
for m in "${models[@]}"; do bytes=$((bytes + $(stat -c %s "$m"))); done
# The object sheet's columns, from its dimension ("A1:AJM79498").
(cd "$work" && "$run" "${models[@]}" >/dev/null 2>&1 || true)
dim=$( (unzip -p "$work"/output/*/result.xlsx xl/worksheets/sheet1.xml | head -c 4096 |
  sed -n 's/.*<dimension ref="A1:\([A-Z]*\)[0-9]*".*/\1/p') 2>/dev/null || true)
columns=0
for ((i = 0; i < ${#dim}; i++)); do columns=$((columns * 26 + $(printf '%d' "'${dim:i:1}") - 64)); done
rm -rf "$work/output"
printf '%-28s %8s %8s %7s %11s %8s %8s %12s %8s\n' model walk_s run_s ratio run_rss_mb cpu_% file_mb workbook_mb columns
printf '%-28s %8.3f %8.3f %7.2f %11.0f %8.0f %8.0f %12.0f %8s\n' "$shape-$mb/$files" "$w" "$t" \
  "$(echo "$t / $w" | bc -l)" "$(echo "$r / 1024" | bc -l)" "$c" "$(echo "$bytes / 1000000" | bc -l)" \
  "$(echo "$(stat -c %s "$workbook") / 1000000" | bc -l)" "$columns"
echo "median seconds per phase:"
for p in codedata open walk_and_checks totals log workbook xml; do
  printf '  %-16s %8.3f\n' "$p" "$(printf '%s\n' "${phases[@]}" | field "$p" | median)"
done
[ "${KEEP:-0}" = 1 ] || rm -f "${models[@]}"
