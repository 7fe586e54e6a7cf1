#!/usr/bin/env bash
# Runs the reader's fuzz targets from a build made with
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZN_FUZZ=ON -DZN_TESTS=OFF
#   cmake --build build-fuzz --target fuzz_xlsx fuzz_codedata_cache fuzz_xml_stream
# and a normal build (for codedata-gen). The working corpus lives in the build folder; the
# committed seeds and three generated workbooks start it. On a shared machine run it under
# the build lock, in slices: flock /tmp/zn-build.lock fuzz/xlsx/run.sh 600
# Usage: fuzz/xlsx/run.sh SECONDS_FOR_THE_READER [SECONDS_FOR_THE_CACHE] [SECONDS_FOR_THE_XML_SCANNER]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
fuzz_build="${FUZZ_BUILD:-$root/build-fuzz}"
gen="${CODEDATA_GEN:-$root/build/tools/codedata_gen/codedata-gen}"
work="$fuzz_build/fuzz/xlsx/work"
mkdir -p "$work/xlsx" "$work/cache" "$work/xml"
cp -n "$here"/corpus/xlsx/* "$work/xlsx/"
cp -n "$here"/corpus/cache/* "$work/cache/"
cp -n "$here"/corpus/xml/* "$work/xml/"
if [ -x "$gen" ]; then
  [ -f "$work/xlsx/generated.xlsx" ] || "$gen" --rows 6 "$work/xlsx/generated.xlsx"
  [ -f "$work/xlsx/generated_inline.xlsx" ] || "$gen" --rows 6 --inline-strings --numeric-text "$work/xlsx/generated_inline.xlsx"
  [ -f "$work/xlsx/generated_full.xlsx" ] || "$gen" --rows 5 --full --empty-l4 2 --extra-column 備考 "$work/xlsx/generated_full.xlsx"
fi
"$fuzz_build/fuzz/xlsx/fuzz_xlsx" -max_total_time="${1:-600}" -rss_limit_mb=512 -timeout=10 \
  -artifact_prefix="$work/" "$work/xlsx"
if [ -n "${2:-}" ]; then
  "$fuzz_build/fuzz/xlsx/fuzz_codedata_cache" -max_total_time="$2" -artifact_prefix="$work/" "$work/cache"
fi
if [ -n "${3:-}" ]; then
  "$fuzz_build/fuzz/xlsx/fuzz_xml_stream" -max_total_time="$3" -rss_limit_mb=1024 -timeout=10 \
    -artifact_prefix="$work/" "$work/xml"
fi
