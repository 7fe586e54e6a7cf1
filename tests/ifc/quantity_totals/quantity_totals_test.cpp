/*
 * Tests the quantity totals from the text of a single total up to the XML sections.
 * create_aggregate_data joins quantity records to a tree code and yields two tables: a sheet
 * grouped by structure, code, spec and processing list, and XML totals summed per code, unit and
 * processing list. create_dict_from_dataframe turns the XML totals into a level-by-level
 * dictionary, and make_head_section and make_body_section read that dictionary. Each test
 * therefore builds AggregateData first and derives the dictionary from df_qto_to_xml before any
 * XML step.
 */
#include "ifc/quantity_totals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "ifc/fixtures/qto_fixture.hpp"
#include "shared/enum.hpp"

namespace zn::ifc {
namespace {

using fixture::Qto;
// The tree-code column the units come from, passed as the last argument of every
// create_aggregate_data call below.
constexpr std::string_view kUnit = PreprocessedCodedataColumn::UNIT_FOR_ESTIMATION.value;

TEST(QuantityText, RoundsTheBinaryValueToThousandthsAndWritesTheShortestText) {
  struct Case {
    double total;
    std::string text;
  };
  // 0.0625 is exact in binary, so its tie rounds to the even digit, 0.062. 2.0005 and 1.0005 are
  // stored just above and just below their midpoints, so they give 2.001 and 1.0. Whole values
  // keep ".0", 1e16 and 1.5e300 take an exponent while 9999999999999998 does not, and a negative
  // value that rounds to zero keeps its sign as "-0.0".
  const Case cases[] = {
      {0.0625, "0.062"},  // an exact tie goes to the even digit
      {0.1875, "0.188"},
      {2.0005, "2.001"},  // just above the midpoint in binary
      {1.0005, "1.0"},    // just below
      {12, "12.0"},
      {0.30000000000000004, "0.3"},
      {1e16, "1e+16"},
      {-0.0, "-0.0"},
      {-0.0004, "-0.0"},
      {0.0004, "0.0"},
      {1234.5678, "1234.568"},
      {-2.5, "-2.5"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.5e300, "1.5e+300"},
  };
  for (const Case& c : cases) EXPECT_EQ(quantity_text(c.total), c.text) << c.total;
}

TEST(ListText, QuotesAndEscapesEachEntry) {
  struct Case {
    std::vector<std::string> items;
    std::string text;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{""}, "['']"},
      {{"a", "幅員_2m"}, "['a', '幅員_2m']"},
      {{"it's"}, "[\"it's\"]"},
      {{"a'\"b"}, "['a\\'\"b']"},
      {{"say \"hi\""}, "['say \"hi\"']"},
      {{"back\\slash"}, "['back\\\\slash']"},
      {{"t\tn\nr\r"}, "['t\\tn\\nr\\r']"},
      {{"\x1f\x7f"}, "['\\x1f\\x7f']"},
      {{"全角\u3000空白\u00a0"}, "['全角\\u3000空白\\xa0']"},
      {{"\u200b\ue000\U000F0000"}, "['\\u200b\\ue000\\U000f0000']"},
      {{"😀 ok"}, "['😀 ok']"},
  };
  for (const Case& c : cases) EXPECT_EQ(list_text(c.items), c.text) << c.text;
}

// A sheet row: structure, name, spec text, quantity, unit.
using SheetRow = std::tuple<std::string, std::optional<std::string>, std::string, double, std::optional<std::string>>;

// Reads the sheet by column position; a name or unit cell that is missing becomes nullopt, and
// std::get throws if any other cell holds a type other than the one asked for.
std::vector<SheetRow> sheet_rows(const Table& t) {
  std::vector<SheetRow> rows;
  auto text = [](const Cell& c) -> std::optional<std::string> {
    if (is_missing(c)) return std::nullopt;
    return std::get<std::string>(c);
  };
  for (std::size_t r = 0; r < t.row_count(); ++r)
    rows.emplace_back(std::get<std::string>(t.at(r, 0)), text(t.at(r, 1)), std::get<std::string>(t.at(r, 2)),
                      std::get<double>(t.at(r, 3)), text(t.at(r, 4)));
  return rows;
}

// An XML total: unit, code, name, processing list, quantity.
using XmlTotal = std::tuple<std::string, std::string, std::string, std::vector<std::string>, double>;

// Keeps only the fields compared here; level_keys is checked separately in the next test.
std::vector<XmlTotal> xml_totals(const QtoXmlTable& t) {
  std::vector<XmlTotal> rows;
  for (const QtoXmlRow& r : t) rows.emplace_back(r.unit, r.code, r.name, r.processed_spec, r.quantity);
  return rows;
}

TEST(CreateAggregateData, QuantitySheetHasOneRowPerGroupAndMatchInKeyOrder) {
  const AggregateData data =
      create_aggregate_data(fixture::road_and_river(), fixture::road_and_river_records(), kUnit);
  EXPECT_EQ(data.df_qto_to_xlsx.column_names(),
            (std::vector<std::string>{"構造物名", "連続体系名称", "規格", "数量", "積算用単位"}));
  // Rows sort by structure, then code, then spec text. The two 河川 rows share the spec "[]" but
  // differ in processing list, so they stay apart, and 5 and -5 stay on the sheet as 0. The 100.0
  // record has no structure and is absent.
  const std::vector<SheetRow> expected = {
      // "'" sorts before "]"
      {"S1", "道路_舗装_表層_基層_路盤工", "['x']", 0.0625, "m2"},
      {"S1", "道路_舗装_表層_基層_路盤工", "[]", 12, "m2"},
      {"S1", "道路_舗装_表層_基層_区画線", "[]", 2.0005, "m"},
      {"S1", "道路_舗装_表層_基層_空", "[]", 7, std::nullopt},
      {"S1", "道路_舗装_表層_側溝_U型", "[]", 1.0005, "m"},
      {"S1", "道路_土工_掘削_機械_土砂", "[]", 3, "m3"},
      {"S1", "河川_護岸_法面_張芝_芝", "[]", 0, "m2"},
      {"S1", "河川_護岸_法面_張芝_芝", "[]", 1e16, "m2"},
      {"S2", "道路_舗装_表層_基層_路盤工", "['y']", 0.125, "m2"},
  };
  EXPECT_EQ(sheet_rows(data.df_qto_to_xlsx), expected);
}

TEST(CreateAggregateData, XmlTotalsAddUpOverStructuresAndSpecsAndLeaveOutZerosAndUnitlessItems) {
  const AggregateData data =
      create_aggregate_data(fixture::road_and_river(), fixture::road_and_river_records(), kUnit);
  // Totals merge the sheet groups across structures and specs: 0.0625 (S1, ['x']) plus 0.125 (S2,
  // ['y']), with the same processing list, give 0.1875. The cancelling 0 and the unitless 7 are
  // left out, and so is the 100.0 without a structure, which is why the total is 12, not 112. The
  // list {kColourWhite, ""} comes back sorted as {"", kColourWhite}.
  const std::vector<XmlTotal> expected = {
      {"m2", "01_02_03_04_05", "道路_舗装_表層_基層_路盤工", {}, 12},
      {"m2", "01_02_03_04_05", "道路_舗装_表層_基層_路盤工", {fixture::kWidthWide}, 0.1875},
      {"m", "01_02_03_04_06", "道路_舗装_表層_基層_区画線", {"", fixture::kColourWhite}, 2.0005},
      {"m", "01_02_03_07_08", "道路_舗装_表層_側溝_U型", {}, 1.0005},
      {"m3", "01_09_10_11_12", "道路_土工_掘削_機械_土砂", {}, 3},
      {"m2", "13_14_15_16_17", "河川_護岸_法面_張芝_芝", {"x"}, 1e16},
  };
  EXPECT_EQ(xml_totals(data.df_qto_to_xml), expected);
  // Each level key is level_codepart_namepart taken from the split code and name; the fifth key
  // also carries the processing list text.
  EXPECT_EQ(data.df_qto_to_xml[2].level_keys,
            (std::array<std::string, 5>{"0_01_道路", "1_02_舗装", "2_03_表層", "3_04_基層",
                                        "4_06_区画線_['', 'A2_B2_Q2_色_R2_白&\"黄\"']"}));
}

TEST(CreateAggregateData, GroupingEdgeCases) {
  struct Case {
    std::string name;
    std::vector<fixture::CodeRow> codes;
    std::vector<Qto> records;
    std::size_t sheet_rows;
    std::vector<double> xml_totals;
  };
  const std::vector<fixture::CodeRow> one = {{"1_2_3_4_5", "a_b_c_d_e", "m"}};
  // Records without a structure or a code drop out of both tables. A code missing from the tree
  // code keeps its sheet row but gets no total. Identical tree-code rows join once, while one code
  // with two units joins twice, giving one total per unit. An absent quantity counts as 0.
  const Case cases[] = {
      {"same structure, code and lists", one, {{1.0, "S", "1_2_3_4_5", {}, {}}, {2.0, "S", "1_2_3_4_5", {}, {}}}, 1, {3}},
      {"two structures", one, {{1.0, "S", "1_2_3_4_5", {}, {}}, {2.0, "T", "1_2_3_4_5", {}, {}}}, 2, {3}},
      {"specs differ only", one, {{1.0, "S", "1_2_3_4_5", {"p_1"}, {}}, {2.0, "S", "1_2_3_4_5", {"p_2"}, {}}}, 2, {3}},
      {"spec order does not matter", one,
       {{1.0, "S", "1_2_3_4_5", {"a", "b"}, {"y", "x"}}, {2.0, "S", "1_2_3_4_5", {"b", "a"}, {"x", "y"}}}, 1, {3}},
      {"no structure", one, {{1.0, std::nullopt, "1_2_3_4_5", {}, {}}}, 0, {}},
      {"no code", one, {{1.0, "S", std::nullopt, {}, {}}}, 0, {}},
      {"cancelling quantities", one, {{5.0, "S", "1_2_3_4_5", {}, {}}, {-5.0, "S", "1_2_3_4_5", {}, {}}}, 1, {}},
      {"missing quantities count 0", one, {{Absent{}, "S", "1_2_3_4_5", {}, {}}, {2.0, "S", "1_2_3_4_5", {}, {}}}, 1, {2}},
      {"code not in the tree code", one, {{1.0, "S", "9_9_9_9_9", {}, {}}}, 1, {}},
      {"repeated tree-code rows match once", {{"1_2_3_4_5", "a_b_c_d_e", "m"}, {"1_2_3_4_5", "a_b_c_d_e", "m"}},
       {{1.0, "S", "1_2_3_4_5", {}, {}}}, 1, {1}},
      {"a code with two units matches twice", {{"1_2_3_4_5", "a_b_c_d_e", "m2"}, {"1_2_3_4_5", "a_b_c_d_e", "m"}},
       {{1.0, "S", "1_2_3_4_5", {}, {}}}, 2, {1, 1}},
      {"empty unit", {{"1_2_3_4_5", "a_b_c_d_e", std::nullopt}}, {{1.0, "S", "1_2_3_4_5", {}, {}}}, 1, {}},
      {"no records", one, {}, 0, {}},
  };
  for (const Case& c : cases) {
    const AggregateData data = create_aggregate_data(fixture::codedata(c.codes), fixture::quantity_table(c.records), kUnit);
    EXPECT_EQ(data.df_qto_to_xlsx.row_count(), c.sheet_rows) << c.name;
    std::vector<double> totals;
    for (const QtoXmlRow& r : data.df_qto_to_xml) totals.push_back(r.quantity);
    EXPECT_EQ(totals, c.xml_totals) << c.name;
  }
}

// Totals read straight from the records equal those of the table of their values.
TEST(CreateAggregateData, FromTheRecordListAsFromTheTable) {
  const std::vector<fixture::CodeRow> one = {{"1_2_3_4_5", "a_b_c_d_e", "m"}};
  struct Case {
    std::string name;
    CodedataTable codes;
    std::vector<Qto> records;
  };
  // quantity_list interns texts and stores lists as lists, so equal results show that both inputs
  // group the same way.
  const Case cases[] = {
      {"road and river", fixture::road_and_river(), fixture::road_and_river_qtos()},
      {"lists in any order, missing and integer quantities", fixture::codedata(one),
       {{1.0, "S", "1_2_3_4_5", {"b", "a"}, {"y", "x"}},
        {Absent{}, "S", "1_2_3_4_5", {"a", "b"}, {"x", "y"}},
        {std::int64_t{2}, "T", "1_2_3_4_5", {"a"}, {}},
        {3.0, std::nullopt, "1_2_3_4_5", {}, {}}}},
      {"no records", fixture::codedata(one), {}},
  };
  for (const Case& c : cases) {
    const AggregateData table = create_aggregate_data(c.codes, fixture::quantity_table(c.records), kUnit);
    const AggregateData list = create_aggregate_data(c.codes, fixture::quantity_list(c.records), kUnit);
    EXPECT_EQ(list.df_qto_to_xlsx, table.df_qto_to_xlsx) << c.name;
    EXPECT_EQ(list.df_qto_to_xml, table.df_qto_to_xml) << c.name;
  }
}

TEST(CreateAggregateData, AQuantityTableWithoutColumnsGivesEmptyTotals) {
  // A RecordTable with no columns still gives the five sheet columns, and the XML root still gets
  // its two top blocks, both empty.
  const AggregateData data = create_aggregate_data(fixture::road_and_river(), RecordTable{}, kUnit);
  EXPECT_EQ(data.df_qto_to_xlsx.column_count(), 5u);
  EXPECT_EQ(data.df_qto_to_xlsx.row_count(), 0u);
  EXPECT_TRUE(data.df_qto_to_xml.empty());
  const xml::Element root = create_xml_from_dict(create_dict_from_dataframe(data.df_qto_to_xml), "P", "202501_01");
  ASSERT_EQ(root.children().size(), 2u);
  EXPECT_EQ(root.children()[0], xml::Element("鏡ブロック"));
  EXPECT_EQ(root.children()[1], xml::Element("体系ブロック"));
}

TEST(CreateDictFromDataframe, ACodeWithTwoUnitsKeepsTheUnitThatSortsLast) {
  const AggregateData data = create_aggregate_data(
      fixture::codedata({{"1_2_3_4_5", "a_b_c_d_e", "m2"}, {"1_2_3_4_5", "a_b_c_d_e", "m"}}),
      fixture::quantity_table({{1.5, "S", "1_2_3_4_5", {}, {}}}), kUnit);
  const DictQto dict = create_dict_from_dataframe(data.df_qto_to_xml);
  const DictQtoNode* node = &dict;
  // Walks the five level keys one at a time and requires a single child at each; the last key ends
  // with the empty processing list "[]".
  for (const char* key : {"0_1_a", "1_2_b", "2_3_c", "3_4_d", "4_5_e_[]"}) {
    ASSERT_EQ(node->children.size(), 1u) << key;
    ASSERT_TRUE(node->children.contains(key)) << key;
    node = node->children.at(key).get();
  }
  // Both unit rows land on this one node, and the quantity text "quantity_unit" keeps "m2", which
  // sorts after "m".
  EXPECT_EQ(node->quantity, "1.5_m2");
}

TEST(MakeHeadSection, FillsFromTheFirstLevelsTheProjectAndTheDate) {
  struct Case {
    std::optional<std::string> project, date;
    std::string project_text, date_text;
  };
  // "202501_01" loses its underscore; "202412" and an empty or missing date get "01" appended. A
  // missing project writes an empty text.
  const Case cases[] = {
      {"工事A", "202501_01", "工事A", "20250101"},
      {std::nullopt, std::nullopt, "", "01"},
      {"", "", "", "01"},
      {"x", "202412", "x", "20241201"},
  };
  const AggregateData data = create_aggregate_data(fixture::road_and_river(), fixture::road_and_river_records(), kUnit);
  const DictQto dict = create_dict_from_dataframe(data.df_qto_to_xml);
  for (const Case& c : cases) {
    const xml::Element head = make_head_section(dict, c.project, c.date);
    std::vector<std::pair<std::string, std::string>> leaves;
    for (const xml::Element& e : head.children()) leaves.emplace_back(e.tag(), e.text());
    // 事業区分 and 工事区分 are the names of the first two levels of the fixture's codes, 道路 and 舗装.
    EXPECT_EQ(leaves, (std::vector<std::pair<std::string, std::string>>{{"ファイル名", ""},
                                                                         {"工事名", c.project_text},
                                                                         {"事業区分", "道路"},
                                                                         {"工事区分", "舗装"},
                                                                         {"適用年月日", c.date_text}}))
        << c.date_text;
  }
}

TEST(MakeBodySection, ProcessingTextsOfOtherThanSixPartsGiveNoCondition) {
  // Of the empty, five-, six- and seven-part processing texts, only the six-part one yields a
  // condition, so the fifth level ends with a single 条件 element.
  const AggregateData data = create_aggregate_data(
      fixture::codedata({{"1_2_3_4_5", "a_b_c_d_e", "m"}}),
      fixture::quantity_table({{1.0, "S", "1_2_3_4_5", {}, {"", "a_b_c_d_e", "a_b_c_d_e_f", "a_b_c_d_e_f_g"}}}), kUnit);
  const xml::Element body = make_body_section(create_dict_from_dataframe(data.df_qto_to_xml));
  const xml::Element* e = &body;
  for (int level = 0; level < 5; ++level) e = e->find("体系");
  ASSERT_NE(e, nullptr);
  std::vector<std::string> tags;
  for (const xml::Element& c : e->children()) tags.push_back(c.tag());
  EXPECT_EQ(tags, (std::vector<std::string>{"レベル", "番号", "体系コード", "名称", "単位", "数量", "条件"}));
  const xml::Element& condition = e->children().back();
  EXPECT_EQ(condition.attributes(),
            (std::vector<std::pair<std::string, std::string>>{{"属性", "a"}, {"区分", "b"}}));
}

}  // namespace
}  // namespace zn::ifc
