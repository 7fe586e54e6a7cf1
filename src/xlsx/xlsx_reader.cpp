/*
 * Both entry points open the archive, from a file or from memory, with max_part_size as the bound
 * for every part, and hand it to read_archive. read_archive reads the layout, date styles and
 * shared strings first, then reads the first sheet through a SheetContext that points at them and
 * carries the bounds. It then turns the header's names and the data columns into a Table.
 * is_missing_marker checks a whole cell text against a fixed list.
 */
#include "xlsx/xlsx_reader.hpp"

#include <algorithm>
#include <array>

#include "xlsx/sheet_reader.hpp"
#include "xlsx/sheet_table.hpp"
#include "xlsx/workbook_parts.hpp"
#include "xlsx/zip_archive.hpp"

namespace zn {

namespace {

using namespace xlsx_detail;

// Texts in cells may take four times what the parts holding them inflate to: a text repeated
// through the shared strings is the one way a table outgrows its file by more.
constexpr std::uint64_t TEXT_BUDGET_RATIO = 4;

Table read_archive(const ZipArchive& archive, const XlsxReadOptions& options) {
  WorkbookLayout layout = read_workbook_layout(archive);
  std::vector<bool> date_styles = read_date_styles(archive, layout.styles_part);
  SharedStrings shared_strings =
      read_shared_string_table(archive, layout.shared_strings_part, options.max_shared_strings);
  // ctx holds pointers to the locals shared_strings and date_styles, so they must be read first
  // and outlive read_sheet.
  SheetContext ctx;
  ctx.shared_strings = &shared_strings;
  ctx.date_styles = &date_styles;
  ctx.date1904 = layout.date1904;
  ctx.mode = options.mode;
  ctx.max_cells = options.max_cells;
  ctx.part_size = archive.inflate_bound(layout.first_sheet_part);
  ctx.compressed_size = archive.compressed_size(layout.first_sheet_part);
  const std::uint64_t strings_size =
      layout.shared_strings_part.empty() ? 0 : archive.inflate_bound(layout.shared_strings_part);
  // Example: a sheet inflating to 50 MiB plus 10 MiB of strings gives 4 × 60 = 240 MiB, which
  // beats the 128 MiB default. A workbook without shared strings counts the sheet alone.
  ctx.max_text_bytes = std::max(options.max_text_bytes, TEXT_BUDGET_RATIO * (ctx.part_size + strings_size));
  RawSheet sheet = read_sheet(archive, layout.first_sheet_part, ctx);

  std::vector<std::string> names = column_names(sheet.header);
  Table table;
  for (std::size_t c = 0; c < names.size(); ++c) {
    // In TYPED mode each column gets its kind from all its values before it moves into the table.
    if (options.mode == XlsxReadMode::TYPED) type_column(sheet.data[c]);
    table.add_column(std::move(names[c]), std::move(sheet.data[c]));
  }
  return table;
}

}  // namespace

Table read_xlsx(const std::filesystem::path& path, const XlsxReadOptions& options) {
  return read_archive(ZipArchive::open_file(path, options.max_part_size), options);
}

Table read_xlsx_memory(const void* data, std::size_t size, const XlsxReadOptions& options) {
  return read_archive(ZipArchive::open_memory(data, size, options.max_part_size), options);
}

bool is_missing_marker(std::string_view text) {
  static constexpr std::array<std::string_view, 19> MARKERS = {
      "",     "#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN",
      "<NA>", "N/A",  "NA",       "NULL", "NaN",    "None",     "n/a",  "nan",  "null"};
  // The longest markers ("-1.#QNAN", "#N/A N/A") are 8 bytes, so any longer text is rejected
  // without scanning.
  if (text.size() > 8) return false;
  for (auto m : MARKERS)
    if (m == text) return true;
  return false;
}

}  // namespace zn
