// Small workbooks written part by part, for the cases a workbook writer would never produce:
// sparse and out-of-range references, damaged parts, odd cell types.
#pragma once

#include "temp_dir.hpp"

#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zn::test {

using Parts = std::vector<std::pair<std::string, std::string>>;

// Writes a zip archive of the given parts (deflated) to `path`.
inline void write_zip(const std::filesystem::path& path, const Parts& parts) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, data] : parts) {
    // libzip reads the buffer at close time; the parts outlive the archive here.
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
      zip_discard(za);
      throw std::runtime_error("cannot add " + name);
    }
  }
  if (zip_close(za) != 0) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline constexpr const char* MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

inline std::string sheet_xml(const std::string& sheet_data) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "<worksheet xmlns=\"" +
         MAIN_NS + "\" xmlns:r=\"" + REL_NS + "\"><sheetData>" + sheet_data + "</sheetData></worksheet>";
}

inline std::string shared_strings_xml(const std::vector<std::string>& si_bodies) {
  std::string s = std::string("<sst xmlns=\"") + MAIN_NS + "\">";
  for (const auto& b : si_bodies) s += "<si>" + b + "</si>";
  return s + "</sst>";
}

inline std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// A styles part whose cell style 1 has the number format `format_id`, declared with
// `format_code` when that is not empty.
inline std::string styles_xml(int format_id, const std::string& format_code = "") {
  std::string s = std::string("<styleSheet xmlns=\"") + MAIN_NS + "\">";
  if (!format_code.empty())
    s += "<numFmts count=\"1\"><numFmt numFmtId=\"" + std::to_string(format_id) + "\" formatCode=\"" +
         xml_escape(format_code) + "\"/></numFmts>";
  s += "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>";
  s += "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"" + std::to_string(format_id) + "\"/></cellXfs>";
  return s + "</styleSheet>";
}

// The parts of a one-sheet workbook: the sheet's <sheetData> content, the shared strings
// (<si> bodies; none when empty), a styles part (none when empty), and workbookPr attributes.
inline Parts workbook_parts(const std::string& sheet_data, const std::vector<std::string>& shared = {},
                            const std::string& styles = "", const std::string& workbook_pr = "") {
  std::string rels = std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
                     "<Relationship Id=\"rId1\" Type=\"" + REL_NS + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  if (!shared.empty())
    rels += std::string("<Relationship Id=\"rId2\" Type=\"") + REL_NS + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  if (!styles.empty())
    rels += std::string("<Relationship Id=\"rId3\" Type=\"") + REL_NS + "/styles\" Target=\"styles.xml\"/>";
  rels += "</Relationships>";
  Parts parts = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"></Types>"},
      {"_rels/.rels",
       std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Type=\"") +
           REL_NS + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", std::string("<workbook xmlns=\"") + MAIN_NS + "\" xmlns:r=\"" + REL_NS + "\"><workbookPr " +
                              workbook_pr + "/><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", rels},
      {"xl/worksheets/sheet1.xml", sheet_xml(sheet_data)},
  };
  if (!shared.empty()) parts.emplace_back("xl/sharedStrings.xml", shared_strings_xml(shared));
  if (!styles.empty()) parts.emplace_back("xl/styles.xml", styles);
  return parts;
}

inline std::string replace_part(Parts& parts, const std::string& name, std::string data) {
  for (auto& [n, d] : parts)
    if (n == name) return std::exchange(d, std::move(data));
  parts.emplace_back(name, std::move(data));
  return {};
}


}  // namespace zn::test
