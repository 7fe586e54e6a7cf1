// Reads the cells of one worksheet part into columns, placing every cell by its reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/table.hpp"
#include "xlsx/xlsx_reader.hpp"
#include "xlsx/zip_archive.hpp"

namespace zn::xlsx_detail {

struct SheetContext {
  const std::vector<std::string>* shared_strings = nullptr;
  const std::vector<bool>* date_styles = nullptr;
  bool date1904 = false;
  XlsxReadMode mode = XlsxReadMode::TYPED;
  std::uint64_t max_cells = 0;
  std::uint64_t part_size = 0;  // the sheet part's declared size, which bounds what it can hold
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
