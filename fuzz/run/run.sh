#!/usr/bin/env bash
# Runs the settings fuzz target from a build made with
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZN_FUZZ=ON -DZN_TESTS=OFF
#   cmake --build build-fuzz --target fuzz_settings
# The working corpus lives in the build folder; the committed seeds start it, and it grows
# from one slice to the next.
# Usage: fuzz/run/run.sh SECONDS
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
fuzz_build="${FUZZ_BUILD:-$root/build-fuzz}"
work="$fuzz_build/fuzz/run/work"
mkdir -p "$work/corpus"
cp -n "$here"/seeds/* "$work/corpus/"
"$fuzz_build/fuzz/run/fuzz_settings" -max_total_time="${1:-600}" -rss_limit_mb=1024 -timeout=10 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus"
