#!/usr/bin/env bash
# The IFC reader on models shaped like real ones: large relationships and shared sets.
#
#   bench/ifc/shapes.sh [targets|growth|all]      (default: all)
#
# targets: two pairs of 800 MB models (SIZE_MB): ten elements per containment against every
#   element in one containment, and one property set per ten elements against one set shared
#   by every element (models of about the same element count); ifc-walk RUNS times each
#   (median, default 5), web-ifc's whole walk PEER_RUNS times on the shaped ones (default 1;
#   0 leaves the peer out).
# growth: each shape at GROWTH_MB (default 20) and four times that: one containment of all
#   elements, one set shared by all, one assembly of all elements outside any structure.
#   The time ratio of the larger model to the smaller one should stay near 4.
#
# Models go to /tmp/zn-shape-*.ifc and are deleted afterwards unless KEEP=1. The build goes to
# BUILD_DIR (default <repo>/build-bench). On a shared machine, run the whole script under the
# build lock: flock /tmp/zn-build.lock bench/ifc/shapes.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/bench/ifc/common.sh"
runs=${RUNS:-5}
size_mb=${SIZE_MB:-800}
growth_mb=${GROWTH_MB:-20}
what=${1:-all}

build_targets ifc-walk ifc-gen-model
walk=$build/cli/ifc-walk/ifc-walk
gen=$build/bench/ifc/ifc-gen-model
install_peer

# model NAME MB GENERATOR-OPTIONS...: generates /tmp/zn-shape-NAME-MB.ifc unless it exists.
model() {
  local name=$1 mb=$2
  shift 2
  local path=/tmp/zn-shape-$name-$mb.ifc
  [ -f "$path" ] || "$gen" "$@" "$path" "$mb" 2>/dev/null
  echo "$path"
}

# walk_median PATH: median wall time of ifc-walk over RUNS runs; its last JSON line goes to
# $last (the function runs in a subshell).
last=$(mktemp)
trap 'rm -f "$last"' EXIT
walk_median() {
  local times=() t0 t1
  cat "$1" >/dev/null  # into the page cache, as for every later run
  for ((i = 0; i < runs; i++)); do
    t0=$(now); "$walk" "$1" | tail -n 1 >"$last"; t1=$(now)
    times+=("$(echo "$t1 - $t0" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | median
}

# peer_walk PATH: median of web-ifc's whole walk (open included) over PEER_RUNS runs.
peer_walk() {
  local totals=() w
  for ((i = 0; i < peer_runs; i++)); do
    w=$(node --max-old-space-size=16384 "$repo/bench/ifc/webifc_walk.js" "$peer" "$1" | tail -n 1)
    totals+=("$(echo "$w" | sed -n 's/.*"seconds":\([0-9.]*\).*/\1/p')")
  done
  printf '%s\n' "${totals[@]}" | median
}

cleanup() { [ "${KEEP:-0}" = 1 ] || rm -f "$@"; }

if [ "$what" = targets ] || [ "$what" = all ]; then
  echo "== targets: $size_mb MB, ifc-walk medians of $runs, web-ifc's whole walk (open + walk) of $peer_runs"
  printf '%-28s %10s %12s %12s %12s %14s %10s\n' shape walk_s rss_mb objects vs_pair web_whole_s speedup
  for shape in ten-per-containment all-in-one-containment set-per-ten-elements one-set-for-all; do
    case $shape in
      ten-per-containment) path=$(model contained-10 "$size_mb") ;;
      all-in-one-containment) path=$(model contained-all "$size_mb" --per-containment all) ;;
      set-per-ten-elements) path=$(model shared-10 "$size_mb" --per-pset 10) ;;
      one-set-for-all) path=$(model shared-all "$size_mb" --per-pset all) ;;
    esac
    s=$(walk_median "$path")
    web=- speedup=- ratio=-
    case $shape in
      ten-per-containment | set-per-ten-elements) base=$s ;;
      *)
        ratio=$(echo "$s / $base" | bc -l | xargs printf '%.2f')
        if [ "$peer_runs" -gt 0 ]; then
          web=$(peer_walk "$path")
          speedup=$(echo "$web / $s" | bc -l | xargs printf '%.1f')
        fi ;;
    esac
    printf '%-28s %10.3f %12.1f %12s %12s %14s %10s\n' "$shape" "$s" "$(field peak_rss_mb <"$last")" \
      "$(field objects <"$last")" "$ratio" "$web" "$speedup"
    cleanup "$path"
  done
fi

if [ "$what" = growth ] || [ "$what" = all ]; then
  big=$((growth_mb * 4))
  echo "== growth: $growth_mb MB against $big MB, ifc-walk medians of $runs"
  printf '%-28s %10s %10s %10s %10s %10s\n' shape objects_1x objects_4x time_1x time_4x ratio
  for shape in one-containment one-shared-set one-assembly; do
    # A megabyte of the model holds about 510 elements: the assembly's size follows the model's.
    case $shape in
      one-containment) small_opts=(--per-containment all) large_opts=("${small_opts[@]}") ;;
      one-shared-set) small_opts=(--per-pset all) large_opts=("${small_opts[@]}") ;;
      one-assembly)
        small_opts=(--assembly-parts $((growth_mb * 520)) --assembly-every 1 --assemblies-uncontained)
        large_opts=(--assembly-parts $((big * 520)) --assembly-every 1 --assemblies-uncontained) ;;
    esac
    small=$(model "$shape" "$growth_mb" "${small_opts[@]}")
    large=$(model "$shape" "$big" "${large_opts[@]}")
    t1=$(walk_median "$small"); o1=$(field objects <"$last")
    t4=$(walk_median "$large"); o4=$(field objects <"$last")
    printf '%-28s %10s %10s %10.3f %10.3f %10.2f\n' "$shape" "$o1" "$o4" "$t1" "$t4" "$(echo "$t4 / $t1" | bc -l)"
    cleanup "$small" "$large"
  done
fi
