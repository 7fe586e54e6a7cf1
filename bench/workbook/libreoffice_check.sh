#!/usr/bin/env bash
# Opens data-check workbooks written by our workbook writer in LibreOffice Calc, the program
# users read them with: a small one and one of CELLS cells (default 30,000,000: about 87,500
# objects of 343 columns, mostly empty, as a real run's object sheet), both made by
# object-sheet-gen. For each it checks the container (no large-file fields in a workbook under
# 4 GB), converts the workbook with `soffice --headless --convert-to csv` and checks the CSV
# cell by cell against the generator's rule; it prints the workbook's size, the seconds and
# peak memory of the conversion, and OK or what went wrong. Exits 1 when a check fails.
#
#   bench/workbook/libreoffice_check.sh
#
# LibreOffice is not part of the build or of CI; install it with
#   apt-get install -y --no-install-recommends libreoffice-calc-nogui
# The large conversion takes minutes and several GB of memory. Workbooks and CSV files go to a
# temporary folder, removed afterwards unless KEEP=1. The build goes to BUILD_DIR (default
# <repo>/build-bench). On a shared machine, run the whole script under the build lock:
# flock /tmp/zn-build.lock bench/workbook/libreoffice_check.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/bench/ifc/common.sh"
cells=${CELLS:-30000000}
columns=343

if ! command -v soffice >/dev/null; then
  echo "soffice not found; install LibreOffice Calc with:" >&2
  echo "  apt-get install -y --no-install-recommends libreoffice-calc-nogui" >&2
  exit 2
fi
build_targets object_sheet_gen
gen=$build/bench/workbook/object-sheet-gen

dir=$(mktemp -d /tmp/zn-lo-check.XXXXXX)
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$dir"' EXIT
echo "LibreOffice: $(soffice --version | head -n 1)"

# check_container XLSX: every header of the archive plain (version 20, real sizes and offsets,
# no extra field) and no large-file end record.
check_container() {
  python3 - "$1" <<'PY'
import struct, sys, zipfile
path = sys.argv[1]
data = open(path, "rb").read()
faults = []
# We write no archive comment: the end record is the last 22 bytes, a locator the 20 before.
if data[-22:-18] != b"PK\x05\x06" or data[-42:-38] == b"PK\x06\x07":
    faults.append("large-file end record or no end record")
with zipfile.ZipFile(path) as z:
    for i in z.infolist():
        if i.extract_version != 20 or i.create_version != 20:
            faults.append(f"{i.filename}: central version {i.create_version}/{i.extract_version}")
        if i.extra:
            faults.append(f"{i.filename}: central extra field {i.extra[:2].hex()}")
        sig, version, _, _, _, _, crc, csize, size, nlen, xlen = struct.unpack_from("<IHHHHHIIIHH", data, i.header_offset)
        if sig != 0x04034B50 or version != 20 or xlen != 0 or 0xFFFFFFFF in (csize, size):
            faults.append(f"{i.filename}: local header version {version}, extra {xlen} bytes, sizes {csize}/{size}")
        if (crc, csize, size) != (i.CRC, i.compress_size, i.file_size):
            faults.append(f"{i.filename}: local and central headers differ")
print("; ".join(faults) if faults else "plain")
sys.exit(1 if faults else 0)
PY
}

# check_csv CSV ROWS: the header and every cell of every row as object-sheet-gen writes them.
check_csv() {
  python3 - "$1" "$2" "$columns" <<'PY'
import csv, sys
path, rows, columns = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def expected(r, c):
    if c == 0: return "model_01.ifc"
    if c == 1: return f"ID{r:07d}"
    if c == 2: return f"IfcClass{r % 8}"
    if c == 3: return f"W-{r}"
    if c == 4: return "E0001" if r % 97 == 0 else ""
    start = 5 + 40 * (r % 8)
    if not start <= c < start + 30: return ""
    if c % 3 == 0: return str(r + c)
    if c % 3 == 1: return f"{r % 1000}.5"
    return f"T{c}"
header = ["File", "GlobalId", "Class", "Name", "ErrorCodes"] + [f"P{c}" for c in range(5, columns)]
count, fault = 0, None
with open(path, newline="", encoding="utf-8") as f:
    for i, row in enumerate(csv.reader(f)):
        count += 1
        want = header if i == 0 else [expected(i - 1, c) for c in range(columns)]
        if fault is None and row != want:
            c = next((c for c in range(max(len(row), len(want))) if c >= len(row) or c >= len(want) or row[c] != want[c]), None)
            fault = f"row {i + 1}: column {c}: {row[c] if c is not None and c < len(row) else None!r}, expected {want[c] if c is not None and c < len(want) else None!r}"
if count != rows + 1 and fault is None:
    fault = f"{count} CSV rows, expected {rows + 1}"
print(f"{count} {fault or 'OK'}")
sys.exit(1 if fault else 0)
PY
}

status=0
printf '%-6s %11s %11s %6s %10s %10s %8s  %s\n' name cells xlsx_bytes gen_s soffice_s peak_MB csv_rows result
for size in small large; do
  if [ $size = small ]; then rows=20; else rows=$(((cells + columns - 1) / columns)); fi
  xlsx=$dir/$size.xlsx
  t0=$(now); "$gen" --rows "$rows" --columns "$columns" "$xlsx" >/dev/null; t1=$(now)
  gen_s=$(echo "$t1 - $t0" | bc -l)
  result=$(check_container "$xlsx") || status=1
  mkdir -p "$dir/csv"
  # UTF-8 CSV of the first sheet; a profile of its own so no running LibreOffice is touched.
  t0=$(now)
  /usr/bin/time -f 'rss %M' -o "$dir/time.txt" soffice --headless --norestore \
    "-env:UserInstallation=file://$dir/profile" \
    --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir "$dir/csv" "$xlsx" >"$dir/soffice.txt" 2>&1 || true
  t1=$(now)
  soffice_s=$(echo "$t1 - $t0" | bc -l)
  peak=$(awk '/^rss/ {printf "%.0f", $2 / 1024}' "$dir/time.txt")
  if [ -f "$dir/csv/$size.csv" ]; then
    read -r csv_rows csv_result < <(check_csv "$dir/csv/$size.csv" "$rows" || true)
    [ "$csv_result" = OK ] || status=1
    result="container $result, csv $csv_result"
  else
    csv_rows=0
    result="container $result, not converted: $(tr '\n' ' ' <"$dir/soffice.txt")"
    status=1
  fi
  printf '%-6s %11s %11s %6.1f %10.1f %10s %8s  %s\n' $size $((rows * columns)) "$(stat -c %s "$xlsx")" "$gen_s" \
    "$soffice_s" "$peak" "$csv_rows" "$result"
done
exit $status
