// The small parts that say where the first sheet is and how to read its cells: package and
// workbook relationships, the workbook's sheet list and date system, the cell styles (for
// dates) and the shared strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/zip_archive.hpp"

namespace zn::xlsx_detail {

struct WorkbookLayout {
  std::string first_sheet_part;         // e.g. "xl/worksheets/sheet1.xml"
  std::string shared_strings_part;      // empty when the workbook has none
  std::string styles_part;              // empty when the workbook has none
  bool date1904 = false;
};

// Finds the workbook part, its first worksheet (by position in the workbook) and the
// shared-strings and styles parts. Throws XlsxReadError when there is no workbook or no
// worksheet.
WorkbookLayout read_workbook_layout(const ZipArchive& archive);

// For each cell style index: whether its number format shows a date or time.
std::vector<bool> read_date_styles(const ZipArchive& archive, const std::string& styles_part);

// The shared-string table, packed: every text in one buffer and one end offset per string,
// so that a table of millions of short or empty strings costs eight bytes a string, not a
// string object each. Views stay valid while the table lives and is not appended to.
class SharedStrings {
 public:
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::uint64_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(pool_).substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(ends_[i] - begin));
  }
  void reserve(std::size_t count) { ends_.reserve(count); }
  void push_back(std::string_view text) {
    pool_.append(text);
    ends_.push_back(pool_.size());
  }

 private:
  std::string pool_;
  std::vector<std::uint64_t> ends_;
};

// The shared-string table: rich-text runs joined, phonetic guides left out, _xHHHH_ escapes
// decoded. More than `max_count` strings end the reading with a TOO_LARGE fault, and so do
// more than one string for each compressed byte of the part past SHARED_STRINGS_FLOOR: the
// strings of the table are distinct, and distinct texts do not deflate below a byte each.
inline constexpr std::uint64_t SHARED_STRINGS_FLOOR = std::uint64_t{1} << 20;
SharedStrings read_shared_string_table(const ZipArchive& archive, const std::string& part, std::uint64_t max_count);

// The same table as separate texts, for callers that look at a few small workbooks.
std::vector<std::string> read_shared_strings(const ZipArchive& archive, const std::string& part);

// Decodes the _xHHHH_ escapes with which workbooks store characters XML cannot hold.
void decode_escapes(std::string& text);

// Resolves a relationship target against the folder of the part that holds it.
std::string resolve_target(const std::string& source_part, const std::string& target);

}  // namespace zn::xlsx_detail
