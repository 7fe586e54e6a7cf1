#!/usr/bin/env bash
# What faults.bcfzip costs a run: zennovar-run on a generated model whose every element is at
# fault, with and without --bcf, alternating. Reports the medians of the whole run (wall
# seconds and CPU seconds, user and system over every thread) and of the seconds from the
# start of the log to the end of the run's files (the phases "log" and "workbook" of --times,
# which with --bcf include writing faults.bcfzip, begun right after the workbook), and peak
# memory of both. On these VMs a whole run varies by a few tenths of a second from one to
# the next, more than the BCF file costs; the files' phase and the CPU time are the steadier
# figures, and the share is the added files' time against the median run without.
#
#   bench/run/bcf.sh [SIZE_MB]      (default: 800, about 400,000 faulty objects)
#
# The model is ifc-gen-model's v1.3 layout (ten elements per containment) from a tree code of
# CODEDATA_ROWS rows (default 100000), with quantity sets named for another tree-code version
# (209912_01), so that every element carries ED3102-1 in the data-check workbook and every
# one of them is a component of the BCF file's topic. The run works in a working folder of
# its own whose `data` holds the workbook and its cache. RUNS times (default 7) it converts
# without and then with --bcf.
#
# Model and workbook go to /tmp/zn-bcf-data; the model is deleted afterwards unless KEEP=1.
# The build goes to BUILD_DIR (default <repo>/build-bench). On a shared machine, run the whole
# script under the build lock: flock /tmp/zn-build.lock bench/run/bcf.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/bench/ifc/common.sh"
runs=${RUNS:-7}
rows=${CODEDATA_ROWS:-100000}
mb=${1:-800}

build_targets zennovar_run ifc-gen-model codedata_gen
run=$build/cli/zennovar-run/zennovar-run
gen=$build/bench/ifc/ifc-gen-model

dir=/tmp/zn-bcf-data
mkdir -p "$dir"
workbook=$dir/codedata_202501_01.xlsx
[ -f "$workbook" ] || "$build/tools/codedata_gen/codedata-gen" --rows "$rows" --seed 1 "$workbook" >/dev/null
model=$dir/v13-other-version-$mb.ifc
[ -f "$model" ] || "$gen" --layout v13 --code-version 209912_01 --codedata-rows "$rows" --codedata-seed 1 \
  "$model" "$mb" 2>/dev/null

work=$(mktemp -d /tmp/zn-bcf-work.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
cp "$workbook" "$work/data/"
(cd "$work" && "$run" "$model" >/dev/null 2>&1 || true)  # the first run writes the cache
rm -rf "$work/output"
cat "$model" >/dev/null  # into the page cache, as for every later run

# one_run [--bcf]: prints "wall_s cpu_s files_s rss_kb" of one conversion.
one_run() {
  local t0 t1 out
  t0=$(now)
  out=$(cd "$work" && { /usr/bin/time -f 'usage %U %S %M' "$run" --times "$@" "$model" >/dev/null; } 2>&1 || true)
  t1=$(now)
  local usage json
  usage=$(echo "$out" | sed -n 's/^usage //p')
  json=$(echo "$out" | grep '^{')
  read -r user sys rss <<<"$usage"
  echo "$(echo "$t1 - $t0" | bc -l) $(echo "$user + $sys" | bc -l)" \
    "$(echo "$(echo "$json" | field log) + $(echo "$json" | field workbook)" | bc -l) $rss"
}

declare -A col
for k in wall cpu files rss; do col[plain_$k]="" col[bcf_$k]=""; done
objects=0 bcf_bytes=0
for ((i = 0; i < runs; i++)); do
  for kind in plain bcf; do
    args=()
    [ "$kind" = bcf ] && args=(--bcf)
    read -r wall cpu files rss < <(one_run "${args[@]}")
    col[${kind}_wall]+="$wall " col[${kind}_cpu]+="$cpu " col[${kind}_files]+="$files " col[${kind}_rss]+="$rss "
    if [ "$kind" = bcf ]; then
      bcf=$(ls "$work"/output/*/faults.bcfzip)
      bcf_bytes=$(stat -c %s "$bcf")
      objects=$(unzip -p "$bcf" '*/viewpoint.bcfv' | grep -c '<Component ' || true)
    fi
    rm -rf "$work/output"
  done
done

med() { tr ' ' '\n' <<<"${col[$1]}" | grep . | median; }
pw=$(med plain_wall) bw=$(med bcf_wall) pc=$(med plain_cpu) bc_=$(med bcf_cpu)
pf=$(med plain_files) bf=$(med bcf_files) pr=$(med plain_rss) br=$(med bcf_rss)
echo "model v13-other-$mb: $objects components in faults.bcfzip ($(echo "$bcf_bytes / 1000000" | bc -l | xargs printf '%.1f') MB)"
printf '%-12s %10s %10s %10s %10s\n' "" wall_s cpu_s files_s rss_mb
printf '%-12s %10.3f %10.3f %10.3f %10.0f\n' "without" "$pw" "$pc" "$pf" "$(echo "$pr / 1024" | bc -l)"
printf '%-12s %10.3f %10.3f %10.3f %10.0f\n' "with --bcf" "$bw" "$bc_" "$bf" "$(echo "$br / 1024" | bc -l)"
printf 'added by --bcf: files %.3f s = %.1f %% of the run; cpu %.1f %%; wall %.1f %% (noisy)\n' \
  "$(echo "$bf - $pf" | bc -l)" "$(echo "($bf - $pf) * 100 / $pw" | bc -l)" "$(echo "($bc_ - $pc) * 100 / $pc" | bc -l)" \
  "$(echo "($bw - $pw) * 100 / $pw" | bc -l)"
for k in plain_wall bcf_wall plain_files bcf_files; do echo "$k: ${col[$k]}"; done
[ "${KEEP:-0}" = 1 ] || rm -f "$model"
