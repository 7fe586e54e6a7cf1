// The tree-code cache codec: a loaded tree-code table and the stamp of the workbook it was
// made from, in a compact binary file that a later run maps and decodes in one pass.
//
// Level names, units and codes repeat across thousands of rows, so every text is stored
// once in a string table and cells refer to it by index; whole numbers and indices are
// stored relative to their column's smallest value, in the fewest bytes that hold the
// column's range. Every count, index, width and length read from a file is checked against
// the file's size before it is used: damaged or hostile bytes are refused, never trusted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "shared/table.hpp"

namespace zn {

// What a cache records of the workbook it was made from. A corrected workbook is often
// issued under the same name, so the cache stands for the workbook only while its size and
// modification time (to the nanosecond the file system keeps) are both unchanged.
struct WorkbookStamp {
  std::uint64_t size = 0;
  std::int64_t mtime_seconds = 0;
  std::int64_t mtime_nanoseconds = 0;
  bool operator==(const WorkbookStamp&) const = default;
};

// The stamp of the file at `workbook` (links followed); nullopt when it cannot be examined.
std::optional<WorkbookStamp> workbook_stamp(const std::filesystem::path& workbook);

// The bytes of a cache file holding `table` and the stamp of its workbook.
std::string encode_codedata_cache(const CodedataTable& table, const WorkbookStamp& workbook);

// Writes the table and the stamp of its workbook to the cache file, through a temporary
// file in the same folder renamed into place, so that no reader ever sees a half-written
// cache.
void write_codedata_cache(const std::filesystem::path& cache, const CodedataTable& table, const WorkbookStamp& workbook);

// Reads a cache file back; nullopt when it cannot be read as a table (any damage, or a cache
// of an earlier layout). The whole file is checked here, so that a damaged cache is refused
// at once; the table keeps the file's bytes and builds each column into cells when a caller
// first uses it (a run uses fewer than half of them). The recorded stamp goes to `workbook`
// when it is given.
std::optional<CodedataTable> read_codedata_cache(const std::filesystem::path& cache, WorkbookStamp* workbook = nullptr);
// The same from the bytes of a cache file.
std::optional<CodedataTable> parse_codedata_cache(std::string_view bytes, WorkbookStamp* workbook = nullptr);

}  // namespace zn
