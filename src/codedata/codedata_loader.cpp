#include "codedata/codedata_loader.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>

#include <fmt/format.h>
#include <msgpack.hpp>

#include "platform/atomic_file.hpp"
#include "platform/mapped_file.hpp"
#include "shared/enum.hpp"
#include "shared/error_codes.hpp"
#include "shared/messages.hpp"
#include "shared/util.hpp"
#include "xlsx/fresh_memory.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace zn {

namespace {

namespace fs = std::filesystem;
namespace col = PreprocessedCodedataColumn;
namespace console = messages::console;

constexpr std::string_view EC_NO_WORKBOOK = error_codes::EC2000_1;
constexpr std::string_view EC_WRONG_COLUMNS = error_codes::EC3000_1;
constexpr std::string_view EC_NO_DATA = error_codes::EC3001_1;

// The cache's own header: a tag and a layout version, so that a file of another kind or
// an older layout is never taken for a table. Layout 1 recorded no workbook stamp: such a
// cache cannot tell whether its workbook was replaced, so it is refused and rebuilt.
constexpr std::string_view CACHE_TAG = "zennovar-codedata";
constexpr std::uint64_t CACHE_VERSION = 2;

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
void add_joined_columns(Table& t) {
  const std::size_t rows = t.row_count();
  std::array<std::vector<Cell>*, 5> codes{};
  for (std::size_t l = 0; l < 5; ++l) {
    codes[l] = &level_column(t, col::CODES[l]);
    for (Cell& c : *codes[l])
      if (!std::holds_alternative<std::string>(c)) c = cell_text(c);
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

// ---- cache parsing ------------------------------------------------------------------------

// The cache layout: [tag, version, workbook size, workbook modification time (seconds,
// nanoseconds), [names...], rows, [[cells...] per column]]. The visitor
// walks it straight into the table's columns, with no intermediate object tree. All columns
// are reserved before the first cell is written: adjacent blocks, advised together, get
// huge pages across their boundaries.
enum CacheItem : std::size_t {
  TAG,
  VERSION,
  WORKBOOK_SIZE,
  WORKBOOK_MTIME_SECONDS,
  WORKBOOK_MTIME_NANOSECONDS,
  NAMES,
  ROWS,
  COLUMNS,
  ITEM_COUNT
};

class CacheVisitor : public msgpack::null_visitor {
 public:
  explicit CacheVisitor(std::size_t size_bound) : bound_(size_bound) {}

  std::string tag;
  std::uint64_t version = 0;
  WorkbookStamp workbook;
  std::vector<std::string> names;
  std::uint64_t rows = 0;
  std::vector<std::vector<Cell>> columns;
  std::size_t items = 0;  // top-level items seen completely

  bool visit_nil() { return cell(Missing()); }
  bool visit_boolean(bool v) { return cell(v); }
  bool visit_positive_integer(std::uint64_t v) {
    if (depth_ == 1 && items == VERSION) return version = v, true;
    if (depth_ == 1 && items == WORKBOOK_SIZE) return workbook.size = v, true;
    if (depth_ == 1 && items == ROWS) return rows = v, true;
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    return signed_integer(static_cast<std::int64_t>(v));
  }
  bool visit_negative_integer(std::int64_t v) { return signed_integer(v); }
  bool visit_float32(float v) { return cell(static_cast<double>(v)); }
  bool visit_float64(double v) { return cell(v); }
  bool visit_str(const char* s, std::uint32_t n) {
    if (depth_ == 1 && items == TAG) return tag.assign(s, n), true;
    if (depth_ == 2 && items == NAMES) return names.emplace_back(s, n), true;
    return cell(std::string(s, n));
  }
  bool visit_bin(const char*, std::uint32_t) { return false; }
  bool visit_ext(const char*, std::uint32_t) { return false; }
  bool start_map(std::uint32_t) { return false; }

  bool start_array(std::uint32_t n) {
    ++depth_;
    if (depth_ == 1) return n == ITEM_COUNT;
    if (depth_ == 2 && items == NAMES) {
      names.reserve(std::min<std::size_t>(n, bound_));
      return true;
    }
    if (depth_ == 2 && items == COLUMNS) {
      // Every cell takes at least one byte: never reserve more than the file could hold.
      if (n != names.size() || rows > bound_) return false;
      columns.resize(n);
      for (auto& c : columns) c.reserve(static_cast<std::size_t>(rows));
      for (auto& c : columns) prepare_fresh_memory(c.data(), c.capacity() * sizeof(Cell));
      return true;
    }
    if (depth_ == 3 && items == COLUMNS) {
      if (n != rows || next_column_ >= columns.size()) return false;
      current_ = &columns[next_column_++];
      return true;
    }
    return false;
  }
  bool end_array() {
    --depth_;
    if (depth_ == 2) current_ = nullptr;
    return true;
  }
  bool end_array_item() {
    if (depth_ == 1) ++items;
    return true;
  }

 private:
  // The modification time is signed (a file may be dated before 1970); the packer writes a
  // non-negative one in the unsigned forms.
  bool signed_integer(std::int64_t v) {
    if (depth_ == 1 && items == WORKBOOK_MTIME_SECONDS) return workbook.mtime_seconds = v, true;
    if (depth_ == 1 && items == WORKBOOK_MTIME_NANOSECONDS) return workbook.mtime_nanoseconds = v, true;
    return cell(v);
  }
  template <class T>
  bool cell(T value) {
    if (!current_ || depth_ != 3) return false;
    current_->emplace_back(std::in_place_type<T>, std::move(value));
    return true;
  }
  std::size_t bound_;
  int depth_ = 0;
  std::size_t next_column_ = 0;
  std::vector<Cell>* current_ = nullptr;
};

// The packer writes integral doubles (12.0, -0.0) as integers to save space, which would
// turn a floating-point cell into a whole number on the way back. Floats are always
// written as float64 here.
void pack_float64(msgpack::sbuffer& buf, double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  char bytes[9];
  bytes[0] = static_cast<char>(0xcb);
  for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<char>((bits >> (56 - 8 * i)) & 0xff);
  buf.write(bytes, sizeof bytes);
}

}  // namespace

fs::path codedata_cache_path(const fs::path& workbook) {
  fs::path p = workbook;
  return p.replace_extension(".pkl");
}

std::optional<WorkbookStamp> workbook_stamp(const fs::path& workbook) {
  struct stat st {};
  if (::stat(workbook.c_str(), &st) != 0) return std::nullopt;
  return WorkbookStamp{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                       static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<CodedataTable> read_codedata_cache(const fs::path& cache, WorkbookStamp* workbook) {
  const platform::MappedFile file(cache);
  if (!file.ok()) return std::nullopt;
  return parse_codedata_cache(std::string_view(file.data(), file.size()), workbook);
}

std::optional<CodedataTable> parse_codedata_cache(std::string_view bytes, WorkbookStamp* workbook) {
  CacheVisitor v(bytes.size());
  std::size_t off = 0;
  if (!msgpack::parse(bytes.data(), bytes.size(), off, v) || off != bytes.size()) return std::nullopt;
  if (v.tag != CACHE_TAG || v.version != CACHE_VERSION || v.items != ITEM_COUNT ||
      v.names.size() != v.columns.size() || v.workbook.mtime_nanoseconds < 0 ||
      v.workbook.mtime_nanoseconds >= 1'000'000'000)
    return std::nullopt;
  CodedataTable t;
  for (std::size_t i = 0; i < v.names.size(); ++i) {
    if (v.columns[i].size() != v.rows) return std::nullopt;
    t.add_column(std::move(v.names[i]), std::move(v.columns[i]));
  }
  if (workbook) *workbook = v.workbook;
  return t;
}

void write_codedata_cache(const fs::path& cache, const CodedataTable& table, const WorkbookStamp& workbook) {
  msgpack::sbuffer buf(std::max<std::size_t>(8192, table.row_count() * table.column_count() * 16));
  msgpack::packer<msgpack::sbuffer> pk(buf);
  pk.pack_array(ITEM_COUNT);
  pk.pack(std::string(CACHE_TAG));
  pk.pack(CACHE_VERSION);
  pk.pack_uint64(workbook.size);
  pk.pack_int64(workbook.mtime_seconds);
  pk.pack_int64(workbook.mtime_nanoseconds);
  pk.pack_array(static_cast<std::uint32_t>(table.column_count()));
  for (const auto& n : table.column_names()) pk.pack(n);
  pk.pack(static_cast<std::uint64_t>(table.row_count()));
  pk.pack_array(static_cast<std::uint32_t>(table.column_count()));
  for (std::size_t c = 0; c < table.column_count(); ++c) {
    const auto& column = table.column(c);
    pk.pack_array(static_cast<std::uint32_t>(column.size()));
    for (const Cell& cell : column) {
      switch (kind_of(cell)) {
        case CellKind::MISSING: pk.pack_nil(); break;
        case CellKind::INTEGER: pk.pack_int64(std::get<std::int64_t>(cell)); break;
        case CellKind::REAL: pack_float64(buf, std::get<double>(cell)); break;
        case CellKind::TEXT: {
          const auto& s = std::get<std::string>(cell);
          pk.pack_str(static_cast<std::uint32_t>(s.size()));
          pk.pack_str_body(s.data(), static_cast<std::uint32_t>(s.size()));
          break;
        }
        case CellKind::BOOLEAN: std::get<bool>(cell) ? pk.pack_true() : pk.pack_false(); break;
      }
    }
  }

  // A temporary name in the same folder, renamed over the cache only once complete: a
  // crash before the rename leaves the old cache (or none) and a stray temporary file,
  // never a cache that passes the checks with half a table.
  // The process id in the temporary name keeps two runs loading the same workbook at once
  // from writing into one temporary file.
  fs::path tmp = cache;
  tmp += fmt::format(".tmp{}", static_cast<long>(::getpid()));
  platform::write_through(tmp, cache, std::string_view(buf.data(), buf.size()));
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
  if (fs::exists(cache)) {
    WorkbookStamp made_from;
    std::optional<CodedataTable> cached = read_codedata_cache(cache, &made_from);
    if (cached && stamp && made_from == *stamp && !cached->empty() && has_codedata_columns(*cached)) {
      write_file_line(cache);
      return ok_result(std::move(*cached));
    }
    fs::remove(cache);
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
  if (stamp) write_codedata_cache(cache, table, *stamp);
  return ok_result(std::move(table));
}

}  // namespace zn
