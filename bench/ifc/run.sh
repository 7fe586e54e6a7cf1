#!/usr/bin/env bash
# Benchmark of the IFC reader on generated models.
#
#   bench/ifc/run.sh [SIZE_MB ...]        (default: 80 800)
#
# For each size it generates /tmp/zn-bench-<size>.ifc (unless it exists), then, RUNS times
# (default 5), reads it with `wc -l` (the floor: one pass over the bytes) and walks it with
# ifc-walk; then walks it PEER_RUNS times (default 1) with the npm package web-ifc in node,
# installed into WEBIFC_DIR (default /tmp/webifc-peer, outside the repository). It prints the
# medians as a table. Models are deleted afterwards unless KEEP=1.
#
# The build goes to BUILD_DIR (default <repo>/build-bench). On a shared machine, run the
# whole script under the build lock: flock /tmp/zn-build.lock bench/ifc/run.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/bench/ifc/common.sh"
runs=${RUNS:-5}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(80 800)

build_targets ifc-walk ifc-gen-model
walk=$build/cli/ifc-walk/ifc-walk
gen=$build/bench/ifc/ifc-gen-model
install_peer

printf '%-8s %10s %10s %12s %12s %10s %12s %14s %12s %12s\n' size_mb wc_l_s walk_s walk_mb_s walk_rss_mb walk/wc web_open_s web_walk_s web_rss_mb speedup
for mb in "${sizes[@]}"; do
  model=/tmp/zn-bench-$mb.ifc
  [ -f "$model" ] || "$gen" "$model" "$mb" 2>/dev/null
  bytes=$(stat -c %s "$model")
  wc_times=() walk_times=() rss=() json=
  cat "$model" >/dev/null  # into the page cache, as for every later run
  for ((i = 0; i < runs; i++)); do
    t0=$(now); wc -l "$model" >/dev/null; t1=$(now)
    wc_times+=("$(echo "$t1 - $t0" | bc -l)")
    t0=$(now); json=$("$walk" "$model" | tail -n 1); t1=$(now)
    walk_times+=("$(echo "$t1 - $t0" | bc -l)")
    rss+=("$(echo "$json" | field peak_rss_mb)")
  done
  wc_s=$(printf '%s\n' "${wc_times[@]}" | median)
  walk_s=$(printf '%s\n' "${walk_times[@]}" | median)
  rss_mb=$(printf '%s\n' "${rss[@]}" | median)
  web_open=- web_walk=- web_rss=- speedup=-
  if [ "$peer_runs" -gt 0 ]; then
    opens=() walks=() wrss=()
    for ((i = 0; i < peer_runs; i++)); do
      w=$(node --max-old-space-size=16384 "$repo/bench/ifc/webifc_walk.js" "$peer" "$model" | tail -n 1)
      opens+=("$(echo "$w" | sed -n 's/.*"open_seconds":\([0-9.]*\).*/\1/p')")
      walks+=("$(echo "$w" | sed -n 's/.*"seconds":\([0-9.]*\).*/\1/p')")
      wrss+=("$(echo "$w" | sed -n 's/.*"peak_rss_mb":\([0-9.]*\).*/\1/p')")
    done
    web_open=$(printf '%s\n' "${opens[@]}" | median)
    web_walk=$(printf '%s\n' "${walks[@]}" | median)
    web_rss=$(printf '%s\n' "${wrss[@]}" | median)
    speedup=$(echo "$web_open / $walk_s" | bc -l | xargs printf '%.1f')
  fi
  printf '%-8s %10.3f %10.3f %12.0f %12.1f %10.1f %12s %14s %12s %12s\n' "$(echo "$bytes / 1000000" | bc)" "$wc_s" "$walk_s" \
    "$(echo "$bytes / 1000000 / $walk_s" | bc -l)" "$rss_mb" "$(echo "$walk_s / $wc_s" | bc -l)" "$web_open" "$web_walk" "$web_rss" "$speedup"
  echo "  last ifc-walk: $json"
  [ "${KEEP:-0}" = 1 ] || rm -f "$model"
done
echo "speedup: web-ifc's open time over ifc-walk's whole walk; walk/wc: ifc-walk's time over wc -l's"
