// Fuzzes the workbook reader. An input that starts with "PK" is taken as a whole workbook
// file; any other input is cut at NUL bytes into the parts of a one-sheet workbook (sheet,
// shared strings, styles, workbook), stored uncompressed, so that mutations reach the XML
// handling instead of dying in the zip checksums.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "stored_zip.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace {

constexpr const char* REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string workbook_from_parts(std::string_view input) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t nul = input.find('\0', start);
    pieces.emplace_back(input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos || pieces.size() == 4) break;
    start = nul + 1;
  }
  pieces.resize(4);
  std::string workbook = pieces[3].empty()
                             ? std::string("<workbook xmlns:r=\"") + REL +
                                   "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"
                             : pieces[3];
  std::string rels = std::string("<Relationships><Relationship Id=\"rId1\" Type=\"") + REL +
                     "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + REL +
                     "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" + REL +
                     "/styles\" Target=\"styles.xml\"/></Relationships>";
  return stored_zip({{"_rels/.rels", std::string("<Relationships><Relationship Id=\"rId1\" Type=\"") + REL +
                                     "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
                 {"xl/workbook.xml", workbook},
                 {"xl/_rels/workbook.xml.rels", rels},
                 {"xl/worksheets/sheet1.xml", pieces[0]},
                 {"xl/sharedStrings.xml", pieces[1]},
                 {"xl/styles.xml", pieces[2]}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string bytes = input.substr(0, 2) == "PK" ? std::string(input) : workbook_from_parts(input);
  for (auto mode : {zn::XlsxReadMode::TYPED, zn::XlsxReadMode::TEXT}) {
    zn::XlsxReadOptions o;
    o.mode = mode;
    o.max_part_size = 64u << 20;
    o.max_cells = 1u << 20;
    try {
      zn::Table t = zn::read_xlsx_memory(bytes.data(), bytes.size(), o);
      // Every column must be as long as the table says.
      for (std::size_t c = 0; c < t.column_count(); ++c)
        if (t.column(c).size() != t.row_count()) __builtin_trap();
    } catch (const zn::XlsxReadError&) {
    }
  }
  return 0;
}
