// The workbook reader: the first worksheet of an XLSX workbook as a table. Every workbook
// the program reads comes through here.
//
// Row 1 gives the column names; every later row up to the last one holding a value is a
// data row (empty rows in between are rows of missing cells). Cells are placed by their
// references, so sparse sheets read correctly. Empty cells, error cells, formulas without a
// stored result and the missing-value markers (see is_missing_marker) are missing.
//
// Two modes:
//  - TYPED: whole numbers, floating-point numbers, texts and truth values as stored; then
//    each column gets one kind from all its values, counting numeric-looking texts as
//    numbers (see sheet_table.hpp). Dates are texts in both modes.
//  - TEXT: every value as text: whole numbers as digits, other numbers in their shortest
//    round-trip form, truth values as True/False, dates as "2024-01-31 00:00:00".
// A date-styled number whose date would fall after 9999-12-31 is a number; a date-typed
// cell holding a time of day alone reads as that time on 1899-12-30, day zero of the
// spreadsheet date count ("1899-12-30 12:30:00").
//
// A file that cannot be read as a workbook raises XlsxReadError; the reader never crashes
// or hangs on a bad file. What a workbook can cost is bounded by what the file holds, and a
// file past a bound is refused with a TOO_LARGE error naming it:
//  - no part inflates past its declared size, max_part_size, or (past 4 MiB) 100 times its
//    compressed size;
//  - no part nests elements more than 64 deep;
//  - the shared-string table holds at most max_shared_strings strings, and past 1 Mi strings
//    at most one for each compressed byte of its part; they are packed in one buffer;
//  - the table spans at most max_cells cells, and past 1 Mi cells at most 16 times the cells
//    the sheet actually holds (a few far-flung cells do not make a table of millions) and
//    at most two cells for each compressed byte of the sheet part;
//  - the cells' texts take at most max_text_bytes or four times what the sheet and
//    shared-string parts inflate to, whichever is more (a long shared string is copied into
//    every cell that refers to it).
// Whole numbers beyond the int64 range keep their exact digits as text in both modes, so
// long numeric codes stay distinct (and keep their column as it came in typed reading).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "shared/table.hpp"
#include "xlsx/xlsx_error.hpp"

namespace zn {

enum class XlsxReadMode { TYPED, TEXT };

struct XlsxReadOptions {
  XlsxReadMode mode = XlsxReadMode::TYPED;
  // No part may inflate to more than this.
  std::uint64_t max_part_size = std::uint64_t{1} << 30;
  // No table may span more cells (rows times columns, data rows only) than this.
  std::uint64_t max_cells = std::uint64_t{1} << 25;
  // No shared-string table may hold more strings than this.
  std::uint64_t max_shared_strings = std::uint64_t{1} << 23;
  // The cells' texts may take this many bytes in all, or more when the parts are larger (see above).
  std::uint64_t max_text_bytes = std::uint64_t{128} << 20;
};

Table read_xlsx(const std::filesystem::path& path, const XlsxReadOptions& options = {});
Table read_xlsx_memory(const void* data, std::size_t size, const XlsxReadOptions& options = {});

// The texts that read as missing when they are a cell's whole text (exact case, no trimming):
// "", #N/A, #N/A N/A, #NA, -1.#IND, -1.#QNAN, -NaN, -nan, 1.#IND, 1.#QNAN, <NA>, N/A, NA,
// NULL, NaN, None, n/a, nan, null.
bool is_missing_marker(std::string_view text);

}  // namespace zn
