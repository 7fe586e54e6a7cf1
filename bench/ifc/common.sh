# Shared by the IFC benchmark scripts (sourced, not run): the Release build of the given
# targets, the web-ifc peer, and small helpers. Expects `repo` to be set; reads BUILD_DIR,
# PEER_RUNS and WEBIFC_DIR.
build=${BUILD_DIR:-$repo/build-bench}
peer_runs=${PEER_RUNS:-1}
peer=${WEBIFC_DIR:-/tmp/webifc-peer}

# build_targets TARGET...: configures build-bench (Release, benchmarks on) and builds them.
build_targets() {
  local generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DZN_BENCH=ON >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
}

# install_peer: the npm package web-ifc into $peer, outside the repository, when PEER_RUNS > 0.
install_peer() {
  if [ "$peer_runs" -gt 0 ] && [ ! -f "$peer/node_modules/web-ifc/web-ifc-api-node.js" ]; then
    mkdir -p "$peer"
    (cd "$peer" && { [ -f package.json ] || npm init -y >/dev/null; } && npm install --no-audit --no-fund web-ifc >/dev/null)
  fi
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
field() { sed -n "s/.*\"$1\": *\([0-9.]*\).*/\1/p"; }
now() { date +%s.%N; }
