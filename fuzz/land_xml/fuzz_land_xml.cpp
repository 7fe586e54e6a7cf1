// Feeds arbitrary bytes to the J-LandXML reader as a file: opening, the structural checks and
// the extraction, streamed. Catalogue faults and parse failures are expected; crashes, hangs,
// leaks and any other exception are not. The same bytes are then read through the element
// tree, and any difference in rows, faults or failure aborts: the two readings must agree.
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "civil/land_xml/land_xml_document.hpp"
#include "civil/land_xml/land_xml_processor.hpp"
#include "shared/enum.hpp"

namespace {

// Item A1 with answer 1-1, so that inputs can reach the clean path as far as the builder.
std::shared_ptr<const zn::CodedataTable> tree_code() {
  auto table = std::make_shared<zn::CodedataTable>();
  namespace C = zn::PreprocessedCodedataColumn;
  for (const zn::EnumText& c : C::members) {
    std::string v = "x";
    if (c == C::CODE_L0.value) v = "1";
    else if (c == C::CODE_L1.value) v = "10";
    else if (c == C::CODE_L2.value) v = "100";
    else if (c == C::CODE_L3.value) v = "1000";
    else if (c == C::CODE_L4.value) v = "A1";
    else if (c == C::ANSWER_CODE.value) v = "1-1";
    table->add_column(std::string(c.value), {zn::Cell(v)});
  }
  return table;
}

// What one reading gives, as text: the register after each step, the rows, the failure.
std::string read_as(zn::XmlFileProcessor::Reading reading, const std::string& path,
                    const zn::CodedataTable& codes) {
  zn::DICT_ERROR errors;
  zn::XmlFileProcessor p("202501_01", path, codes, errors, reading);
  std::string out;
  const auto dump = [&] {
    for (const auto& [file, entries] : errors)
      for (const auto& [code, entry] : entries) out += file + " " + code + " " + std::to_string(entry.count) + "\n";
    out += "--\n";
  };
  try {
    p.open_file();
    dump();
    const zn::LandXmlConversion c = p._convert_from_land_xml_to_df();
    dump();
    const zn::Table df_civil = c.df_civil.to_table();
    for (const std::string& name : df_civil.column_names())
      for (const zn::Cell& cell : df_civil.column(name)) {
        const auto* s = std::get_if<std::string>(&cell);
        out += s != nullptr ? *s + "|" : "<missing>|";
      }
    for (const std::string& code : c.l0_codes) out += "L0 " + code + "\n";
    if (auto code = p._error_check_after_conversion(c.l0_codes)) out += *code;
  } catch (const zn::JLandXMLError& e) {
    dump();
    out += e.what();
  } catch (const zn::land_xml::ParseError& e) {
    dump();
    out += e.what();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::shared_ptr<const zn::CodedataTable> codes = tree_code();
  static const std::string path = "/tmp/zn-fuzz-landxml-" + std::to_string(::getpid()) + ".xml";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  const std::string streamed = read_as(zn::XmlFileProcessor::Reading::STREAMED, path, *codes);
  const std::string tree = read_as(zn::XmlFileProcessor::Reading::TREE, path, *codes);
  if (streamed != tree) {
    std::fprintf(stderr, "streamed:\n%s\ntree:\n%s\n", streamed.c_str(), tree.c_str());
    std::abort();
  }
  return 0;
}
