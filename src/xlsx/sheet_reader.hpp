// Reads the cells of one worksheet part into columns, placing every cell by its reference.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/table.hpp"
#include "xlsx/workbook_parts.hpp"
#include "xlsx/xlsx_reader.hpp"
#include "xlsx/zip_archive.hpp"

namespace zn::xlsx_detail {

// The shared strings a sheet refers to, packed or as separate texts; borrowed, not owned.
class SharedStringsRef {
 public:
  SharedStringsRef() = default;
  // Implicit, so that a context can be pointed at either form.
  SharedStringsRef(const SharedStrings* packed) : packed_(packed) {}
  SharedStringsRef(const std::vector<std::string>* texts) : texts_(texts) {}
  std::size_t size() const { return packed_ ? packed_->size() : texts_ ? texts_->size() : 0; }
  std::string_view operator[](std::size_t i) const { return packed_ ? (*packed_)[i] : std::string_view((*texts_)[i]); }

 private:
  const SharedStrings* packed_ = nullptr;
  const std::vector<std::string>* texts_ = nullptr;
};

// A table may span more cells than it holds (empty cells between values are missing cells),
// but not without bound: past this many cells it may span at most SPARSE_RATIO times the
// cells the file actually holds. Without it a few cells at far references would make a
// table of tens of millions of missing cells out of a file of a few hundred bytes.
inline constexpr std::uint64_t SPARSE_FLOOR_CELLS = std::uint64_t{1} << 20;
inline constexpr std::uint64_t SPARSE_RATIO = 16;
// Past the same floor a table may span at most two cells for each compressed byte of its
// sheet part. Real sheets take two to four compressed bytes a cell; a part of one value
// repeated millions of times would otherwise make a table fifty times its file's size or more.
inline constexpr std::uint64_t CELLS_PER_COMPRESSED_BYTE = 2;
// A note or a total far below a table makes rows that hold nothing between them; every
// spreadsheet program opens such a sheet. Rows that hold no value are therefore not counted
// against the bounds above, as long as the rows that do hold values justify the width
// (they hold at least one cell in SPARSE_RATIO of the rectangle they span) and the whole
// table stays within this many cells: what a file of any size may cost in missing cells.
inline constexpr std::uint64_t SPARSE_ROWS_BUDGET_CELLS = std::uint64_t{8} << 20;

struct SheetContext {
  SharedStringsRef shared_strings;
  const std::vector<bool>* date_styles = nullptr;
  bool date1904 = false;
  XlsxReadMode mode = XlsxReadMode::TYPED;
  std::uint64_t max_cells = 0;
  std::uint64_t part_size = 0;  // what the sheet part can inflate to, which bounds what it can hold
  std::uint64_t compressed_size = UINT64_MAX;  // the sheet part's size in the archive
  // Bytes of text the table's cells may hold in all. Shared strings are copied into every cell
  // that refers to them, so this is what bounds a long string referred to a million times.
  std::uint64_t max_text_bytes = UINT64_MAX;
};

// The sheet as read: row 1 apart, then the data rows as columns. Cells carry their value
// as read (texts that are missing-value markers already missing). Rows after the last row
// holding a value, and columns right of the last column holding a value, are not included;
// every column has exactly `rows` cells.
struct RawSheet {
  std::vector<Cell> header;             // sheet row 1, one cell per column
  std::vector<std::vector<Cell>> data;  // one vector per column
  std::size_t rows = 0;
};

RawSheet read_sheet(const ZipArchive& archive, const std::string& part, const SheetContext& ctx);

}  // namespace zn::xlsx_detail
