// The civil builder: from a fault-free DF_CIVIL and the tree code, the sorted and named table
// (the data-check sheet) and the estimation XML with its record sheets.
//
//   _sort_df_civil                          DF_CIVIL -> a sorted copy
//   _set_system_name_and_create_dict_code   names into the sorted copy -> DICT_CODE
//   _aggregate_length_area                  sorted copy -> one row per item, place and side
//   _create_dict_civil                      totals -> DICT_CIVIL, nested by the five levels
//   _create_dict_cross_sect                 totals -> CrossSectionLengths, cross-section lengths
//   XmlBuilder                              DICT_CIVIL -> the estimation XML tree
//
// The steps are declared here so that the tests can reach each one; the run calls only
// convert_from_df_to_dict_civil.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "civil/civil_table.hpp"
#include "estimation_xml/element.hpp"
#include "estimation_xml/xml_writer.hpp"
#include "shared/decimal.hpp"
#include "shared/ordered_map.hpp"
#include "shared/table.hpp"

namespace zn::civil {

// Sorts the table, fills in the names, totals the quantities exactly and builds the XML.
// `l1_codes` are the L1 codes of the model; `applicable_ym` is "yyyyMM". A failure inside the
// build (a tree code that does not fit the table) is thrown as std::runtime_error.
std::pair<Table, xml::Element> convert_from_df_to_dict_civil(const Table& df_civil, const CodedataTable& df_cwts,
                                                             const std::set<std::string>& l1_codes,
                                                             std::string_view applicable_ym);

// Whether a quantity (a LengthArea) can be totalled: rounded to one place, it must stay within
// the 28 digits of the exact arithmetic. A text the checks let through as a number but the
// totals could not round would otherwise stop the build of a model reported as fault-free.
bool is_total_quantity(const Decimal& quantity);

// ---- DICT_CODE: what the tree code says about each item of the model --------------------

// The tree-code cells of one answer, each empty text where the cell is empty.
struct AnswerAttributes {
  std::string property;        // 属性
  std::string classification;  // 区分
  std::string answer_unit;     // 回答単位
  bool operator==(const AnswerAttributes&) const = default;
};

// One answer code of an item with its question and answer names, kept whole: names may hold
// "," or "=", so the joined QuestionAnswer text cannot be split back into them.
struct NamedAnswer {
  std::string answer_code;
  std::string question_name;  // 設問名称
  std::string answer_name;    // 回答名称
  bool operator==(const NamedAnswer&) const = default;
};

struct DictCodeEntry {
  std::string unit;  // 積算用単位 of the item's first tree-code row; empty text when blank
  // By answer code; the first stored stays.
  OrderedMap<std::string, AnswerAttributes> answers;
  // By CodeAnswer text: its answer codes that have a tree-code row for the item, in
  // CodeAnswer order. An answer code without one is left out, which the totals then refuse.
  OrderedMap<std::string, std::vector<NamedAnswer>> named_answers;
};

// Continuous code ("L0_L1_L2_L3_L4") -> its entry; only codes found in the tree code.
using DICT_CODE = OrderedMap<std::string, DictCodeEntry>;

// ---- DICT_CIVIL: the totals nested by level ---------------------------------------------

// One entry of an answer combination's 条件リスト.
struct Condition {
  std::string answer_code;
  std::string question_number;  // second "_" part of the answer code
  std::string question_name;
  std::string answer_number;    // third "_" part of the answer code
  std::string answer_name;
  std::string answer_unit;
  std::string property;
  std::string classification;
  bool operator==(const Condition&) const = default;
};

// Cross-section name -> the item's rounded total there.
using StationValues = OrderedMap<std::string, std::string>;

struct AnswerCombination {
  std::vector<Condition> conditions;            // 条件リスト, in CodeAnswer order
  OrderedMap<std::string, StationValues> stations;  // 測点: side -> cross-section -> total
};

// A node of levels 0 to 3 holds the next level's nodes by code; a level-4 node (an item)
// holds its estimation unit and its answer combinations by CodeAnswer ("" for none).
struct SystemNode {
  std::string name;  // 名称
  std::string unit;  // 積算用単位, level 4 only
  OrderedMap<std::string, std::unique_ptr<SystemNode>> children;
  OrderedMap<std::string, AnswerCombination> answers;
};
using SystemNodes = OrderedMap<std::string, std::unique_ptr<SystemNode>>;

struct DICT_CIVIL {
  std::string project_name;  // 工事名
  SystemNodes systems;       // by L0 code
};

// Cross-section name -> accounting length text (DICT_測点).
using CrossSectionLengths = OrderedMap<std::string, std::string>;

// The totals of a fault-free model, ready to be written as its estimation XML.
class CivilEstimation {
 public:
  CivilEstimation(DICT_CIVIL dict_civil, CrossSectionLengths dict_cross_sect, std::string applicable_ym,
                  std::set<std::string> l1_codes);
  // The document as a tree.
  xml::Element tree() const;
  // The same document, declaration first, written piece by piece as the tree would be.
  void write(xml::StreamWriter& writer) const;

 private:
  DICT_CIVIL dict_civil_;
  CrossSectionLengths dict_cross_sect_;
  std::string applicable_ym_;
  std::set<std::string> l1_codes_;
};

// The whole build on the compact table: sorts `df_civil` and fills in its names in place,
// calls `sheet_ready` once the table is final (from then on it is only read, so it may be
// written meanwhile), then totals the quantities exactly.
CivilEstimation build_civil_estimation(CivilTable& df_civil, const CodedataTable& df_cwts,
                                       std::set<std::string> l1_codes, std::string_view applicable_ym,
                                       const std::function<void()>& sheet_ready = {});

// ---- the steps ------------------------------------------------------------------------

// A sorted copy: by CrossSectSta as a number, then CodeL0..CodeL4 and CodeAnswer as texts by
// code point; stable.
Table _sort_df_civil(const Table& df_civil);

// Writes NameL0..NameL4 and QuestionAnswer into `df_civil` (the sorted copy) from the tree
// code and returns what the later steps need of it.
DICT_CODE _set_system_name_and_create_dict_code(Table& df_civil, const CodedataTable& df_cwts);

// One row per item, cross-section and side (the first of its rows), its LengthArea the exact
// sum rounded half up to one place; whole sums keep no decimal point.
Table _aggregate_length_area(const Table& df_civil);

DICT_CIVIL _create_dict_civil(const Table& df_civil_aggregated, const DICT_CODE& dict_code);

CrossSectionLengths _create_dict_cross_sect(const Table& df_civil_aggregated);

// Builds the estimation XML from the totals. Holds references: the totals and the L1 codes
// must outlive the builder.
class XmlBuilder {
 public:
  XmlBuilder(const DICT_CIVIL& dict_civil, std::string applicable_ym, const std::set<std::string>& l1_codes)
      : dict_civil_(dict_civil), applicable_ym_(std::move(applicable_ym)), l1_codes_(l1_codes) {}

  // "ROOT" with "鏡ブロック" and "体系ブロック"; every L0 subtree is numbered from 1.
  xml::Element _convert_from_dict_civil_to_estimation_xml(const CrossSectionLengths& dict_cross_sect) const;

  xml::Element _build_header() const;

  // Appends a "体系" to `parent` for each node (one per answer combination and side at
  // level 4), numbering depth-first from `number`; returns the next number.
  int _build_body(xml::Element& parent, std::span<const SystemNodes::value_type> nodes, int number, int level,
                  const CrossSectionLengths& dict_cross_sect) const;

  // Appends one "体系" with its leaves to `parent` and returns it.
  xml::Element& _create_system_element(xml::Element& parent, const std::string& code, const SystemNode& node,
                                       int number, int level) const;

  void _create_condition_element(xml::Element& system, const AnswerCombination& combination) const;

  // The "調書" of one side: a "行" for every cross-section of the model, names in code-point order.
  void _create_record_element(xml::Element& system, const std::string& side, const StationValues& values,
                              const CrossSectionLengths& dict_cross_sect) const;

  // The whole document, declaration first, into `writer`, one level-4 system at a time.
  void write(xml::StreamWriter& writer, const CrossSectionLengths& dict_cross_sect) const;

 private:
  // The cross-sections by name in code-point order, with their section lengths as written:
  // every record sheet lists the same ones, so they are worked out once per document.
  struct Section {
    const std::string* name;
    std::string length;
    std::string head;  // the written attributes of its rows before the quantity
  };
  static std::vector<Section> sections_of(const CrossSectionLengths& dict_cross_sect);
  // The record sheet of one item at one side, made into the tree or written out.
  struct RecordSheet {
    const std::string& side;
    const StationValues& values;
    const std::vector<Section>& sections;
    template <class Emit>
    void rows(const Emit& emit) const;
    void append_to(xml::Element& system) const;
    void write(xml::StreamWriter& writer) const;
  };
  template <class Out>
  int body(Out& out, std::span<const SystemNodes::value_type> nodes, int number, int level,
           const std::vector<Section>& sections) const;
  void record_element(xml::Element& system, const std::string& side, const StationValues& values,
                      const std::vector<Section>& sections) const;

  const DICT_CIVIL& dict_civil_;
  std::string applicable_ym_;
  const std::set<std::string>& l1_codes_;
};

}  // namespace zn::civil
