// Totals of the IFC route and the estimation XML built from them. Run once per run, after
// every file, and only when no fault was recorded: a faulty model must never yield an
// estimate.
//
//   create_aggregate_data      quantity records -> the quantity sheet and the XML totals
//   create_dict_from_dataframe XML totals -> totals nested by the five tree-code levels
//   create_xml_from_dict       nested totals -> the estimation XML tree
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "estimation_xml/element.hpp"
#include "ifc/records.hpp"
#include "shared/ordered_map.hpp"
#include "shared/table.hpp"

namespace zn::ifc {

// One total of the estimation XML: per unit, work-type code, work-type name and processing
// list. level_keys[i] is the key of level i: the digit i, "_", the level's code and "_", the
// level's name; the level-4 key is followed by "_" and the list text of the processing list.
struct QtoXmlRow {
  std::string unit;
  std::string code;
  std::string name;
  std::vector<std::string> processed_spec;
  // Beside each processing text, where its six fields were joined when a field holds "_" of
  // its own (JoinPoints); empty when the text is joined at every "_" it holds.
  std::vector<std::vector<std::uint32_t>> processed_joins;
  double quantity = 0;
  std::array<std::string, 5> level_keys;
  bool operator==(const QtoXmlRow&) const = default;
};
using QtoXmlTable = std::vector<QtoXmlRow>;

struct AggregateData {
  // The quantity sheet: "構造物名", "連続体系名称", "規格", "数量" and the unit column.
  Table df_qto_to_xlsx;
  QtoXmlTable df_qto_to_xml;
};

// Totals the quantity table (columns "数量", "構造物名", "連続体系管理番号", "規格" and
// "処理_規格"; a table without rows, or without some of these columns, is accepted and
// gives empty totals) against the tree code, whose unit is read from `unit_column`.
AggregateData create_aggregate_data(const CodedataTable& codedata, const RecordTable& qto,
                                    std::string_view unit_column);
// The same read straight from the quantity records, without a table of their values.
AggregateData create_aggregate_data(const CodedataTable& codedata, const RecordList& qto,
                                    std::string_view unit_column);

// The totals nested by level key. Under a level-4 key stand the text of the total, "_" and
// the unit (`quantity`) and the processing list (`spec`).
struct DictQtoNode {
  OrderedMap<std::string, std::unique_ptr<DictQtoNode>> children;
  std::string quantity;
  std::vector<std::string> spec;
  std::vector<std::vector<std::uint32_t>> spec_joins;  // beside `spec`, as in QtoXmlRow
};
using DictQto = DictQtoNode;

DictQto create_dict_from_dataframe(const QtoXmlTable& df_qto_to_xml);

// The root "ROOT" with the header block and the body block.
xml::Element create_xml_from_dict(const DictQto& dict_qto, const std::optional<std::string>& project_name,
                                  const std::optional<std::string>& applicable_date);
xml::Element make_head_section(const DictQto& dict_qto, const std::optional<std::string>& project_name,
                               const std::optional<std::string>& applicable_date);
xml::Element make_body_section(const DictQto& dict_qto);

// The text of a list of texts: "[" entries joined by ", " "]", each entry quoted and escaped
// so that the text reads back as the same list ('a', "it's", '\u3000').
std::string list_text(const std::vector<std::string>& items);

// The text of a total in the estimation XML: rounded to the nearest multiple of 0.001 on its
// exact binary value (an exact tie to the even digit), then written as the shortest text that
// reads back to the rounded value (12.0, 0.062, 1e+16, -0.0).
std::string quantity_text(double total);

}  // namespace zn::ifc
