/*
 * Defines the civil builder's entry point; every call throws std::logic_error, not
 * std::runtime_error, and returns no table or XML.
 */
#include "civil/create_civil_estimation_xml.hpp"

#include <stdexcept>

namespace zn::civil {

std::pair<Table, xml::Element> convert_from_df_to_dict_civil(const Table&, const CodedataTable&,
                                                             const std::set<std::string>&, std::string_view) {
  throw std::logic_error("the civil builder is not available yet");
}

}  // namespace zn::civil
