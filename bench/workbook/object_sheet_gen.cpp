// object-sheet-gen --rows N [--columns C] OUT.xlsx: writes, through the output writer's
// workbook code, a one-sheet data-check workbook shaped like a run's object sheet: N objects
// of C columns (default 343), the first five (file, id, class, name, error codes) on every
// row and, of the property columns, a band of 30 that depends on the object's class, so the
// sheet is mostly empty as a real model's is. Prints the cells and the file's size.
//
// Every cell follows from its row and column, so a reader can check any of them:
//   row r (0-based, the header not counted), column c:
//   A "model_01.ifc"; B "ID" and r in 7 digits; C "IfcClass" and r % 8; D "W-" and r;
//   E "E0001" when r % 97 == 0, else empty;
//   from F, in the band of class r % 8 (columns 5 + 40 k to 5 + 40 k + 29, k = r % 8, within
//   the sheet): r + c as a whole number when c % 3 == 0, (r % 1000) + 0.5 when c % 3 == 1,
//   "T" and c otherwise; every other cell empty. Headers: "File", "GlobalId", "Class",
//   "Name", "ErrorCodes", then "P" and the column number (from 5).
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "output/output_writer.hpp"

namespace {

std::string digits(std::uint64_t v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rows = 0, columns = 343;
  std::filesystem::path out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if ((a == "--rows" || a == "--columns") && i + 1 < argc) {
      (a == "--rows" ? rows : columns) = std::strtoull(argv[++i], nullptr, 10);
    } else if (out.empty() && !a.starts_with("--")) {
      out = a;
    } else {
      out.clear();
      break;
    }
  }
  if (out.empty() || rows == 0 || columns < 6) {
    std::cerr << "usage: object-sheet-gen --rows N [--columns C>=6] OUT.xlsx\n";
    return 2;
  }
  try {
    zn::Table table;
    auto column = [&](std::string name, auto cell_of) {
      std::vector<zn::Cell> cells(rows);
      for (std::size_t r = 0; r < rows; ++r) cells[r] = cell_of(r);
      table.add_column(std::move(name), std::move(cells));
    };
    column("File", [](std::size_t) { return zn::Cell{std::string("model_01.ifc")}; });
    column("GlobalId", [](std::size_t r) { return zn::Cell{"ID" + digits(r, 7)}; });
    column("Class", [](std::size_t r) { return zn::Cell{"IfcClass" + std::to_string(r % 8)}; });
    column("Name", [](std::size_t r) { return zn::Cell{"W-" + std::to_string(r)}; });
    column("ErrorCodes", [](std::size_t r) { return r % 97 == 0 ? zn::Cell{std::string("E0001")} : zn::Cell{}; });
    for (std::size_t c = 5; c < columns; ++c) {
      column("P" + std::to_string(c), [c](std::size_t r) {
        const std::size_t from = 5 + 40 * (r % 8);
        if (c < from || c >= from + 30) return zn::Cell{};
        switch (c % 3) {
          case 0: return zn::Cell{static_cast<std::int64_t>(r + c)};
          case 1: return zn::Cell{static_cast<double>(r % 1000) + 0.5};
          default: return zn::Cell{"T" + std::to_string(c)};
        }
      });
    }
    zn::write_workbook(out, zn::Sheets{&table});
    std::cout << "{\"cells\": " << rows * columns << ", \"bytes\": " << std::filesystem::file_size(out) << "}\n";
  } catch (const std::exception& e) {
    std::cerr << "object-sheet-gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
