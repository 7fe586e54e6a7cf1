// Small J-LandXML documents written by hand, piece by piece, and the tree code they are read
// against.
#pragma once

#include "temp_dir.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/enum.hpp"
#include "shared/table.hpp"

namespace zn::land_xml::test {

inline constexpr const char* NS = "http://www.landxml.org/schema/LandXML-1.2";
inline constexpr const char* VERSION = "202501_01";

// <Property label=".." value=".."/>; nullopt leaves the attribute out.
inline std::string prop(const std::optional<std::string>& label, const std::optional<std::string>& value) {
  std::string s = "<Property";
  if (label) s += " label=\"" + *label + "\"";
  if (value) s += " value=\"" + *value + "\"";
  return s + "/>";
}

// An item of the tree code below and its answers, as the Properties of a Feature.
struct Item {
  std::string l0 = "1", l1 = "10", l2 = "100", l3 = "1000", l4 = "A1";
  std::vector<std::string> answers = {"1-1"};
  std::string accounting_length = "10";
  std::string code_criterion = VERSION;
};

inline std::string item_props(const Item& item) {
  std::string s = prop("accountingLength", item.accounting_length) + prop("codeCriterion", item.code_criterion) +
                  prop("codeL0", item.l0) + prop("codeL1", item.l1) + prop("codeL2", item.l2) +
                  prop("codeL3", item.l3) + prop("codeL4", item.l4);
  for (const std::string& a : item.answers) s += prop("itemAnswer", a);
  return s;
}

inline std::string feature(const std::string& props, const std::string& attrs = "") {
  return "<Feature" + attrs + ">" + props + "</Feature>";
}

// A quantity surface: attrs such as ` area="12.5" side="left"`.
inline std::string surf(const std::string& name, const std::string& attrs, const std::string& features,
                        const std::string& desc = " desc=\"数量\"") {
  return "<DesignCrossSectSurf name=\"" + name + "\"" + desc + attrs + ">" + features + "</DesignCrossSectSurf>";
}
inline std::string area_surf(const std::string& area, const Item& item = {}, const std::string& side = "left") {
  return surf("areaFill", " area=\"" + area + "\" side=\"" + side + "\"", feature(item_props(item)));
}
inline std::string slope_surf(const std::string& length, const Item& item = {}, const std::string& side = "right") {
  return surf("SlopeCut", " side=\"" + side + "\"", feature(prop("length", length) + item_props(item)));
}

inline std::string cross_sect(const std::string& surfs, const std::string& attrs = " name=\"No.1\" sta=\"20.0\"") {
  return "<CrossSect" + attrs + ">" + surfs + "</CrossSect>";
}

inline std::string project(const std::string& attrs = " name=\"工事A\"",
                           const std::string& version = "MlitLandXmlVer.1.8") {
  return "<Project" + attrs + "><Feature>" + prop("applicationCriterion", version) + "</Feature></Project>";
}

inline std::string alignments(const std::string& cross_sects) {
  return "<Alignments><Alignment name=\"A\"><CrossSects>" + cross_sects + "</CrossSects></Alignment></Alignments>";
}

// The whole file: the root in the LandXML 1.2 namespace unless `root` says otherwise.
inline std::string document(const std::string& projects, const std::string& body,
                            const std::string& root = std::string("<LandXML xmlns=\"") + NS + "\">",
                            const std::string& root_end = "</LandXML>") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root + projects + body + root_end + "\n";
}
inline std::string document_of(const std::string& cross_sects) { return document(project(), alignments(cross_sects)); }

// The tree code: item A1 with answers 1-1 and 1-2, item B1 without answers, item C1 whose
// answer cell is missing, and a row whose L4 cell holds no text.
inline std::shared_ptr<CodedataTable> tree_code() {
  struct Row {
    Cell l0, l1, l2, l3, l4, answer;
  };
  const auto t = [](const char* s) { return Cell(std::string(s)); };
  const std::vector<Row> rows = {
      {t("1"), t("10"), t("100"), t("1000"), t("A1"), t("1-1")},
      {t("1"), t("10"), t("100"), t("1000"), t("A1"), t("1-2")},
      {t("1"), t("10"), t("100"), t("1000"), t("B1"), t("")},
      {t("2"), t("20"), t("200"), t("2000"), t("C1"), Cell{}},
      {t("1"), t("10"), t("100"), t("1000"), Cell{}, t("9-9")},
  };
  // The five codes joined by "_", as the tree-code loader computes them.
  const auto joined_codes = [](const Row& r) {
    std::string out;
    for (const Cell* c : {&r.l0, &r.l1, &r.l2, &r.l3, &r.l4}) {
      if (!out.empty()) out += '_';
      if (const auto* s = std::get_if<std::string>(c)) out += *s;
    }
    return Cell(out);
  };
  auto table = std::make_shared<CodedataTable>();
  namespace C = PreprocessedCodedataColumn;
  for (const EnumText& c : C::members) {
    std::vector<Cell> cells;
    for (const Row& r : rows) {
      if (c == C::CODE_L0.value) cells.push_back(r.l0);
      else if (c == C::CODE_L1.value) cells.push_back(r.l1);
      else if (c == C::CODE_L2.value) cells.push_back(r.l2);
      else if (c == C::CODE_L3.value) cells.push_back(r.l3);
      else if (c == C::CODE_L4.value) cells.push_back(r.l4);
      else if (c == C::ANSWER_CODE.value) cells.push_back(r.answer);
      else if (c == C::CONTINUOUS_CODE.value) cells.push_back(joined_codes(r));
      else if (c == C::CONTINUOUS_NAME.value) cells.emplace_back(std::string("土木_道路_舗装_表層_材料"));
      else cells.emplace_back(std::string("x"));
    }
    table->add_column(std::string(c.value), std::move(cells));
  }
  return table;
}

using zn::test::TempDir;

}  // namespace zn::land_xml::test
