#!/usr/bin/env bash
# Writes small hostile workbooks (each would cost gigabytes if the reader's bounds did not
# hold) and a real 200,000-row tree-code workbook, then reads each with xlsx-dump under
# /usr/bin/time -v and prints its exit status, time, peak memory and the reader's message.
# Every hostile file must end in under 2 s with under 300 MB peak; the real one must read.
# Usage: bench/xlsx/hostile.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
dump="$build/cli/xlsx-dump/xlsx-dump"
gen="$build/tools/codedata_gen/codedata-gen"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

python3 - "$dir" <<'PY'
import sys, zipfile
out = sys.argv[1]
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"

def workbook(name, sheet_chunks, sst_chunks=None):
    """A one-sheet workbook whose sheet (and shared strings) are written chunk by chunk,
    deflated at the highest level, so that parts of gigabytes never sit in memory."""
    rels = f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
    if sst_chunks is not None:
        rels += f'<Relationship Id="rId2" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
    rels += "</Relationships>"
    with zipfile.ZipFile(f"{out}/{name}.xlsx", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("[Content_Types].xml", '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        z.writestr("_rels/.rels", f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", rels)
        for part, chunks in (("xl/worksheets/sheet1.xml", sheet_chunks), ("xl/sharedStrings.xml", sst_chunks)):
            if chunks is None:
                continue
            with z.open(part, "w", force_zip64=True) as f:
                for c in chunks:
                    f.write(c.encode())

def repeat(text, count, per_chunk=1 << 16):
    while count > 0:
        n = min(count, per_chunk)
        yield text * n
        count -= n

def sheet(body_chunks, head=""):
    yield f'<worksheet xmlns="{MAIN}">{head}<sheetData>'
    yield from body_chunks
    yield "</sheetData></worksheet>"

one_string_cell = ['<row r="1"><c r="A1" t="s"><v>0</v></c></row>']
Mi = 1 << 20
# 40 Mi and 180 Mi empty shared strings (the table's own count claims a few million).
for n in (40, 180):
    workbook(f"sst_{n}Mi_empty_items", sheet(one_string_cell),
             iter([f'<sst xmlns="{MAIN}" uniqueCount="4194304">', *repeat("<si/>", n * Mi), "</sst>"]))
# Elements nested 12 Mi levels deep.
workbook("nested_12Mi_levels", iter(["<worksheet>", *repeat("<a>", 12 * Mi), *repeat("</a>", 12 * Mi), "</worksheet>"]))
# Three cells whose references span 16384 rows by 2048 columns.
workbook("three_cells_A1_BZT1_A16384", sheet(iter(['<row r="1"><c r="A1"><v>1</v></c><c r="BZT1"><v>1</v></c></row>'
                                                 '<row r="16384"><c r="A16384"><v>1</v></c></row>'])))
# One cell at the foot of each of 64 columns.
workbook("foot_of_64_columns", sheet(iter(['<row r="1048576">' + "".join(
    f'<c r="{chr(65 + i // 26) if i >= 26 else ""}{chr(65 + i % 26)}1048576"><v>1</v></c>' for i in range(64)) + "</row>"])))
# A shared string of 32767 characters in a million cells.
workbook("long_string_in_1M_cells", sheet(iter(['<row r="1"><c r="A1"><v>1</v></c></row>',
                                               *repeat('<row><c t="s"><v>0</v></c></row>', Mi)])),
         iter([f'<sst xmlns="{MAIN}"><si><t>{"x" * 32767}</t></si></sst>']))
# A dimension claiming 32 columns by a million rows over a sheet of blanks.
workbook("dimension_lie_over_blanks", sheet(repeat(" ", 256 * Mi, 1 << 20), head='<dimension ref="A1:AF1048576"/>'))
# 32 Mi real cells of one value: a table of 1.3 GB from a file of a few hundred kilobytes.
workbook("dense_32Mi_cells", sheet(repeat("<row>" + "<c><v>1</v></c>" * 16 + "</row>", 2 * Mi)))
PY
"$gen" --rows 200000 "$dir/real_200000_rows.xlsx" >/dev/null

printf '%-30s %9s %6s %8s %9s  %s\n' file bytes status seconds peak_MB message
for f in "$dir"/*.xlsx; do
  name="$(basename "$f" .xlsx)"
  set +e
  /usr/bin/time -v -o "$dir/time.txt" "$dump" "$f" >/dev/null 2>"$dir/err.txt"
  status=$?
  set -e
  seconds="$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$dir/time.txt")"
  peak="$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$dir/time.txt")"
  printf '%-30s %9s %6s %8s %9s  %s\n' "$name" "$(stat -c %s "$f")" "$status" "$seconds" "$peak" \
    "$(head -c 300 "$dir/err.txt" | sed "s|$dir/||")"
done
