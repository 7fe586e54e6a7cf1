// The tree-code loader: reads the chosen work-type tree-code workbook into a CodedataTable,
// adds the two joined columns, checks the table's shape, and keeps a cache file beside the
// workbook so that later runs need not read the workbook again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codedata/codedata_cache.hpp"
#include "shared/table.hpp"

namespace zn {

inline constexpr std::string_view CODEDATA_STATUS_OK = "ok";
inline constexpr std::string_view CODEDATA_STATUS_ERROR = "error";

// The loader's result: status "ok" with the table in `data`, or status "error" with a
// tree-code error code in `code`.
struct CodedataLoadResult {
  std::string status;
  std::optional<std::string> code;
  std::optional<CodedataTable> data;
  bool ok() const { return status == CODEDATA_STATUS_OK; }
};

// A workbook that can be read but not turned into a tree-code table (a level column
// missing, a name cell that is not text). Not a result the user can act on through a code:
// it reaches the run's handler for unexpected failures.
class CodedataTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads the tree-code workbook at `path`, from its cache when a valid one made from the
// workbook as it is now (same stamp) exists. Writes the loader's console lines. Returns
// "error" with EC2000-1 (no workbook), EC3001-1 (no data rows) or EC3000-1 (columns not
// exactly the 23 tree-code columns in order). A workbook that cannot be read
// (XlsxReadError) and a table that cannot be built (CodedataTableError) are thrown, never
// returned; neither leaves a cache file behind. The cache never fails a load: one that
// cannot be read for any reason is deleted (when it can be) and the workbook read instead,
// and one that cannot be written is reported in one line on standard error while the table
// read from the workbook is returned.
//
// Management numbers are whole-number texts whenever their column's numbers are all whole,
// blank cells or not ("5", never "5.0" because another row of the level is blank).
CodedataLoadResult open_codedata_file(const std::string& path);

// The cache file of a workbook: same folder, same stem, extension ".pkl".
std::filesystem::path codedata_cache_path(const std::filesystem::path& workbook);

}  // namespace zn
