/*
 * Tests two steps of the civil route. civil_codedata_to_text rewrites eight code columns of a tree
 * code in place as integer texts and throws std::invalid_argument on any cell that holds no whole
 * number. make_civil_processor picks a reader type from the model type text and copies the input
 * path and code version into it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "civil/civil_sheet/civil_xlsx_processor.hpp"
#include "civil/land_xml/land_xml_processor.hpp"
#include "run/run.hpp"
#include "shared/enum.hpp"

namespace zn {
namespace {

namespace col = PreprocessedCodedataColumn;

// A tree code of one row whose every column holds `cell`.
CodedataTable every_column(const Cell& cell) {
  CodedataTable t;
  // Gives one column per member of the column enum, each holding the same single cell, so every
  // check reads row 0.
  for (const EnumText& c : col::members) t.add_column(std::string(c.value), {cell});
  return t;
}

TEST(CivilCodedataToText, EightColumnsBecomeIntegerTexts) {
  struct Case {
    Cell cell;
    std::string text;
  };
  // Numbers drop their fraction toward zero: 12.9 gives "12" and -0.5 gives "0". A missing or NaN
  // cell gives "nan". A text may carry spaces, a sign, leading zeros, single underscores between
  // digits or full-width digits.
  const std::vector<Case> cases = {
      {Cell{}, "nan"},
      {Cell{std::nan("")}, "nan"},
      {Cell{12.0}, "12"},
      {Cell{12.9}, "12"},
      {Cell{-12.9}, "-12"},
      {Cell{-0.5}, "0"},
      {Cell{1e20}, "100000000000000000000"},
      {Cell{std::int64_t{7}}, "7"},
      {Cell{true}, "1"},
      {Cell{std::string("0012")}, "12"},
      {Cell{std::string(" -03 ")}, "-3"},
      {Cell{std::string("+0")}, "0"},
      {Cell{std::string("1_000")}, "1000"},
      {Cell{std::string("\xEF\xBC\x91\xEF\xBC\x92")}, "12"},  // full-width digits
  };
  for (const Case& c : cases) {
    CodedataTable t = every_column(c.cell);
    civil_codedata_to_text(t);
    for (const EnumText& name : {col::CODE_L0, col::CODE_L1, col::CODE_L2, col::CODE_L3, col::PROPERTY,
                                 col::CLASSIFICATION, col::QUESTION, col::ANSWER})
      EXPECT_EQ(t.column(name.value)[0], Cell{c.text}) << c.text << " " << name.value;
    // the level-4 code and the answer code are compared as they stand
    EXPECT_EQ(cell_text(t.column(col::CODE_L4.value)[0]), cell_text(c.cell));
    EXPECT_EQ(cell_text(t.column(col::ANSWER_CODE.value)[0]), cell_text(c.cell));
  }
}

TEST(CivilCodedataToText, ACellThatIsNoWholeNumberFailsTheRun) {
  // Each of these throws: a decimal point, the text "nan", an empty text, a doubled, leading or
  // trailing underscore, and an infinite number.
  for (const Cell& cell : {Cell{std::string("1.0")}, Cell{std::string("nan")}, Cell{std::string("")},
                           Cell{std::string("1__0")}, Cell{std::string("_1")}, Cell{std::string("1_")},
                           Cell{std::numeric_limits<double>::infinity()}}) {
    CodedataTable t = every_column(cell);
    EXPECT_THROW(civil_codedata_to_text(t), std::invalid_argument) << cell_text(cell);
  }
}

TEST(MakeCivilProcessor, EachCivilModelTypeGetsItsOwnReader) {
  // An empty table and register are enough, since only the chosen type and the copied fields are
  // checked.
  const CodedataTable table;
  DICT_ERROR reg;
  const auto xml = make_civil_processor("J-LandXML", "202501_01", "m.xml", table, reg);
  const auto excel = make_civil_processor("Excel", "202501_01", "m.xlsx", table, reg);
  EXPECT_EQ(typeid(*xml), typeid(XmlFileProcessor));
  EXPECT_EQ(typeid(*excel), typeid(CivilXlsxProcessor));
  EXPECT_EQ(xml->input_path, "m.xml");
  EXPECT_EQ(excel->code_version, "202501_01");
}

TEST(MakeCivilProcessor, UnknownTypeIsAValueError) {
  const CodedataTable table;
  DICT_ERROR reg;
  try {
    make_civil_processor("ifc", "202501_01", "a.ifc", table, reg);
    FAIL();
  } catch (const std::invalid_argument& e) {
    // The message is compared whole, so the unknown type text must lead it unchanged.
    EXPECT_STREQ(e.what(), "ifc は未定義のクラスタイプです。");
  }
}

}  // namespace
}  // namespace zn
