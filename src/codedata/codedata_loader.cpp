#include "codedata/codedata_loader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <iostream>

#include <fmt/format.h>

#include "shared/enum.hpp"
#include "shared/error_codes.hpp"
#include "shared/messages.hpp"
#include "shared/util.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace zn {

namespace {

namespace fs = std::filesystem;
namespace col = PreprocessedCodedataColumn;
namespace console = messages::console;

constexpr std::string_view EC_NO_WORKBOOK = error_codes::EC2000_1;
constexpr std::string_view EC_WRONG_COLUMNS = error_codes::EC3000_1;
constexpr std::string_view EC_NO_DATA = error_codes::EC3001_1;

void write_line(std::string_view text) { std::cout << text << '\n' << std::flush; }
void write_spaced(std::string_view text) { std::cout << text << console::SPACED_END << std::flush; }
void write_file_line(const fs::path& p) {
  std::cout << console::CODEDATA_FILE_PREFIX << p.filename().string() << console::SPACED_END << std::flush;
}

CodedataLoadResult error_result(std::string_view code) {
  write_spaced(console::CODEDATA_FAILED);
  return CodedataLoadResult{std::string(CODEDATA_STATUS_ERROR), std::string(code), std::nullopt};
}

CodedataLoadResult ok_result(CodedataTable table) {
  write_spaced(console::CODEDATA_DONE);
  return CodedataLoadResult{std::string(CODEDATA_STATUS_OK), std::nullopt, std::move(table)};
}

bool has_codedata_columns(const Table& t) {
  const auto& names = t.column_names();
  return std::equal(names.begin(), names.end(), col::members.begin(), col::members.end(),
                    [](const std::string& a, const EnumText& b) { return a == b.value; });
}

std::vector<Cell>& level_column(Table& t, std::string_view name) {
  auto i = t.find_column(name);
  if (!i) throw CodedataTableError(fmt::format("the tree-code workbook has no column \"{}\"", name));
  return t.column(*i);
}

const char* kind_name(const Cell& c) {
  switch (kind_of(c)) {
    case CellKind::MISSING: return "an empty cell";
    case CellKind::INTEGER:
    case CellKind::REAL: return "a number";
    case CellKind::BOOLEAN: return "a truth value";
    case CellKind::TEXT: return "a text";
  }
  return "a value";
}

// The management numbers become their text form, and each row gets its joined code and
// joined name. Name cells must be texts: a number or an empty cell there means the sheet
// is not a tree code, and that is not something to paper over with "nan".
// Whether a management-number column holds floating-point numbers only because the typed
// reading met a blank in it: every number whole (and exact in a double), and no text.
bool whole_but_for_blanks(const std::vector<Cell>& column) {
  bool any = false;
  for (const Cell& c : column) {
    if (is_missing(c)) continue;
    const auto* d = std::get_if<double>(&c);
    if (!d || *d != std::trunc(*d) || std::fabs(*d) >= 0x1p53) return false;
    any = true;
  }
  return any;
}

void add_joined_columns(Table& t) {
  const std::size_t rows = t.row_count();
  std::array<std::vector<Cell>*, 5> codes{};
  for (std::size_t l = 0; l < 5; ++l) {
    codes[l] = &level_column(t, col::CODES[l]);
    // One blank management number must not turn every code of its level into "1.0": whole
    // numbers stay whole-number texts whatever blanks the column holds. A blank stays what
    // it is (its text form), and a column with a fractional number keeps the floating form.
    const bool whole = whole_but_for_blanks(*codes[l]);
    for (Cell& c : *codes[l]) {
      if (std::holds_alternative<std::string>(c)) continue;
      if (const auto* d = std::get_if<double>(&c); d && whole) c = std::to_string(static_cast<std::int64_t>(*d));
      else c = cell_text(c);
    }
  }
  std::array<const std::vector<Cell>*, 5> names{};
  for (std::size_t l = 0; l < 5; ++l) names[l] = &level_column(t, col::NAMES[l]);

  std::vector<Cell> joined_codes(rows), joined_names(rows);
  std::string buf;
  for (std::size_t r = 0; r < rows; ++r) {
    buf.clear();
    for (std::size_t l = 0; l < 5; ++l) {
      if (l) buf += '_';
      buf += std::get<std::string>((*codes[l])[r]);
    }
    joined_codes[r] = buf;
    buf.clear();
    for (std::size_t l = 0; l < 5; ++l) {
      const Cell& c = (*names[l])[r];
      const auto* s = std::get_if<std::string>(&c);
      if (!s)
        throw CodedataTableError(fmt::format("sheet row {} of column \"{}\" holds {} where a name is required",
                                             r + 2, col::NAMES[l].value, kind_name(c)));
      if (l) buf += '_';
      buf += *s;
    }
    joined_names[r] = buf;
  }
  t.set_column(col::CONTINUOUS_CODE, std::move(joined_codes));
  t.set_column(col::CONTINUOUS_NAME, std::move(joined_names));
}

// The table of a cache that stands for the workbook as it is now, or nothing. A cache is
// only ever a copy of what the workbook gives: whatever goes wrong with it (damage, a
// layout of its own, a stale stamp, not even memory enough to read it) it is deleted and
// the workbook is read instead, so a bad cache never ends a run.
std::optional<CodedataTable> usable_cache(const fs::path& cache, const std::optional<WorkbookStamp>& stamp) {
  std::error_code ec;
  const bool present = fs::exists(cache, ec);
  if (!present && !ec) return std::nullopt;  // no cache; otherwise even looking at it failed
  try {
    WorkbookStamp made_from;
    std::optional<CodedataTable> cached = present ? read_codedata_cache(cache, &made_from) : std::nullopt;
    if (cached && stamp && made_from == *stamp && !cached->empty() && has_codedata_columns(*cached)) return cached;
  } catch (...) {  // any failure at all means the cache is not used; nothing of it is kept
  }
  // Not deleted (a read-only folder): the workbook is read all the same, and writing the new
  // cache says why it could not be kept.
  fs::remove(cache, ec);
  return std::nullopt;
}

// Writes the cache for the next load. The table is loaded whatever happens here: a cache
// that cannot be written (a read-only data folder, a full disk) costs the next run a read
// of the workbook, and one line on standard error says which file and why.
void keep_cache(const fs::path& cache, const CodedataTable& table, const WorkbookStamp& stamp) {
  try {
    write_codedata_cache(cache, table, stamp);
  } catch (const std::exception& e) {
    std::cout << std::flush;
    std::cerr << messages::diagnostic::CODEDATA_CACHE_NOT_WRITTEN << cache.filename().string() << ": " << e.what()
              << std::endl;
  }
}

}  // namespace

fs::path codedata_cache_path(const fs::path& workbook) {
  fs::path p = workbook;
  return p.replace_extension(".pkl");
}

CodedataLoadResult open_codedata_file(const std::string& path_text) {
  write_line(console::CODEDATA_START);
  const fs::path path(path_text);
  const fs::path cache = codedata_cache_path(path);

  if (!fs::exists(path)) {
    fs::remove(cache);
    return error_result(EC_NO_WORKBOOK);
  }

  // Taken before the workbook is read: a workbook replaced while it is being read then
  // differs from the stamp in the new cache, and the next load reads it again.
  const std::optional<WorkbookStamp> stamp = workbook_stamp(path);
  if (std::optional<CodedataTable> cached = usable_cache(cache, stamp)) {
    write_file_line(cache);
    return ok_result(std::move(*cached));
  }

  write_file_line(path);
  Table table;
  try {
    table = read_xlsx(path, XlsxReadOptions{XlsxReadMode::TYPED});
  } catch (const XlsxReadError& e) {
    if (e.kind() == XlsxReadError::Kind::FILE_NOT_FOUND) return error_result(EC_NO_WORKBOOK);
    throw;
  }
  if (table.row_count() == 0 || table.column_count() == 0) return error_result(EC_NO_DATA);
  add_joined_columns(table);
  if (!has_codedata_columns(table)) return error_result(EC_WRONG_COLUMNS);

  // A workbook that could be read but not examined gets no cache: there is no stamp for
  // the next load to compare.
  if (stamp) keep_cache(cache, table, *stamp);
  return ok_result(std::move(table));
}

}  // namespace zn
