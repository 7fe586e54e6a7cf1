// Feeds arbitrary bytes to the J-LandXML reader as a file: opening, the structural checks and
// the extraction. Catalogue faults and parse failures are expected; crashes, hangs, leaks and
// any other exception are not.
#include <unistd.h>

#include <cstddef>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::shared_ptr<const zn::CodedataTable> codes = tree_code();
  static const std::string path = "/tmp/zn-fuzz-landxml-" + std::to_string(::getpid()) + ".xml";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  zn::DICT_ERROR errors;
  zn::XmlFileProcessor p("202501_01", path, *codes, errors);
  try {
    p.open_file();
    (void)p._convert_from_land_xml_to_df();
    (void)p._error_check_after_conversion({});
  } catch (const zn::JLandXMLError&) {
  } catch (const zn::land_xml::ParseError&) {
  }
  return 0;
}
