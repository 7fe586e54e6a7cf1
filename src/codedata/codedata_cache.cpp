#include "codedata/codedata_cache.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/mapped_file.hpp"
#include "xlsx/fresh_memory.hpp"

namespace zn {

namespace {

namespace fs = std::filesystem;

// Fixed-width fields are little-endian, the byte order of every machine the program runs on;
// the decoder copies them out with memcpy, so no field needs to be aligned.
static_assert(std::endian::native == std::endian::little, "the cache codec assumes a little-endian host");

// The file opens with a tag and a layout number, so that a file of another kind or an
// older layout is never taken for a table. Layout 1 and 2 were MessagePack documents (their
// first byte is an array header, never this tag): such a cache is refused and rebuilt once.
constexpr std::array<char, 8> CACHE_TAG = {'Z', 'N', 'C', 'O', 'D', 'E', '\r', '\n'};
constexpr std::uint32_t CACHE_LAYOUT = 3;

// The file, in order:
//   header     tag[8] layout:u32 columns:u32 rows:u64 workbook size:u64
//              mtime seconds:i64 mtime nanoseconds:i64 texts:u64 text bytes:u64
//   texts      (texts + 1) offsets:u64 into the text bytes, the first 0, the last their size
//              and never decreasing; then the text bytes
//   names      one text index:u64 per column
//   columns    one block per column (see ColumnBlock), ending exactly at the end of the file
constexpr std::size_t HEADER_BYTES = 8 + 4 + 4 + 8 * 6;

// A column block: a mode byte, either one of the cell kinds (every cell of the column has
// it) or MIXED followed by one kind byte per row; then the column's values by kind, each
// stream present only when the column holds a value of that kind:
//   whole numbers   base:i64 width:u8, then width bytes per value: value - base
//   floating point  8 bytes per value (the bits of the double, so -0.0 and 12.0 stay as they are)
//   texts           base:u64 width:u8, then width bytes per value: text index - base
//   truth values    one byte per value, 0 or 1
constexpr std::uint8_t MIXED = 0xff;

// A damaged file cannot make the decoder build more than this: every cell and every byte
// of text a table holds must be paid for by bytes of the file. A tree code's rows cost a
// dozen bytes or more (its twelve text columns take at least one byte each), so real caches
// stay far inside these bounds; a table beyond them is simply read from its workbook.
constexpr std::uint64_t CELLS_PER_FILE_BYTE = 16;
constexpr std::uint64_t TEXT_BYTES_PER_FILE_BYTE = 256;
constexpr std::uint64_t TEXT_BYTES_FLOOR = std::uint64_t{1} << 20;

void append_bytes(std::string& out, const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
template <class T>
void append(std::string& out, T v) {
  append_bytes(out, &v, sizeof v);
}
void append_width(std::string& out, std::uint64_t v, unsigned width) { append_bytes(out, &v, width); }

// The fewest bytes (at least one) that hold `v`.
unsigned width_of(std::uint64_t v) {
  unsigned w = 1;
  while (w < 8 && (v >> (8 * w)) != 0) ++w;
  return w;
}

// Bytes of a frame of values: a base and the fewest bytes per value that hold value - base.
struct Frame {
  std::uint64_t min = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t max = 0;
  std::size_t count = 0;
  void add(std::uint64_t v) {
    min = std::min(min, v);
    max = std::max(max, v);
    ++count;
  }
};
// Whole numbers are framed on their order-preserving unsigned image, so that the
// difference to the base never overflows.
std::uint64_t ordered(std::int64_t v) { return std::bit_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63); }

void append_frame(std::string& out, const Frame& f) {
  append(out, f.min);
  append(out, static_cast<std::uint8_t>(width_of(f.max - f.min)));
}

// ---- decoding --------------------------------------------------------------------------

// A cursor over the file that refuses to step past its end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  const char* position() const { return p_; }
  // The next `n` bytes, or nullptr (and the cursor left alone) when the file has fewer.
  const char* take(std::size_t n) {
    if (n > left()) return nullptr;
    const char* at = p_;
    p_ += n;
    return at;
  }
  // The next `count` items of `width` bytes each, with the product checked for overflow.
  const char* take(std::uint64_t count, std::uint64_t width) {
    if (width != 0 && count > left() / width) return nullptr;
    return take(static_cast<std::size_t>(count * width));
  }
  template <class T>
  bool read(T& v) {
    const char* at = take(sizeof v);
    if (!at) return false;
    std::memcpy(&v, at, sizeof v);
    return true;
  }

 private:
  const char* p_;
  const char* end_;
};

template <unsigned W>
std::uint64_t load_fixed(const char* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, W);
  return v;
}
// A copy of a run-time length is a library call; one of each fixed length is a plain load,
// and the width of a stream is the same for all its values, so the branch is predicted.
std::uint64_t load(const char* p, unsigned width) {
  switch (width) {
    case 1: return load_fixed<1>(p);
    case 2: return load_fixed<2>(p);
    case 3: return load_fixed<3>(p);
    case 4: return load_fixed<4>(p);
    case 5: return load_fixed<5>(p);
    case 6: return load_fixed<6>(p);
    case 7: return load_fixed<7>(p);
    default: return load_fixed<8>(p);
  }
}

// A framed stream of `count` values as found in the file; `values` points at the first.
struct Stream {
  std::uint64_t base = 0;
  unsigned width = 0;
  const char* values = nullptr;
  std::uint64_t at(std::size_t i) const { return base + load(values + i * width, width); }
};

bool read_stream(Reader& r, std::uint64_t count, Stream& s) {
  if (count == 0) return true;
  std::uint8_t width = 0;
  if (!r.read(s.base) || !r.read(width) || width < 1 || width > 8) return false;
  s.width = width;
  s.values = r.take(count, width);
  return s.values != nullptr;
}

// One column block, checked and located but not yet turned into cells.
struct ColumnBlock {
  std::uint8_t mode = 0;
  const std::uint8_t* kinds = nullptr;  // one per row, when MIXED
  std::array<std::uint64_t, 5> counts{};
  Stream integers, texts;
  const char* reals = nullptr;
  const char* truths = nullptr;
};

struct TextTable {
  const char* bytes = nullptr;
  const char* offsets = nullptr;  // count + 1 of them
  std::uint64_t count = 0;
  std::uint64_t offset(std::uint64_t i) const {
    std::uint64_t v;
    std::memcpy(&v, offsets + i * 8, 8);
    return v;
  }
  std::string_view operator[](std::uint64_t i) const {
    const std::uint64_t from = offset(i);
    return {bytes + from, static_cast<std::size_t>(offset(i + 1) - from)};
  }
};

constexpr std::size_t kind_index(CellKind k) { return static_cast<std::size_t>(k); }

// Reads and checks one column block: every kind byte, every text index and the truth
// values; adds the bytes of the texts its cells will hold to `text_bytes`.
bool read_column(Reader& r, std::uint64_t rows, const TextTable& texts, ColumnBlock& c, std::uint64_t& text_bytes) {
  if (!r.read(c.mode)) return false;
  if (c.mode == MIXED) {
    c.kinds = reinterpret_cast<const std::uint8_t*>(r.take(rows, 1));
    if (!c.kinds) return false;
    for (std::uint64_t i = 0; i < rows; ++i) {
      if (c.kinds[i] > kind_index(CellKind::BOOLEAN)) return false;
      ++c.counts[c.kinds[i]];
    }
  } else {
    if (c.mode > kind_index(CellKind::BOOLEAN)) return false;
    c.counts[c.mode] = rows;
  }
  if (!read_stream(r, c.counts[kind_index(CellKind::INTEGER)], c.integers)) return false;
  if (const std::uint64_t n = c.counts[kind_index(CellKind::REAL)]; n && !(c.reals = r.take(n, 8))) return false;
  const std::uint64_t text_count = c.counts[kind_index(CellKind::TEXT)];
  if (!read_stream(r, text_count, c.texts)) return false;
  for (std::uint64_t i = 0; i < text_count; ++i) {
    const std::uint64_t delta = load(c.texts.values + i * c.texts.width, c.texts.width);
    if (c.texts.base >= texts.count || delta >= texts.count - c.texts.base) return false;
    text_bytes += texts[c.texts.base + delta].size();
  }
  if (const std::uint64_t n = c.counts[kind_index(CellKind::BOOLEAN)]; n) {
    if (!(c.truths = r.take(n, 1))) return false;
    for (std::uint64_t i = 0; i < n; ++i)
      if (static_cast<unsigned char>(c.truths[i]) > 1) return false;
  }
  return true;
}

// Turns a checked block into cells, appended to `out` (reserved for the rows).
void decode_column(const ColumnBlock& c, std::size_t rows, const TextTable& texts, std::vector<Cell>& out) {
  std::size_t next_integer = 0, next_real = 0, next_text = 0, next_truth = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t kind = c.kinds ? c.kinds[r] : c.mode;
    switch (static_cast<CellKind>(kind)) {
      case CellKind::MISSING: out.emplace_back(); break;
      case CellKind::INTEGER:
        out.emplace_back(std::in_place_type<std::int64_t>,
                         std::bit_cast<std::int64_t>(c.integers.at(next_integer++) ^ (std::uint64_t{1} << 63)));
        break;
      case CellKind::REAL: {
        double d;
        std::memcpy(&d, c.reals + 8 * next_real++, 8);
        out.emplace_back(std::in_place_type<double>, d);
        break;
      }
      case CellKind::TEXT: out.emplace_back(std::in_place_type<std::string>, texts[c.texts.at(next_text++)]); break;
      case CellKind::BOOLEAN: out.emplace_back(std::in_place_type<bool>, c.truths[next_truth++] != 0); break;
    }
  }
}

// The columns of a checked cache, built into cells when a caller first uses one. It owns the
// file's bytes: the blocks and the text table point into them.
class CacheColumns : public ColumnSource {
 public:
  CacheColumns(std::string bytes, std::size_t rows) : bytes_(std::move(bytes)), rows_(rows) {}
  std::string_view bytes() const { return bytes_; }
  void set(TextTable texts, std::vector<ColumnBlock> blocks) {
    texts_ = texts;
    blocks_ = std::move(blocks);
  }
  std::vector<Cell> build(std::size_t i) const override {
    std::vector<Cell> cells;
    cells.reserve(rows_);
    prepare_fresh_memory(cells.data(), cells.capacity() * sizeof(Cell));
    decode_column(blocks_[i], rows_, texts_, cells);
    return cells;
  }

 private:
  std::string bytes_;
  std::size_t rows_;
  TextTable texts_;
  std::vector<ColumnBlock> blocks_;
};

// Checks a whole cache file held by `source` and makes its table, whose columns the source
// builds when they are first used; nothing when the file cannot be read as a table.
std::optional<CodedataTable> parse_owned(std::shared_ptr<CacheColumns> source, WorkbookStamp* workbook) {
  const std::string_view bytes = source->bytes();
  Reader r(bytes);
  const char* tag = r.take(CACHE_TAG.size());
  if (!tag || std::memcmp(tag, CACHE_TAG.data(), CACHE_TAG.size()) != 0) return std::nullopt;
  std::uint32_t layout = 0, columns = 0;
  std::uint64_t rows = 0, text_count = 0, text_size = 0;
  WorkbookStamp stamp;
  if (!r.read(layout) || layout != CACHE_LAYOUT || !r.read(columns) || !r.read(rows) || !r.read(stamp.size) ||
      !r.read(stamp.mtime_seconds) || !r.read(stamp.mtime_nanoseconds) || !r.read(text_count) || !r.read(text_size))
    return std::nullopt;
  if (stamp.mtime_nanoseconds < 0 || stamp.mtime_nanoseconds >= 1'000'000'000) return std::nullopt;

  // Bounds from the file's size come before anything is reserved. The cells are bounded as a
  // product: a column of missing cells takes one byte whatever its height, so rows and
  // columns that each fit the file could still declare a table of gigabytes (2,500 columns
  // of 30,000 rows in 32 KB).
  const std::uint64_t file_bytes = bytes.size();
  std::uint64_t cells = 0;
  if (rows > file_bytes || __builtin_mul_overflow(rows, std::uint64_t{columns}, &cells) ||
      cells > CELLS_PER_FILE_BYTE * file_bytes)
    return std::nullopt;

  TextTable texts;
  texts.count = text_count;
  if (text_count >= r.left() / 8) return std::nullopt;
  texts.offsets = r.take(text_count + 1, 8);
  texts.bytes = r.take(text_size, 1);
  if (!texts.offsets || !texts.bytes || texts.offset(0) != 0 || texts.offset(text_count) != text_size) return std::nullopt;
  for (std::uint64_t i = 0; i < text_count; ++i)
    if (texts.offset(i + 1) < texts.offset(i)) return std::nullopt;

  // Each column takes at least its name's index and its mode byte, so that a claim of
  // billions of columns in a table of no rows reserves nothing.
  if (columns > r.left() / 9) return std::nullopt;
  std::vector<std::string> names(columns);
  for (auto& name : names) {
    std::uint64_t i = 0;
    if (!r.read(i) || i >= text_count) return std::nullopt;
    name = texts[i];
  }

  std::vector<ColumnBlock> blocks(columns);
  std::uint64_t text_bytes = 0;
  for (auto& b : blocks)
    if (!read_column(r, rows, texts, b, text_bytes)) return std::nullopt;
  if (r.left() != 0 || text_bytes > TEXT_BYTES_FLOOR + TEXT_BYTES_PER_FILE_BYTE * file_bytes) return std::nullopt;

  source->set(texts, std::move(blocks));
  if (workbook) *workbook = stamp;
  return CodedataTable(std::move(names), static_cast<std::size_t>(rows), std::move(source));
}


void prefault_mapping(const char* p, std::size_t bytes) {
#ifndef MADV_POPULATE_READ
  constexpr int MADV_POPULATE_READ = 22;
#endif
  constexpr std::uintptr_t PAGE = 4096;
  const auto first = reinterpret_cast<std::uintptr_t>(p) & ~(PAGE - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(p) + bytes;
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_READ);
}

}  // namespace

std::optional<WorkbookStamp> workbook_stamp(const fs::path& workbook) {
  struct stat st {};
  if (::stat(workbook.c_str(), &st) != 0) return std::nullopt;
  return WorkbookStamp{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                       static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::string encode_codedata_cache(const CodedataTable& table, const WorkbookStamp& workbook) {
  const std::size_t columns = table.column_count();
  const std::size_t rows = table.row_count();

  // The text table: column names first, then the cells' texts in column order, each once.
  // Texts of one column then sit close together, which keeps its indices' range small.
  std::unordered_map<std::string_view, std::uint64_t> index_of;
  std::vector<std::string_view> texts;
  // A tree code repeats a level's name and unit down many rows in a row: the text of the
  // cell above is checked before the text is hashed.
  std::string_view last_text;
  std::uint64_t last_index = UINT64_MAX;
  auto intern = [&](std::string_view s) {
    if (last_index != UINT64_MAX && s == last_text) return last_index;
    auto [it, added] = index_of.try_emplace(s, texts.size());
    if (added) texts.push_back(s);
    last_text = s;
    last_index = it->second;
    return last_index;
  };
  std::vector<std::uint64_t> name_index;
  for (const auto& n : table.column_names()) name_index.push_back(intern(n));

  struct Plan {
    bool mixed = false;
    CellKind kind = CellKind::MISSING;
    Frame integers, texts;
    std::size_t reals = 0, truths = 0;
    std::vector<std::uint64_t> text_index;  // per text cell, in row order
  };
  std::vector<Plan> plans(columns);
  std::uint64_t text_bytes = 0;
  for (std::size_t c = 0; c < columns; ++c) {
    Plan& p = plans[c];
    const auto& column = table.column(c);
    if (!column.empty()) p.kind = kind_of(column.front());
    for (const Cell& cell : column) {
      const CellKind k = kind_of(cell);
      p.mixed |= k != p.kind;
      switch (k) {
        case CellKind::MISSING: break;
        case CellKind::INTEGER: p.integers.add(ordered(std::get<std::int64_t>(cell))); break;
        case CellKind::REAL: ++p.reals; break;
        case CellKind::TEXT: {
          const std::uint64_t i = intern(std::get<std::string>(cell));
          p.texts.add(i);
          p.text_index.push_back(i);
          break;
        }
        case CellKind::BOOLEAN: ++p.truths; break;
      }
    }
  }
  for (std::string_view s : texts) text_bytes += s.size();

  std::string out;
  out.reserve(HEADER_BYTES + 8 * (texts.size() + 1) + text_bytes + 8 * columns + columns * (rows * 4 + 32));
  append_bytes(out, CACHE_TAG.data(), CACHE_TAG.size());
  append(out, CACHE_LAYOUT);
  append(out, static_cast<std::uint32_t>(columns));
  append(out, static_cast<std::uint64_t>(rows));
  append(out, workbook.size);
  append(out, workbook.mtime_seconds);
  append(out, workbook.mtime_nanoseconds);
  append(out, static_cast<std::uint64_t>(texts.size()));
  append(out, text_bytes);
  std::uint64_t offset = 0;
  append(out, offset);
  for (std::string_view s : texts) append(out, offset += s.size());
  for (std::string_view s : texts) append_bytes(out, s.data(), s.size());
  for (std::uint64_t i : name_index) append(out, i);

  for (std::size_t c = 0; c < columns; ++c) {
    const Plan& p = plans[c];
    const auto& column = table.column(c);
    if (p.mixed) {
      append(out, MIXED);
      for (const Cell& cell : column) append(out, static_cast<std::uint8_t>(kind_of(cell)));
    } else {
      append(out, static_cast<std::uint8_t>(p.kind));
    }
    if (p.integers.count) {
      append_frame(out, p.integers);
      const unsigned w = width_of(p.integers.max - p.integers.min);
      for (const Cell& cell : column)
        if (const auto* v = std::get_if<std::int64_t>(&cell)) append_width(out, ordered(*v) - p.integers.min, w);
    }
    if (p.reals)
      for (const Cell& cell : column)
        if (const auto* v = std::get_if<double>(&cell)) append(out, std::bit_cast<std::uint64_t>(*v));
    if (p.texts.count) {
      append_frame(out, p.texts);
      const unsigned w = width_of(p.texts.max - p.texts.min);
      for (std::uint64_t i : p.text_index) append_width(out, i - p.texts.min, w);
    }
    if (p.truths)
      for (const Cell& cell : column)
        if (const auto* v = std::get_if<bool>(&cell)) append(out, static_cast<std::uint8_t>(*v ? 1 : 0));
  }
  return out;
}

void write_codedata_cache(const fs::path& cache, const CodedataTable& table, const WorkbookStamp& workbook) {
  const std::string bytes = encode_codedata_cache(table, workbook);
  // A temporary name in the same folder, renamed over the cache only once complete: a
  // crash before the rename leaves the old cache (or none) and a stray temporary file,
  // never a cache that passes the checks with half a table.
  // The process id in the temporary name keeps two runs loading the same workbook at once
  // from writing into one temporary file.
  platform::write_file_atomically(cache, bytes);
}

std::optional<CodedataTable> read_codedata_cache(const fs::path& cache, WorkbookStamp* workbook) {
  const platform::MappedFile file(cache);
  if (!file.ok()) return std::nullopt;
  // Every byte is read; mapping the pages in one call spares a fault for each of them.
  prefault_mapping(file.data(), file.size());
  // The table keeps a copy of the bytes, not the mapping: a cache file cut short by someone
  // else while a run still uses its table would end the program with a bus error.
  return parse_codedata_cache(file.bytes(), workbook);
}

std::optional<CodedataTable> parse_codedata_cache(std::string_view bytes, WorkbookStamp* workbook) {
  Reader head(bytes);
  const char* tag = head.take(CACHE_TAG.size());
  std::uint32_t layout = 0;
  // Not a cache of this layout: refused before its bytes are copied.
  if (!tag || std::memcmp(tag, CACHE_TAG.data(), CACHE_TAG.size()) != 0 || !head.read(layout) || layout != CACHE_LAYOUT)
    return std::nullopt;
  std::uint32_t columns = 0;
  std::uint64_t rows = 0;
  if (!head.read(columns) || !head.read(rows) || rows > bytes.size()) return std::nullopt;
  return parse_owned(std::make_shared<CacheColumns>(std::string(bytes), static_cast<std::size_t>(rows)), workbook);
}

}  // namespace zn
