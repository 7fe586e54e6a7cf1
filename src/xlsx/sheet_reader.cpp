#include "xlsx/sheet_reader.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "shared/util.hpp"
#include "xlsx/fresh_memory.hpp"
#include "xlsx/number_format.hpp"
#include "xlsx/sheet_table.hpp"
#include "xlsx/workbook_parts.hpp"
#include "xlsx/xml_stream.hpp"

namespace zn::xlsx_detail {

namespace {

constexpr std::uint32_t MAX_ROWS = 1048576;
constexpr std::uint32_t MAX_COLS = 16384;

enum class CellType { NUMBER, SHARED, INLINE, STR, BOOL, ERROR, DATE };

std::string column_letters(std::uint32_t col) {  // 0-based
  std::string s;
  for (std::uint32_t c = col + 1; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

class SheetHandler : public XmlHandler {
 public:
  SheetHandler(const SheetContext& ctx, RawSheet& out) : ctx_(ctx), out_(out) {}

  void start(std::string_view local, const char** attrs) override {
    if (in_cell_) {
      if (local == "v") {
        in_v_ = true;
        has_v_ = true;
        text_.clear();
        want_text(true);
      } else if (local == "is") {
        in_is_ = true;
        has_v_ = true;
        text_.clear();
      } else if (local == "rPh") {
        ++phonetic_depth_;
      } else if (local == "t" && in_is_ && phonetic_depth_ == 0) {
        in_t_ = true;
        want_text(true);
      }
      return;
    }
    if (local == "c") {
      if (!in_sheet_data_) return;
      start_cell(attrs);
    } else if (local == "row") {
      if (!in_sheet_data_) return;
      start_row(attrs);
    } else if (local == "sheetData") {
      in_sheet_data_ = true;
      want_text(false);
    } else if (local == "dimension") {
      if (const char* ref = find_attribute(attrs, "ref")) reserve_from_dimension(ref);
    }
  }

  void end(std::string_view local) override {
    if (in_cell_) {
      if (local == "c") {
        finish_cell();
      } else if (local == "v") {
        in_v_ = false;
        want_text(false);
      } else if (local == "is") {
        in_is_ = false;
      } else if (local == "t") {
        in_t_ = false;
        want_text(false);
      } else if (local == "rPh") {
        if (phonetic_depth_ > 0) --phonetic_depth_;
      }
      return;
    }
    if (local == "sheetData") in_sheet_data_ = false;
  }

  void text(std::string_view s) override {
    if (in_v_ || in_t_) text_.append(s);
  }

 private:
  void start_row(const char** attrs) {
    const char* r = find_attribute(attrs, "r");
    if (r) {
      std::uint32_t n = 0;
      std::string_view s(r);
      auto res = std::from_chars(s.data(), s.data() + s.size(), n);
      if (res.ec != std::errc() || res.ptr != s.data() + s.size() || n < 1 || n > MAX_ROWS)
        fail(fmt::format("the row number \"{}\" is not between 1 and {}", s, MAX_ROWS));
      row_ = n - 1;
    } else {
      row_ = row_started_ ? row_ + 1 : 0;
      if (row_ >= MAX_ROWS) fail(fmt::format("the sheet has more than {} rows", MAX_ROWS));
    }
    row_started_ = true;
    next_col_ = 0;
  }

  // "B12" -> column 1, row 11 (0-based); fails on anything else or out of the sheet's range.
  void parse_reference(std::string_view ref) {
    std::size_t i = 0;
    std::uint64_t col = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
      char c = ref[i] >= 'a' ? static_cast<char>(ref[i] - 'a' + 'A') : ref[i];
      col = std::min<std::uint64_t>(col * 26 + static_cast<std::uint64_t>(c - 'A' + 1), MAX_COLS + 1);
      ++i;
    }
    std::uint64_t row = 0;
    std::size_t digits_from = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
      row = std::min<std::uint64_t>(row * 10 + static_cast<std::uint64_t>(ref[i] - '0'), MAX_ROWS + 1);
      ++i;
    }
    if (col == 0 || i == digits_from || i != ref.size())
      return fail(fmt::format("the cell reference \"{}\" is not valid", ref));
    if (col > MAX_COLS || row < 1 || row > MAX_ROWS)
      return fail(fmt::format("the cell reference \"{}\" is out of the sheet's range (A1:XFD1048576)", ref));
    cell_col_ = static_cast<std::uint32_t>(col - 1);
    cell_row_ = static_cast<std::uint32_t>(row - 1);
  }

  void start_cell(const char** attrs) {
    if (!row_started_) {  // a cell outside any row element
      row_started_ = true;
      row_ = 0;
    }
    cell_row_ = row_;
    cell_col_ = next_col_;
    type_ = CellType::NUMBER;
    style_ = 0;
    for (const char** a = attrs; *a; a += 2) {
      std::string_view name(a[0]);
      if (name == "r") {
        parse_reference(a[1]);
      } else if (name == "t") {
        std::string_view t(a[1]);
        if (t == "s") type_ = CellType::SHARED;
        else if (t == "n") type_ = CellType::NUMBER;
        else if (t == "str") type_ = CellType::STR;
        else if (t == "inlineStr") type_ = CellType::INLINE;
        else if (t == "b") type_ = CellType::BOOL;
        else if (t == "e") type_ = CellType::ERROR;
        else if (t == "d") type_ = CellType::DATE;
        else fail(fmt::format("the cell type \"{}\" is not known", t));
      } else if (name == "s") {
        std::string_view s(a[1]);
        auto res = std::from_chars(s.data(), s.data() + s.size(), style_);
        if (res.ec != std::errc() || res.ptr != s.data() + s.size()) style_ = 0;
      }
    }
    if (cell_col_ >= MAX_COLS) fail(fmt::format("the sheet has more than {} columns", MAX_COLS));
    next_col_ = cell_col_ + 1;
    in_cell_ = true;
    has_v_ = false;
    phonetic_depth_ = 0;
  }

  std::string ref_text() const { return column_letters(cell_col_) + std::to_string(cell_row_ + 1); }

  void cell_fail(std::string_view what) { fail(fmt::format("cell {}: {}", ref_text(), what)); }

  void finish_cell() {
    if (in_v_ || in_t_) want_text(false);
    in_cell_ = in_v_ = in_is_ = in_t_ = false;
    if (!has_v_) return;  // no value, or a formula without a stored result
    switch (type_) {
      case CellType::NUMBER: return finish_number();
      case CellType::SHARED: {
        std::string_view s = trim_ascii(text_);
        std::size_t idx = 0;
        auto res = std::from_chars(s.data(), s.data() + s.size(), idx);
        if (res.ec != std::errc() || res.ptr != s.data() + s.size() || s.empty())
          return cell_fail(fmt::format("the shared-string index \"{}\" is not a number", s));
        const SharedStringsRef& sst = ctx_.shared_strings;
        if (idx >= sst.size())
          return cell_fail(fmt::format("the shared-string index {} is out of range (the table holds {} strings)", idx,
                                       sst.size()));
        return store_text(sst[idx]);
      }
      case CellType::INLINE:
      case CellType::STR:
        decode_escapes(text_);
        return store_text(text_);
      case CellType::BOOL: {
        std::string_view s = trim_ascii(text_);
        bool b;
        if (s == "1" || s == "true") b = true;
        else if (s == "0" || s == "false") b = false;
        else return cell_fail(fmt::format("\"{}\" is not a truth value", s));
        if (ctx_.mode == XlsxReadMode::TEXT) return store(Cell(std::string(b ? "True" : "False")));
        return store(Cell(b));
      }
      case CellType::ERROR: return store(Cell());  // a value that reads as missing
      case CellType::DATE: {
        if (auto d = iso_to_datetime_text(trim_ascii(text_))) return store(Cell(std::move(*d)));
        return cell_fail(fmt::format("\"{}\" is not a date", text_));
      }
    }
  }

  void finish_number() {
    std::string_view s = trim_ascii(text_);
    if (s.empty()) return;
    const char* b = s.data();
    const char* e = b + s.size();
    bool is_date = ctx_.date_styles && style_ < ctx_.date_styles->size() && (*ctx_.date_styles)[style_];
    std::int64_t i = 0;
    auto ri = std::from_chars(b, e, i);
    if (!is_date && ri.ec == std::errc() && ri.ptr == e) return store_whole(i);
    double d = 0;
    auto rd = std::from_chars(b, e, d);
    if (rd.ec != std::errc() || rd.ptr != e || !std::isfinite(d))
      return cell_fail(fmt::format("\"{}\" is not a number", s));
    if (is_date)
      if (auto t = serial_to_datetime_text(d, ctx_.date1904)) return store(Cell(std::move(*t)));
    // Integral values are whole numbers, whatever form the file wrote them in.
    if (d == std::trunc(d)) {
      // Long codes keep their digits; one beyond the int64 range stays text in both modes.
      if (auto whole = whole_number_of(d, s)) {
        if (auto* v = std::get_if<std::int64_t>(&*whole)) return store_whole(*v);
        return store(Cell(std::move(std::get<std::string>(*whole))));
      }
      if (ctx_.mode == XlsxReadMode::TEXT) return store(Cell(fmt::format("{:.0f}", d)));
      return store(Cell(d));
    }
    if (ctx_.mode == XlsxReadMode::TEXT) return store(Cell(format_float(d)));
    return store(Cell(d));
  }

  void store_whole(std::int64_t v) {
    if (ctx_.mode == XlsxReadMode::TEXT) return store(Cell(std::to_string(v)));
    store(Cell(v));
  }

  // Where a text becomes a cell's own. A table's cell owns its text (Cell holds a std::string),
  // so a shared string is copied here once for every cell that refers to it: free for a text
  // that fits the string's inline buffer, one allocation for a longer one
  // (bench/xlsx/shared_text_bench measures a sheet of long repeated texts). Cells can refer
  // to the shared-string table instead only once a cell's text is a handle into a pool that
  // the table owns.
  void store_text(std::string_view s) {
    if (s.empty()) return;  // the empty text is no value at all
    // Header texts are names and stay as written; only data texts can be markers.
    if (cell_row_ != 0 && is_missing_marker(s)) return store(Cell());
    store(Cell(std::string(s)));
  }

  void store(Cell&& cell) {
    std::uint32_t col = cell_col_;
    std::uint32_t row = cell_row_;
    ++held_;
    // Rows arrive in order in every real sheet; cells out of order only count rows twice,
    // which makes the bounds stricter, never looser.
    if (held_rows_ == 0 || row != last_held_row_) {
      ++held_rows_;
      last_held_row_ = row;
    }
    if (const auto* text = std::get_if<std::string>(&cell)) {
      text_bytes_ += text->size();
      if (text_bytes_ > ctx_.max_text_bytes)
        return fail(fmt::format("cell {}: the sheet's texts take more than the {} bytes this reader accepts",
                                ref_text(), ctx_.max_text_bytes),
                    XlsxReadError::Kind::TOO_LARGE);
    }
    if (col + 1 > cols_) cols_ = col + 1;
    if (row == 0) {
      if (static_cast<std::uint64_t>(cols_) > ctx_.max_cells) return too_large();
      if (!check_extent()) return;
      if (out_.header.size() <= col) out_.header.resize(col + 1);
      out_.header[col] = std::move(cell);
      return;
    }
    std::size_t r = row - 1;
    if (r + 1 > out_.rows) out_.rows = r + 1;
    if (!check_extent()) return;
    // Columns beyond the reserved ones grow as they fill: a reservation for each of them
    // would cost the full height per column whatever the column holds.
    if (out_.data.size() <= col) out_.data.resize(col + 1);
    auto& column = out_.data[col];
    if (column.size() <= r) column.resize(r + 1);
    column[r] = std::move(cell);
  }

  // The table spanned so far must stay within the bounds; false (and the parse stopped) when not.
  bool check_extent() {
    const std::uint64_t spanned = static_cast<std::uint64_t>(out_.rows) * cols_;
    if (spanned > ctx_.max_cells) {
      too_large();
      return false;
    }
    // Rows holding no value cost only missing cells: within the budget, and while the rows
    // that hold values justify the width, the bounds look at those rows alone.
    const std::uint64_t holding = static_cast<std::uint64_t>(held_rows_) * cols_;
    const bool empty_rows_only =
        spanned <= SPARSE_ROWS_BUDGET_CELLS && holding / SPARSE_RATIO <= held_;
    const std::uint64_t cells = empty_rows_only ? holding : spanned;
    if (cells > SPARSE_FLOOR_CELLS && cells / SPARSE_RATIO > held_) {
      fail(fmt::format("cell {}: the sheet spans {} rows by {} columns but holds only {} cells; a sheet of more "
                       "than {} cells may span at most {} times the cells it holds",
                       ref_text(), out_.rows + 1, cols_, held_, SPARSE_FLOOR_CELLS, SPARSE_RATIO),
           XlsxReadError::Kind::TOO_LARGE);
      return false;
    }
    if (cells > SPARSE_FLOOR_CELLS && cells / CELLS_PER_COMPRESSED_BYTE > ctx_.compressed_size) {
      fail(fmt::format("cell {}: the sheet spans {} cells, more than the {} its {} compressed bytes allow (at most "
                       "{} a byte past {} cells)",
                       ref_text(), cells, ctx_.compressed_size * CELLS_PER_COMPRESSED_BYTE, ctx_.compressed_size,
                       CELLS_PER_COMPRESSED_BYTE, SPARSE_FLOOR_CELLS),
           XlsxReadError::Kind::TOO_LARGE);
      return false;
    }
    return true;
  }

  void too_large() {
    fail(fmt::format("the sheet spans {} rows by {} columns, more than the {} cells this reader accepts",
                     out_.rows + 1, cols_, ctx_.max_cells),
         XlsxReadError::Kind::TOO_LARGE);
  }

  void reserve_from_dimension(std::string_view ref) {
    // "A1:U100001": reserve the data rows up front (only a hint, and bounded).
    auto colon = ref.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view last = ref.substr(colon + 1);
    std::size_t i = 0;
    std::uint64_t col = 0;
    while (i < last.size() && last[i] >= 'A' && last[i] <= 'Z' && col <= MAX_COLS) col = col * 26 + (last[i++] - 'A' + 1);
    std::uint64_t row = 0;
    auto res = std::from_chars(last.data() + i, last.data() + last.size(), row);
    if (res.ec != std::errc() || col == 0 || col > MAX_COLS || row < 2 || row > MAX_ROWS) return;
    // A value takes at least "<c><v>1</v></c>" in the part: a dimension that claims more cells
    // than the part could hold is not believed (it would reserve memory for nothing).
    constexpr std::uint64_t MIN_CELL_BYTES = 15;
    if (col * row > ctx_.max_cells || col * row > ctx_.part_size / MIN_CELL_BYTES + col || !out_.data.empty()) return;
    // Nor one that the compressed sheet could not fill without being refused.
    if (col * row > SPARSE_FLOOR_CELLS && col * row / CELLS_PER_COMPRESSED_BYTE > ctx_.compressed_size) return;
    const auto reserve_rows = static_cast<std::size_t>(row - 1);
    // All columns at once, before the first cell: their blocks lie side by side.
    out_.data.resize(static_cast<std::size_t>(col));
    for (auto& c : out_.data) c.reserve(reserve_rows);
    for (auto& c : out_.data) prepare_fresh_memory(c.data(), c.capacity() * sizeof(Cell), false);
    // The kernel clears the pages on a second thread while this one parses. Rows fill all
    // columns at once, so the pages are mapped in bands across the columns, top first.
    std::vector<std::pair<char*, std::size_t>> blocks;
    for (auto& c : out_.data) blocks.emplace_back(reinterpret_cast<char*>(c.data()), c.capacity() * sizeof(Cell));
    try {
      populating_ = std::thread([blocks = std::move(blocks), this] {
        constexpr std::size_t BAND = std::size_t{2} << 20;
        for (std::size_t from = 0;; from += BAND) {
          bool any = false;
          for (const auto& [p, bytes] : blocks) {
            if (stop_populating_.load(std::memory_order_relaxed)) return;
            if (from >= bytes) continue;
            any = true;
            populate_fresh_memory(p + from, std::min(BAND, bytes - from));
          }
          if (!any) return;
        }
      });
    } catch (const std::system_error&) {  // no thread to be had: the pages come in as they are written
    }
  }

 public:
  ~SheetHandler() override {
    stop_populating_ = true;
    if (populating_.joinable()) populating_.join();
  }

 private:

  const SheetContext& ctx_;
  RawSheet& out_;
  std::uint32_t cols_ = 0;
  std::uint64_t held_ = 0;        // cells stored so far (header included)
  std::uint64_t held_rows_ = 0;   // rows those cells stand in (header included)
  std::uint32_t last_held_row_ = 0;
  std::uint64_t text_bytes_ = 0;  // bytes of the texts stored so far
  bool in_sheet_data_ = false, in_cell_ = false, in_v_ = false, in_is_ = false, in_t_ = false, has_v_ = false;
  bool row_started_ = false;
  int phonetic_depth_ = 0;
  std::uint32_t row_ = 0, next_col_ = 0, cell_row_ = 0, cell_col_ = 0;
  std::size_t style_ = 0;
  CellType type_ = CellType::NUMBER;
  std::string text_;
  std::thread populating_;
  std::atomic<bool> stop_populating_{false};
};

}  // namespace

RawSheet read_sheet(const ZipArchive& archive, const std::string& part, const SheetContext& ctx) {
  RawSheet out;
  bool read = false;
  {
    SheetHandler h(ctx, out);
    read = parse_part_fast(archive, part, h);
  }
  if (!read) {  // the general parser reads what the fast one does not, and reports every fault
    out = RawSheet{};
    SheetHandler h(ctx, out);
    parse_part(archive, part, h, XmlNames::PREFIXED);
  }
  // Rows after the last row holding a value are not rows of the table; `rows` already
  // counts only up to it. Pad every column to the full height and width.
  std::size_t cols = out.header.size();
  for (std::size_t c = 0; c < out.data.size(); ++c)
    if (!out.data[c].empty()) cols = std::max(cols, c + 1);
  out.header.resize(cols);
  out.data.resize(cols);
  for (auto& col : out.data) col.resize(out.rows);
  return out;
}

}  // namespace zn::xlsx_detail
