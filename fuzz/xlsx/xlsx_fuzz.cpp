// Fuzzes the workbook reader. An input that starts with "PK" is taken as a whole workbook
// file; any other input is cut at NUL bytes into the parts of a one-sheet workbook (sheet,
// shared strings, styles, workbook), stored uncompressed, so that mutations reach the XML
// handling instead of dying in the zip checksums.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/xlsx_reader.hpp"

namespace {

constexpr const char* REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string zip_of(const std::vector<std::pair<std::string, std::string>>& parts) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_error_fini(&err);
  if (!src) return {};
  zip_source_keep(src);
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, nullptr);
  if (!za) {
    zip_source_free(src);
    return {};
  }
  for (const auto& [name, data] : parts) {
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_int64_t idx = s ? zip_file_add(za, name.c_str(), s, ZIP_FL_OVERWRITE) : -1;
    if (idx < 0) {
      if (s) zip_source_free(s);
      continue;
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  }
  std::string out;
  if (zip_close(za) != 0) {
    zip_discard(za);
  } else if (zip_source_open(src) == 0) {
    zip_source_seek(src, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    if (size > 0) {
      out.resize(static_cast<std::size_t>(size));
      zip_int64_t got = zip_source_read(src, out.data(), out.size());
      out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    zip_source_close(src);
  }
  zip_source_free(src);
  return out;
}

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
  return zip_of({{"_rels/.rels", std::string("<Relationships><Relationship Id=\"rId1\" Type=\"") + REL +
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
