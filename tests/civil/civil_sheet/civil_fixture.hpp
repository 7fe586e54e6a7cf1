// Fixtures of the civil Excel tests: small workbooks written with the workbook writer (one
// sheet, header first; a cell is empty, a text, a number or a truth value), tables built cell
// by cell, and a small tree code.
#pragma once

#include <xlsxwriter.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "civil/civil_sheet/civil_xlsx_checks.hpp"
#include "shared/enum.hpp"
#include "shared/table.hpp"

namespace zn::test {

using SheetValue = std::variant<std::monostate, std::string, double, bool>;
using SheetRow = std::vector<SheetValue>;

inline void write_sheet(const std::filesystem::path& path, const std::vector<SheetRow>& rows) {
  lxw_workbook* wb = workbook_new(path.c_str());
  if (!wb) throw std::runtime_error("cannot create " + path.string());
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const auto row = static_cast<lxw_row_t>(r);
      const auto col = static_cast<lxw_col_t>(c);
      const SheetValue& v = rows[r][c];
      if (const auto* s = std::get_if<std::string>(&v)) worksheet_write_string(ws, row, col, s->c_str(), nullptr);
      else if (const auto* d = std::get_if<double>(&v)) worksheet_write_number(ws, row, col, *d, nullptr);
      else if (const auto* b = std::get_if<bool>(&v)) worksheet_write_boolean(ws, row, col, *b, nullptr);
    }
  if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("cannot write " + path.string());
}

// The thirteen required column names in their order, as a header row.
inline SheetRow required_header() {
  SheetRow h;
  for (std::string_view name : civil::excel::REQUIRED_COLUMNS) h.emplace_back(std::string(name));
  return h;
}

// A table of the given columns and rows (each row one cell per column).
inline Table table_of(const std::vector<std::string>& names, const std::vector<std::vector<Cell>>& rows) {
  Table t;
  for (std::size_t c = 0; c < names.size(); ++c) {
    std::vector<Cell> cells;
    for (const auto& r : rows) cells.push_back(r[c]);
    t.add_column(names[c], std::move(cells));
  }
  return t;
}

// The column names and then the rows of a table, each cell as its text ("<missing>" for a
// missing cell, "<not text>" for any other kind), for comparisons that print well.
inline std::vector<std::vector<std::string>> texts_of(const Table& t) {
  std::vector<std::vector<std::string>> out{t.column_names()};
  for (std::size_t r = 0; r < t.row_count(); ++r) {
    std::vector<std::string> row;
    for (std::size_t c = 0; c < t.column_count(); ++c) {
      const Cell& cell = t.at(r, c);
      if (is_missing(cell)) row.emplace_back("<missing>");
      else if (const auto* s = std::get_if<std::string>(&cell)) row.push_back(*s);
      else row.emplace_back("<not text>");
    }
    out.push_back(std::move(row));
  }
  return out;
}

// A tree code with the columns the checks read: the five management numbers and the answer
// code, as the civil run hands them over (text), but for a number and a missing answer code.
//   1_1_1_1_1 with answers 100001_1_1, 100001_1_2, 100001_2_1
//   1_1_1_1_2 without answers; 1_1_1_1_3 with the number 7 as its answer code
//   1_1_1_2_1 with the answer 100004_1_1
inline CodedataTable small_tree() {
  namespace col = PreprocessedCodedataColumn;
  auto s = [](const char* t) { return Cell(std::string(t)); };
  const std::vector<std::vector<Cell>> rows = {
      {s("1"), s("1"), s("1"), s("1"), s("1"), s("100001_1_1")},
      {s("1"), s("1"), s("1"), s("1"), s("1"), s("100001_1_2")},
      {s("1"), s("1"), s("1"), s("1"), s("1"), s("100001_2_1")},
      {s("1"), s("1"), s("1"), s("1"), s("2"), Cell()},
      {s("1"), s("1"), s("1"), s("1"), s("3"), Cell(std::int64_t{7})},
      {s("1"), s("1"), s("1"), s("2"), s("1"), s("100004_1_1")},
  };
  std::vector<std::string> names;
  for (const EnumText& c : col::CODES) names.emplace_back(c.value);
  names.emplace_back(col::ANSWER_CODE.value);
  return table_of(names, rows);
}

}  // namespace zn::test
