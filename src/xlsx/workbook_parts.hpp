// The small parts that say where the first sheet is and how to read its cells: package and
// workbook relationships, the workbook's sheet list and date system, the cell styles (for
// dates) and the shared strings.
#pragma once

#include <string>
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

// The shared-string table: rich-text runs joined, phonetic guides left out, _xHHHH_ escapes
// decoded.
std::vector<std::string> read_shared_strings(const ZipArchive& archive, const std::string& part);

// Decodes the _xHHHH_ escapes with which workbooks store characters XML cannot hold.
void decode_escapes(std::string& text);

// Resolves a relationship target against the folder of the part that holds it.
std::string resolve_target(const std::string& source_part, const std::string& target);

}  // namespace zn::xlsx_detail
