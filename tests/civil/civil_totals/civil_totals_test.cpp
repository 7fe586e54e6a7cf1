/*
 * Tests the civil totals path: sorting the civil table, summing quantities per item, place and
 * side, naming rows from the tree code, and building the estimation XML document. Small tables
 * come from the fixture's df_civil and tree_code and go through convert_from_df_to_dict_civil. The
 * helpers then walk the returned element tree to collect level-4 "体系" items and their record sheet
 * rows. Failure tests match the start of each runtime_error message. The last test compares both
 * the tree-built document and the streamed one with a golden file.
 */
#include "civil/civil_totals.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "civil/fixtures/civil_totals_fixture.hpp"
#include "estimation_xml/xml_writer.hpp"
#include "shared/enum.hpp"

namespace zn::civil {
namespace {

using test::CivilRow;
using test::df_civil;
using test::tree_code;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// ONE_L1 holds one L1 code, so the header names its work category; with TWO_L1 or no codes the
// category stays empty, as WorkCategoryNamesTheL1OnlyWhenTheModelHasOne checks.
const std::set<std::string> ONE_L1 = {"2"};
const std::set<std::string> TWO_L1 = {"2", "7"};
// Item codes are the five level codes joined by "_"; an item's L1 is its second part, which is why
// BLOCK is built with the L1 set {"7"}.
constexpr const char* DIG = "1_2_3_4_5";      // 掘削, answers R_1_*, R_2_1
constexpr const char* SLOPE = "1_2_3_4_6";    // 法面整形, no answers
constexpr const char* BLOCK = "1_7_3_4_8";    // ブロック張, answer R_3_2

// Reads every cell of one column with std::get, so a cell that is not text throws
// std::bad_variant_access and fails the test rather than being skipped.
std::vector<std::string> texts(const Table& t, DFCivilColumn::Member column) {
  std::vector<std::string> out;
  for (const Cell& c : t.column(DFCivilColumn::value(column).value)) out.push_back(std::get<std::string>(c));
  return out;
}

// The level-4 "体系" elements in document order.
void collect_items(const xml::Element& e, std::vector<const xml::Element*>& out) {
  // Children that are not "体系" are neither collected nor searched, so items are only found through
  // a chain of "体系" elements.
  for (const xml::Element& child : e.children()) {
    if (child.tag() != EstimationXmlBodyTagName::SYSTEM.value) continue;
    // Each "体系" is expected to hold a level child. A level-4 element is collected and then still
    // searched, so the result is in pre-order: document order.
    if (child.find(EstimationXmlBodyTagName::LEVEL)->text() == "4") out.push_back(&child);
    collect_items(child, out);
  }
}
// Pointers into `root`: a temporary document would leave them dangling.
std::vector<const xml::Element*> items(const xml::Element&& root) = delete;
std::vector<const xml::Element*> items(const xml::Element& root) {
  std::vector<const xml::Element*> out;
  // The search starts at the body's parent element, so header elements are never visited.
  collect_items(*root.find(EstimationXmlBodyTagName::PARENT), out);
  return out;
}
// Text of the first child with the tag; the child must exist.
std::string leaf(const xml::Element& system, std::string_view tag) { return system.find(tag)->text(); }

// Returns the marker "<absent>" so a test can tell a missing attribute from one written empty, as
// the 横断位置 check does.
std::string attribute(const xml::Element& e, std::string_view name) {
  for (const auto& [n, v] : e.attributes())
    if (n == name) return v;
  return "<absent>";
}

// "測点=幅面積" of each "行" of an item's record sheet.
std::vector<std::string> record_rows(const xml::Element& item) {
  std::vector<std::string> out;
  for (const xml::Element& row : item.find(EstimationXmlBodyTagName::RECORD)->children())
    out.push_back(attribute(row, "測点") + "=" + attribute(row, "幅面積"));
  return out;
}

// Uses the application month "202504" and keeps only the document, the second half of the returned
// pair; the first half is the named table.
xml::Element build(const std::vector<CivilRow>& rows, const std::set<std::string>& l1 = ONE_L1) {
  return convert_from_df_to_dict_civil(df_civil(rows), tree_code(), l1, "202504").second;
}

// ---- sort ----

TEST(SortDfCivil, OrdersByStationAsNumberThenCodesAndAnswersAsText) {
  struct Case {
    const char* name;
    std::vector<CivilRow> rows;
    std::vector<std::string> expected_names;  // CrossSectName in the sorted order
  };
  // Stations compare as numbers (9.5 < 10 < 100, and ±1e400 still order at the ends), while codes
  // and answers compare as text: "1_2_3_4_10" precedes "1_2_3_4_9" because '1' < '9', and "" <
  // "R_1_1,R_2_1" < "R_2_1".
  const std::vector<Case> cases = {
      {"stations as numbers",
       {{"a", "100", "", "1", "10", DIG, ""}, {"b", "9.5", "", "1", "10", DIG, ""}, {"c", "10", "", "1", "10", DIG, ""}},
       {"b", "c", "a"}},
      {"a station beyond a double's range",
       {{"a", "1e400", "", "1", "10", DIG, ""}, {"b", "100", "", "1", "10", DIG, ""}, {"c", "-1e400", "", "1", "10", DIG, ""}},
       {"c", "b", "a"}},
      {"full-width digits read as a number",
       {{"a", "１０", "", "1", "10", DIG, ""}, {"b", "9.5", "", "1", "10", DIG, ""}},
       {"b", "a"}},
      {"underscores between digits, blanks and a sign, as the checks read them",
       {{"a", "1e5_0", "", "1", "10", DIG, ""}, {"b", " 1_0 ", "", "1", "10", DIG, ""}, {"c", "+9", "", "1", "10", DIG, ""},
        {"d", "1_0.2_5", "", "1", "10", DIG, ""}},
       {"c", "b", "d", "a"}},
      {"exponents and tiny values",
       {{"a", "1e-400", "", "1", "10", DIG, ""}, {"b", "-1e-400", "", "1", "10", DIG, ""}, {"c", "2E1", "", "1", "10", DIG, ""},
        {"d", "-0", "", "1", "10", DIG, ""}},
       {"a", "b", "d", "c"}},
      {"codes as text: 10 before 9",
       {{"a", "0", "", "1", "10", "1_2_3_4_9", ""}, {"b", "0", "", "1", "10", "1_2_3_4_10", ""}},
       {"b", "a"}},
      {"an earlier level decides first",
       {{"a", "0", "", "1", "10", "1_2_3_4_1", ""}, {"b", "0", "", "1", "10", "1_10_3_4_9", ""}},
       {"b", "a"}},
      {"answers as text, none first",
       {{"a", "0", "", "1", "10", DIG, "R_2_1"}, {"b", "0", "", "1", "10", DIG, "R_1_1,R_2_1"}, {"c", "0", "", "1", "10", DIG, ""}},
       {"c", "b", "a"}},
      {"equal keys keep their order",
       {{"x", "5", "right", "1", "10", DIG, ""}, {"y", "5", "left", "1", "10", DIG, ""}, {"z", "5.0", "", "1", "10", DIG, ""}},
       {"x", "y", "z"}},
  };
  // Besides the order, the sort must return the same columns in the same order it was given.
  for (const Case& c : cases) {
    const Table input = df_civil(c.rows);
    const Table sorted = _sort_df_civil(input);
    EXPECT_EQ(texts(sorted, DFCivilColumn::CROSS_SECT_NAME), c.expected_names) << c.name;
    EXPECT_EQ(sorted.column_names(), input.column_names()) << c.name;
  }
}

// ---- totals ----

TEST(AggregateLengthArea, SumsExactlyAndRoundsHalfUpToOnePlace) {
  struct Case {
    std::vector<std::string> quantities;  // of one item at one place and side
    std::string expected;
  };
  // Sums are exact decimals, so 0.1 + 0.2 gives 0.3. 1.25 + 1.20 = 2.45 rounds half up to 2.5, and
  // -1.25 goes to -1.3, away from zero. Three 0.05 make 0.15, which rounds to 0.2. Whole sums of
  // whole texts stay whole ("3" + "4" gives "7"), while "3.00" keeps one place as "3.0".
  const std::vector<Case> cases = {
      {{"1.25", "1.20"}, "2.5"},  {{"3", "4"}, "7"},     {{"12.345"}, "12.3"},      {{"1.50", "2.25"}, "3.8"},
      {{"3.00"}, "3.0"},          {{"0.1", "0.2"}, "0.3"}, {{"-1.25"}, "-1.3"},      {{" 1e1 ", "0.05"}, "10.1"},
      {{"10", "20"}, "30"},       {{"0.05", "0.05", "0.05"}, "0.2"}, {{"1E+2"}, "100"},
  };
  for (const Case& c : cases) {
    std::vector<CivilRow> rows;
    // Every row shares name, station, side, accounting length and item, so all of them fall into
    // one group and one total.
    for (const std::string& q : c.quantities) rows.push_back({"No.0", "0", "left", q, "10", DIG, ""});
    const Table totals = _aggregate_length_area(df_civil(rows));
    EXPECT_THAT(texts(totals, DFCivilColumn::LENGTH_AREA), ElementsAre(c.expected))
        << ::testing::PrintToString(c.quantities);
  }
}

TEST(AggregateLengthArea, GroupsOnExactTextsAndKeepsTheFirstRowInTableOrder) {
  const Table totals = _aggregate_length_area(df_civil({
      {"No.0", "0", "left", "1", "10", DIG, ""},
      {"No.0", "0", "left", "2", "10.0", DIG, ""},  // another accounting length text: another row
      {"No.0", "0", "right", "4", "10", DIG, ""},
      {"No.0", "0", "left", "8", "10", DIG, ""},
      {"No.1", "20", "left", "1", "10", DIG, ""},  // the same quantity alone in its row
  }));
  // Rows 1 and 4 share name, side, accounting-length text and item: 1 + 8 = 9. "10.0" is not "10"
  // as text, so row 2 stands alone. Groups keep the place of their first row: 9, 2, 4, 1.
  EXPECT_EQ(texts(totals, DFCivilColumn::LENGTH_AREA), (std::vector<std::string>{"9", "2", "4", "1"}));
  EXPECT_EQ(texts(totals, DFCivilColumn::ACCOUNTING_LENGTH), (std::vector<std::string>{"10", "10.0", "10", "10"}));
  EXPECT_EQ(texts(totals, DFCivilColumn::SIDE), (std::vector<std::string>{"left", "left", "right", "left"}));
}

// ---- names ----

TEST(ConvertFromDfToDictCivil, ReturnsEverySortedRowWithNamesAndJoinedAnswers) {
  const Table input = df_civil({
      {"No.2", "40", "left", "1", "20", SLOPE, ""},
      {"No.0", "0", "left", "1", "10", DIG, "R_1_1,R_2_1"},
      {"No.0", "0", "left", "2", "10", DIG, "R_1_1,R_2_1"},
  });
  // Names are added without summing: all three rows come back, sorted by station, with LENGTH_AREA
  // 1, 2, 1.
  const Table named = convert_from_df_to_dict_civil(input, tree_code(), ONE_L1, "202504").first;
  EXPECT_EQ(named.row_count(), 3u);
  EXPECT_EQ(texts(named, DFCivilColumn::LENGTH_AREA), (std::vector<std::string>{"1", "2", "1"}));
  EXPECT_EQ(texts(named, DFCivilColumn::NAME_L4), (std::vector<std::string>{"掘削", "掘削", "法面整形"}));
  EXPECT_EQ(texts(named, DFCivilColumn::NAME_L1), (std::vector<std::string>{"築堤・護岸", "築堤・護岸", "築堤・護岸"}));
  // QUESTION_ANSWER joins one "question=answer" per answer code with ","; an item without answers
  // gets "".
  EXPECT_EQ(texts(named, DFCivilColumn::QUESTION_ANSWER),
            (std::vector<std::string>{"施工数量=5,000m3未満,土質=普通土30,000m3未満又は湿地軟弱土",
                                      "施工数量=5,000m3未満,土質=普通土30,000m3未満又は湿地軟弱土", ""}));
  EXPECT_EQ(named.column_names(), input.column_names());
}

// Answer names hold "," in real tree codes, and may hold "=": the conditions take them whole.
TEST(ConvertFromDfToDictCivil, ConditionsKeepNamesWithCommaOrEqualsWhole) {
  auto rows = test::tree_rows();
  // rows[2] holds the names of the second answer, R_2_1, so the mutation shows up in the second
  // condition.
  rows[2].question_name = "土質=区分";
  rows[2].answer_name = "A=1,B=2";
  const Table df = df_civil({{"No.0", "0", "left", "1", "10", DIG, "R_1_1,R_2_1"}});
  const auto [named, xml] = convert_from_df_to_dict_civil(df, tree_code(rows), ONE_L1, "202504");
  EXPECT_THAT(texts(named, DFCivilColumn::QUESTION_ANSWER), ElementsAre("施工数量=5,000m3未満,土質=区分=A=1,B=2"));
  const auto found = items(xml);
  ASSERT_EQ(found.size(), 1u);
  std::vector<std::string> conditions;
  for (const xml::Element& c : found[0]->children()) {
    if (c.tag() != EstimationXmlBodyTagName::CONDITION.value) continue;
    const xml::Element& q = *c.find(EstimationXmlBodyTagName::QUESTION);
    const xml::Element& a = *c.find(EstimationXmlBodyTagName::ANSWER);
    conditions.push_back(attribute(q, "番号") + "|" + attribute(q, "名称") + "|" + attribute(a, "番号") + "|" +
                         attribute(a, "名称") + "|" + attribute(a, "単位"));
  }
  // The numbers of question and answer follow the code parts: R_1_1 gives 1 and 1, and R_2_1 gives
  // 2 and 1. The unit is empty where the tree row gives none.
  EXPECT_THAT(conditions, ElementsAre("1|施工数量|1|5,000m3未満|m3", "2|土質=区分|1|A=1,B=2|"));
}

// The run hands an empty 属性 or 区分 cell over as "nan"; the condition writes it empty.
TEST(ConvertFromDfToDictCivil, EmptyPropertyAndClassificationAreWrittenEmpty) {
  struct Case {
    std::string property, classification;  // as handed over; "" is a missing cell
    std::string expected;                   // 属性|区分
  };
  // Both "nan" and a missing cell are written empty, while "0" is a real value and is kept.
  const std::vector<Case> cases = {{"nan", "4", "|4"}, {"1", "nan", "1|"}, {"nan", "nan", "|"}, {"", "", "|"},
                                   {"0", "12", "0|12"}};
  for (const Case& c : cases) {
    auto rows = test::tree_rows();
    rows[4].property = c.property;
    rows[4].classification = c.classification;
    const Table df = df_civil({{"No.0", "0", "", "1", "10", BLOCK, "R_3_2"}});
    const xml::Element document = convert_from_df_to_dict_civil(df, tree_code(rows), {"7"}, "202504").second;
    const auto found = items(document);
    ASSERT_EQ(found.size(), 1u);
    const xml::Element* condition = found[0]->find(EstimationXmlBodyTagName::CONDITION);
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(attribute(*condition, "属性") + "|" + attribute(*condition, "区分"), c.expected)
        << c.property << " " << c.classification;
  }
}

// ---- failures ----

TEST(ConvertFromDfToDictCivil, FailsWhenTheTreeCodeDoesNotFitTheTable) {
  auto name_with_underscore = test::tree_rows();
  name_with_underscore[3].names[4] = "法面_整形";
  auto short_answer_code = test::tree_rows();
  short_answer_code[0].answer_code = "R1";
  struct Case {
    const char* name;
    std::vector<CivilRow> rows;
    std::vector<test::TreeRow> tree;
    std::string message_start;
  };
  // Each case leaves the tree code or the table one step out of line. They are an answer code with
  // no tree row, an item missing from the tree, a level name holding "_", an answer code of fewer
  // parts, and an empty table.
  const std::vector<Case> cases = {
      {"an answer code without a tree-code row for the item",
       {{"No.0", "0", "left", "1", "10", DIG, "R_1_1,R_3_2"}},
       test::tree_rows(),
       "CodeAnswer と QuestionAnswer のサイズが異なります: "},
      {"the only answer code without a tree-code row",
       {{"No.0", "0", "left", "1", "10", SLOPE, "R_1_1"}},
       test::tree_rows(),
       "CodeAnswer と QuestionAnswer のサイズが異なります: "},
      {"an item not in the tree code", {{"No.0", "0", "left", "1", "10", "1_2_3_4_99", ""}}, test::tree_rows(), "item 1_2_3_4_99"},
      {"a level name holding _", {{"No.0", "0", "left", "1", "10", SLOPE, ""}}, name_with_underscore, "tree code: "},
      {"an answer code of two parts", {{"No.0", "0", "left", "1", "10", DIG, "R1"}}, short_answer_code, "answer code R1"},
      {"no row at all", {}, test::tree_rows(), "L0のキーが存在しません"},
  };
  for (const Case& c : cases) {
    // ADD_FAILURE lets the loop go on to the remaining cases; only runtime_error is caught, so any
    // other exception fails the whole test.
    try {
      convert_from_df_to_dict_civil(df_civil(c.rows), tree_code(c.tree), ONE_L1, "202504");
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), StartsWith(c.message_start)) << c.name;
    }
  }
}

TEST(ConvertFromDfToDictCivil, SizeFailureNamesBothListsWithTheirLengths) {
  try {
    // R_9_9 has no tree row, so two codes meet only one name, and the message gives both lists
    // with their sizes.
    build({{"No.0", "0", "left", "1", "10", DIG, "R_1_1,R_9_9"}});
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("[R_1_1, R_9_9] (2)"));
    EXPECT_THAT(e.what(), HasSubstr("[施工数量=5,000m3未満] (1)"));
  }
}

// ---- the document ----

TEST(XmlBuilder, ItemsFollowTheirFirstOccurrenceNotTheirCodes) {
  // 法面整形 (6) first appears at station 0, 掘削 (5) only at station 20.
  const xml::Element xml = build({{"No.1", "20", "left", "1", "20", DIG, ""}, {"No.0", "0", "left", "1", "10", SLOPE, ""}});
  // Sorting puts station 0 first, so SLOPE (code 6) is written before DIG (code 5) although its
  // code is larger.
  const auto found = items(xml);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(leaf(*found[0], "体系コード"), "6");
  EXPECT_EQ(leaf(*found[1], "体系コード"), "5");
}

TEST(XmlBuilder, TwoSidesGiveTwoConsecutiveItemsEachWithItsSidesValues) {
  const xml::Element xml = build({
      {"No.0", "0", "left", "1.5", "10", SLOPE, ""},
      {"No.0", "0", "right", "2.5", "10", SLOPE, ""},
      {"No.1", "20", "right", "4", "20", SLOPE, ""},
  });
  // Each side of one item becomes its own item element. Its record sheet still lists every
  // cross-section; No.1 has only a right side, so the left item shows 0 there.
  const auto found = items(xml);
  ASSERT_EQ(found.size(), 2u);
  for (std::string_view tag : {"レベル", "体系コード", "名称", "単位"})
    EXPECT_EQ(leaf(*found[0], tag), leaf(*found[1], tag)) << tag;
  // Numbers 1 to 4 go to levels 0 to 3, so the two sides take 5 and 6.
  EXPECT_EQ(leaf(*found[0], "番号"), "5");
  EXPECT_EQ(leaf(*found[1], "番号"), "6");
  EXPECT_THAT(record_rows(*found[0]), ElementsAre("No.0=1.5", "No.1=0"));
  EXPECT_THAT(record_rows(*found[1]), ElementsAre("No.0=2.5", "No.1=4"));
}

TEST(XmlBuilder, RecordSheetListsEveryCrossSectionByNameWithZeroWhereTheItemIsAbsent) {
  const xml::Element xml = build({
      {"No.0", "0", "left", "1", "10", DIG, ""},
      {"No.2", "40", "left", "1", "20", SLOPE, ""},
      {"No.10", "200", "left", "3", "20", SLOPE, ""},
  });
  const auto found = items(xml);
  ASSERT_EQ(found.size(), 2u);
  // Record rows are ordered by cross-section name as text, so "No.10" precedes "No.2". Every
  // cross-section of the table appears in each item's sheet.
  EXPECT_THAT(record_rows(*found[0]), ElementsAre("No.0=1", "No.10=0", "No.2=0"));
  EXPECT_THAT(record_rows(*found[1]), ElementsAre("No.0=0", "No.10=3", "No.2=1"));
}

TEST(XmlBuilder, TotalsBelowAMillionthArePlainDecimals) {
  // The exact sum of such a quantity reads "1E-7"; the estimation system reads no exponent.
  const xml::Element xml = build({
      {"No.0", "0", "left", "1e-7", "10", SLOPE, ""},
      {"No.1", "20", "left", "0.00000004", "20", SLOPE, ""},
      {"No.2", "40", "left", "4E-8", "20", SLOPE, ""},
      {"No.2", "40", "left", "1", "20", SLOPE, ""},
  });
  const auto found = items(xml);
  ASSERT_EQ(found.size(), 1u);
  // Rows at one place and side are summed before rounding: 4E-8 + 1 = 1.00000004, which is written
  // 1.0. Each tiny total alone rounds to 0.0.
  EXPECT_THAT(record_rows(*found[0]), ElementsAre("No.0=0.0", "No.1=0.0", "No.2=1.0"));
}

// A plain decimal number, written as a total is: whole lengths in their canonical form,
// others rounded half up to one place.
TEST(XmlBuilder, SectionLengthIsTheAccountingLengthAsAPlainDecimalNumber) {
  struct Case {
    std::string accounting_length, expected;
  };
  // Whether a length is written whole depends on its written form, not its value: "20." and
  // "2000e-2" are 20 yet carry fractional places and give "20.0", while "2e1" gives "20".
  // Full-width digits, an ideographic space, "_" and a sign are all read.
  const std::vector<Case> cases = {
      {"20", "20"},      {"20.05", "20.1"},   {"20.04", "20.0"}, {"20.", "20.0"},  {"1e1", "10"},
      {" 20 ", "20"},    {"２０", "20"},      {"2e1", "20"},     {"２e1", "20"},   {"1_0", "10"},
      {"+020", "20"},    {"2000e-2", "20.0"}, {"5E-1", "0.5"},   {"2.5e1", "25.0"}, {"\u3000２０.０５", "20.1"},
      {"5e-7", "0.0"},
      {"x.5", "x.5"},  // no number: never handed over by the readers, written as it stands
  };
  const DICT_CIVIL empty{};
  const std::set<std::string> l1;
  // A builder with an empty dictionary and no L1 codes is enough here, because only
  // _create_record_element is called. It is given an empty side and a map from cross-section name
  // to accounting length.
  const XmlBuilder builder(empty, "202504", l1);
  for (const Case& c : cases) {
    CrossSectionLengths lengths;
    lengths["No.0"] = c.accounting_length;
    xml::Element system("体系");
    builder._create_record_element(system, "", {}, lengths);
    // The record sheet is added to the given element as a "調書" child, and its first row belongs to
    // No.0, the only name in the map.
    const xml::Element& row = system.find("調書")->children().at(0);
    EXPECT_EQ(attribute(row, "区間長"), c.expected) << c.accounting_length;
    EXPECT_EQ(attribute(row, "横断位置"), "<absent>") << "an empty side is left out";
  }
}

TEST(XmlBuilder, WorkCategoryNamesTheL1OnlyWhenTheModelHasOne) {
  struct Case {
    std::set<std::string> l1_codes;
    std::string expected;
  };
  const std::vector<Case> cases = {{ONE_L1, "築堤・護岸"}, {TWO_L1, ""}, {{}, ""}};
  for (const Case& c : cases) {
    const xml::Element xml = build({{"No.0", "0", "left", "1", "10", SLOPE, ""}}, c.l1_codes);
    const xml::Element& header = *xml.find(EstimationXmlHeaderTagName::PARENT);
    EXPECT_EQ(leaf(header, "工事区分"), c.expected) << c.l1_codes.size();
    // The month "202504" is written as the first day of that month.
    EXPECT_EQ(leaf(header, "適用年月日"), "20250401");
  }
}

// Numbering runs depth-first over the whole L0 subtree: under the L3 4 the item 5 on two
// sides (5, 6) and the item 6 (7); the next L3, 9, gets 8 and its item 9.
TEST(XmlBuilder, NumbersDepthFirstOnePerElement) {
  auto tree = test::tree_rows();
  // The added tree row puts a second L3, 9, under the same L2, with one item, 5, and no answers.
  tree.push_back({{"1", "2", "3", "9", "5"}, {"河川", "築堤・護岸", "河川土工", "盛土工", "盛土"}, "m3", "", "", "", "", "", "", "", ""});
  const Table df = df_civil({
      {"No.0", "0", "left", "1", "10", SLOPE, ""},
      {"No.0", "0", "left", "1", "10", DIG, "R_1_2"},
      {"No.0", "0", "right", "1", "10", DIG, "R_1_2"},
      {"No.1", "20", "left", "1", "20", "1_2_3_9_5", ""},
  });
  const xml::Element xml = convert_from_df_to_dict_civil(df, tree_code(tree), ONE_L1, "202504").second;
  std::vector<std::string> numbered;
  // A lambda cannot name itself, so it takes itself as its first argument to recurse; it records
  // "level:code:number" for each "体系" in pre-order.
  auto walk = [&](auto&& self, const xml::Element& e) -> void {
    for (const xml::Element& c : e.children()) {
      if (c.tag() != "体系") continue;
      numbered.push_back(leaf(c, "レベル") + ":" + leaf(c, "体系コード") + ":" + leaf(c, "番号"));
      self(self, c);
    }
  };
  walk(walk, *xml.find("体系ブロック"));
  // Each "体系" element takes the next number, 1 to 9, whether it is a level or one side of an item,
  // so numbering never restarts under a new parent.
  EXPECT_THAT(numbered, ElementsAre("0:1:1", "1:2:2", "2:3:3", "3:4:4", "4:5:5", "4:5:6", "4:6:7", "3:9:8", "4:5:9"));
}

TEST(XmlBuilder, ItemWithoutEstimationUnitIsWrittenWithTheUpperLevelUnitAndNoQuantity) {
  auto tree = test::tree_rows();
  // tree[3] is the tree row for SLOPE, the item of the table's only row.
  tree[3].unit = "";
  const xml::Element xml = convert_from_df_to_dict_civil(df_civil({{"No.0", "0", "left", "1", "10", SLOPE, ""}}),
                                                        tree_code(tree), ONE_L1, "202504")
                               .second;
  const auto found = items(xml);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(leaf(*found[0], "単位"), "式");
  // Without a unit of its own the item is written with "式" and has no "数量" element at all.
  EXPECT_EQ(found[0]->find("数量"), nullptr);
}

// A small model: area and slope items on both sides, answers with conditions (names with
// ","), two L1 codes, totals and accounting lengths that round, an item without a side.
TEST(ConvertFromDfToDictCivil, WritesTheHandWrittenDocument) {
  const std::vector<CivilRow> rows = {
      {"No.10", "200", "right", "4", "20.04", DIG, "R_1_1,R_2_1"},
      {"No.0", "0", "left", "1.25", "10", DIG, "R_1_1,R_2_1"},
      {"No.2", "40", "right", "2.04", "20.05", SLOPE, ""},
      {"No.0", "0", "left", "1.20", "10", DIG, "R_1_1,R_2_1"},
      {"No.10", "200", "", "8", "20.04", BLOCK, "R_3_2"},
      {"No.0", "0", "right", "3", "10", DIG, "R_1_1,R_2_1"},
      {"No.0", "0", "left", "5.55", "10", SLOPE, ""},
      {"No.2", "40", "left", "12.345", "20.05", DIG, "R_1_1,R_2_1"},
      {"No.10", "200", "right", "3", "20.04", DIG, "R_1_1,R_2_1"},
  };
  // Read in binary so line endings are compared byte for byte with the written text.
  std::ifstream in(std::string(ZN_SOURCE_DIR) + "/tests/civil/civil_totals/golden_result.xml",
                   std::ios::binary);
  ASSERT_TRUE(in) << "golden file";
  std::stringstream golden;
  golden << in.rdbuf();
  // The rows are out of order on purpose and carry two L1 codes. No.0 left DIG gives 1.25 + 1.20 =
  // 2.5, and accounting lengths 20.04 and 20.05 round to 20.0 and 20.1.
  EXPECT_EQ(xml::document_text(build(rows, TWO_L1)), golden.str());

  // The run writes the same document piece by piece from the compact table, never as a tree.
  CivilTable table = CivilTable::from_table(df_civil(rows));
  // The same rows, through the compact table, must build the same document byte for byte.
  const CivilEstimation estimation = build_civil_estimation(table, tree_code(), TWO_L1, "202504");
  std::string streamed;
  std::size_t pieces = 0;
  // The callback joins every piece it is handed and counts the calls.
  xml::StreamWriter writer([&](std::string_view piece) {
    streamed += piece;
    ++pieces;
  });
  estimation.write(writer);
  EXPECT_EQ(streamed, golden.str());
  EXPECT_EQ(pieces, 1u);  // a small document is handed over once, at the end
}

}  // namespace
}  // namespace zn::civil
