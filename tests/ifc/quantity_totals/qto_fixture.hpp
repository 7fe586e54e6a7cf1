// Small tree codes and quantity tables for the totals, built in memory.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "ifc/records.hpp"
#include "shared/enum.hpp"
#include "shared/table.hpp"

namespace zn::ifc::fixture {

struct CodeRow {
  std::string code, name;
  std::optional<std::string> unit;
};

// A tree code holding only the columns the totals read.
inline CodedataTable codedata(const std::vector<CodeRow>& rows) {
  std::vector<Cell> code, name, unit;
  for (const CodeRow& r : rows) {
    code.emplace_back(r.code);
    name.emplace_back(r.name);
    unit.push_back(r.unit ? Cell{*r.unit} : Cell{});
  }
  CodedataTable t;
  t.add_column(std::string(PreprocessedCodedataColumn::CONTINUOUS_CODE.value), std::move(code));
  t.add_column(std::string(PreprocessedCodedataColumn::CONTINUOUS_NAME.value), std::move(name));
  t.add_column(std::string(PreprocessedCodedataColumn::UNIT_FOR_ESTIMATION.value), std::move(unit));
  return t;
}

struct Qto {
  FieldValue quantity;
  std::optional<std::string> structure;
  std::optional<std::string> code;
  std::vector<std::string> spec;
  std::vector<std::string> processed;
};

// A quantity table with the record keys in their order.
inline RecordTable quantity_table(const std::vector<Qto>& records) {
  RecordTable t;
  for (const auto& m : IfcQuantityColumn::members) t.columns.emplace_back(m.value);
  t.cells.assign(t.columns.size(), {});
  for (const Qto& q : records) {
    t.cells[0].push_back(q.quantity);
    t.cells[1].push_back(q.structure ? FieldValue{*q.structure} : FieldValue{Absent{}});
    t.cells[2].push_back(q.code ? FieldValue{*q.code} : FieldValue{Absent{}});
    t.cells[3].push_back(q.spec);
    t.cells[4].push_back(q.processed);
  }
  t.rows = records.size();
  return t;
}

// The same records as a record list, as the processor builds them: texts interned, lists as
// lists.
inline RecordList quantity_list(const std::vector<Qto>& records) {
  std::vector<std::string_view> keys;
  for (const auto& m : IfcQuantityColumn::members) keys.push_back(m.value);
  RecordList list(std::make_shared<TextPool>(), keys);
  for (const Qto& q : records) {
    list.start();
    if (const auto* i = std::get_if<std::int64_t>(&q.quantity)) list.set_integer(0, *i);
    else if (const auto* d = std::get_if<double>(&q.quantity)) list.set_real(0, *d);
    else list.set_absent(0);
    for (std::uint32_t k : {1u, 2u}) {
      const std::optional<std::string>& text = k == 1 ? q.structure : q.code;
      if (text) list.set_shared_text(k, *text);
      else list.set_absent(k);
    }
    for (std::uint32_t k : {3u, 4u}) {
      const std::vector<std::string>& items = k == 3 ? q.spec : q.processed;
      const std::vector<std::string_view> views(items.begin(), items.end());
      list.set_text_list(k, views);
    }
    list.commit();
  }
  return list;
}

// A tree code of two level-0 codes, with one work type whose unit cell is empty.
inline CodedataTable road_and_river() {
  return codedata({
      {"01_02_03_04_05", "道路_舗装_表層_基層_路盤工", "m2"},
      {"01_02_03_04_06", "道路_舗装_表層_基層_区画線", "m"},
      {"01_02_03_04_18", "道路_舗装_表層_基層_空", std::nullopt},
      {"01_02_03_07_08", "道路_舗装_表層_側溝_U型", "m"},
      {"01_09_10_11_12", "道路_土工_掘削_機械_土砂", "m3"},
      {"13_14_15_16_17", "河川_護岸_法面_張芝_芝", "m2"},
  });
}

inline const std::string kWidthWide = "A1_B1_Q1_幅員_R1_広い";
inline const std::string kColourWhite = "A2_B2_Q2_色_R2_白&\"黄\"";

// Quantity records over road_and_river(): sums across structures and specs, a group of
// integers, rounding ties, an empty processing text, a cancelling group, a huge total, a work
// type without unit and a record without structure.
inline std::vector<Qto> road_and_river_qtos() {
  return {
      {0.0625, "S1", "01_02_03_04_05", {"x"}, {kWidthWide}},
      {0.125, "S2", "01_02_03_04_05", {"y"}, {kWidthWide}},
      {std::int64_t{12}, "S1", "01_02_03_04_05", {}, {}},
      {2.0005, "S1", "01_02_03_04_06", {}, {kColourWhite, ""}},
      {1.0005, "S1", "01_02_03_07_08", {}, {}},
      {std::int64_t{3}, "S1", "01_09_10_11_12", {}, {}},
      {5.0, "S1", "13_14_15_16_17", {}, {}},
      {-5.0, "S1", "13_14_15_16_17", {}, {}},
      {1e16, "S1", "13_14_15_16_17", {}, {"x"}},
      {7.0, "S1", "01_02_03_04_18", {}, {}},
      {100.0, std::nullopt, "01_02_03_04_05", {}, {}},
  };
}
inline RecordTable road_and_river_records() { return quantity_table(road_and_river_qtos()); }

}  // namespace zn::ifc::fixture
