/*
 * Checks the name vocabularies: the snake-to-camel conversion that builds column names, the order
 * and size of each fixed list of column or tag texts, and that the civil column list is derived
 * from its member names through that conversion.
 */
#include "shared/enum.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zn {
namespace {

// Underscores are dropped and the letter after each is raised, as is a letter following a digit.
// So X_4A gives X4A, a doubled underscore in A__B gives AB, and an empty name stays empty.
TEST(SnakeToCamelCase, FollowsTheUpperCamelCaseRule) {
  const std::pair<const char*, const char*> upper[] = {
      {"PROJECT_NAME", "ProjectName"}, {"CROSS_SECT_STA", "CrossSectSta"}, {"ACCOUNTING_LENGTH", "AccountingLength"},
      {"CODE_L0", "CodeL0"},           {"CODE_L4", "CodeL4"},             {"NAME_L4", "NameL4"},
      {"QUESTION_ANSWER", "QuestionAnswer"}, {"ERROR_CODE", "ErrorCode"}, {"SIDE", "Side"},
      {"A__B", "AB"},                  {"X_4A", "X4A"},                   {"L0X_Y", "L0XY"},
      {"", ""},
  };
  for (auto [in, out] : upper) EXPECT_EQ(snake_to_camel_case(in, true), out) << in;
  // Without the second argument the first piece starts in lower case, so PROJECT_NAME gives
  // projectName.
  EXPECT_EQ(snake_to_camel_case("PROJECT_NAME"), "projectName");
  EXPECT_EQ(snake_to_camel_case("l0x_y"), "l0XY");  // a letter after a digit is raised in the first piece too
}

// Positions are pinned by index, so a member inserted into the codedata or IFC object lists moves
// these expectations as well as the sizes.
TEST(Vocabularies, HoldTheirTextsInOrder) {
  EXPECT_EQ(PreprocessedCodedataColumn::members.size(), 23u);
  EXPECT_EQ(PreprocessedCodedataColumn::members.front(), "L0体系管理番号");
  EXPECT_EQ(PreprocessedCodedataColumn::members[20], "回答単位");
  EXPECT_EQ(PreprocessedCodedataColumn::members[21], "連続体系管理番号");
  EXPECT_EQ(PreprocessedCodedataColumn::members[22], "連続体系名称");
  EXPECT_EQ(IfcObjectColumn::members.size(), 13u);
  EXPECT_EQ(IfcObjectColumn::members[3], "IFCエンティティ");
  EXPECT_EQ(IfcObjectColumn::members[12], "数量_属性説明");
  EXPECT_EQ(DesignCrossSectType::AREA, "area");
  EXPECT_EQ(DesignCrossSectType::SLOPE, "slope");
  // Members convert to their texts where a name is expected.
  std::string s = PreprocessedCodedataColumn::CODE_L0;
  EXPECT_EQ(s, "L0体系管理番号");
  // Values of different lists may coincide; each list stands on its own.
  EXPECT_EQ(std::string_view(IfcObjectColumn::FILE_NAME), std::string_view(EstimationXmlHeaderTagName::FILE_NAME));
  EXPECT_EQ(BimCimModelType::XML, "J-LandXML");
}

TEST(Vocabularies, CivilColumnsComeFromTheirMemberNames) {
  // Each of the 20 civil column names is the upper camel case form of a member name, in
  // declaration order, and value() maps a member to that same form.
  const auto& m = DFCivilColumn::vocabulary().members();
  ASSERT_EQ(m.size(), 20u);
  const char* expected[] = {"ProjectName", "CrossSectSta", "CrossSectName", "Side", "AccountingLength", "LengthArea",
                            "CodeCriterion", "CodeL0", "CodeL1", "CodeL2", "CodeL3", "CodeL4", "CodeAnswer",
                            "NameL0", "NameL1", "NameL2", "NameL3", "NameL4", "QuestionAnswer", "ErrorCode"};
  for (std::size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i], expected[i]);
  EXPECT_EQ(DFCivilColumn::value(DFCivilColumn::CODE_ANSWER), "CodeAnswer");
}

// Collecting each list into a set drops duplicates, so a repeated tag would leave fewer than the 6
// or 13 distinct texts expected here.
TEST(Vocabularies, EstimationTagsAreDistinctWithinEachList) {
  std::set<std::string_view> header(EstimationXmlHeaderTagName::members.begin(), EstimationXmlHeaderTagName::members.end());
  std::set<std::string_view> body(EstimationXmlBodyTagName::members.begin(), EstimationXmlBodyTagName::members.end());
  EXPECT_EQ(header.size(), 6u);
  EXPECT_EQ(body.size(), 13u);
  EXPECT_EQ(EstimationXmlBodyTagName::SYSTEM_NAME, "名称");
  EXPECT_EQ(EstimationXmlHeaderTagName::APPLICABLE_DATE, "適用年月日");
}

}  // namespace
}  // namespace zn
