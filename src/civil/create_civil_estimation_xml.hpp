// The civil builder: from a fault-free DF_CIVIL and the tree code, the sorted and named table
// (the data-check sheet) and the estimation XML with its record sheets.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "shared/table.hpp"
#include "xml/element.hpp"

namespace zn::civil {

// Sorts the table, fills in the names, totals the quantities exactly and builds the XML.
// `l1_codes` are the L1 codes of the model; `applicable_ym` is "yyyyMM". A failure inside the
// build (a tree code that does not fit the table) is thrown as std::runtime_error.
std::pair<Table, xml::Element> convert_from_df_to_dict_civil(const Table& df_civil, const CodedataTable& df_cwts,
                                                             const std::set<std::string>& l1_codes,
                                                             std::string_view applicable_ym);

}  // namespace zn::civil
