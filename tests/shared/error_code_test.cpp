/*
 * Checks the error catalogue as a whole: the shape of every code, how codes are grouped and
 * ordered by family letter, how many lines each message has, which families carry a location or a
 * count flag, some exact texts, and that an unknown code throws.
 */
#include "shared/error_code.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zn {
namespace {

const char* const OBJECT_HINT = "エラーのあるオブジェクトはデータ確認用エクセルをご確認ください。";

// The catalogue is walked in its own order, and order gains a letter only when the family changes.
// So BCDEF also proves that each family's codes sit together: a stray B after a C would append a
// second B.
TEST(ErrorCatalogue, HoldsEveryFamilyInOrder) {
  const auto& dict = ERROR_CODE_DICT();
  EXPECT_EQ(dict.size(), 122u);
  std::map<char, int> per_family;
  std::string order;
  // "E", a family letter, a stage digit 1-3, three digits, "-", a variant 1-4.
  auto well_formed = [](const std::string& c) {
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    // For example, EB2001-1 passes: E, family B, stage 2, digits 001, a hyphen, then variant 1.
    // Any length other than 8 fails at once.
    return c.size() == 8 && c[0] == 'E' && std::string_view("BCDEF").find(c[1]) != std::string_view::npos &&
           c[2] >= '1' && c[2] <= '3' && digit(c[3]) && digit(c[4]) && digit(c[5]) && c[6] == '-' && c[7] >= '1' &&
           c[7] <= '4';
  };
  for (const auto& [code, data] : dict) {
    EXPECT_TRUE(well_formed(code)) << code;
    ++per_family[code[1]];
    if (order.empty() || order.back() != code[1]) order.push_back(code[1]);
    EXPECT_FALSE(data.message.empty()) << code;
    // Path-input faults never show a count.
    if (code[2] == '1') {
      EXPECT_FALSE(data.count_output_flag) << code;
    }
  }
  EXPECT_EQ(order, "BCDEF");
  EXPECT_EQ(per_family, (std::map<char, int>{{'B', 4}, {'C', 3}, {'D', 45}, {'E', 50}, {'F', 20}}));
}

// A message is a fault line and a remedy line joined by a real newline. The search for a literal
// backslash-n catches an escape left unconverted in the text.
TEST(ErrorCatalogue, MessagesAreTwoLinesSaveTwo) {
  int single = 0;
  for (const auto& [code, data] : ERROR_CODE_DICT()) {
    auto lines = std::count(data.message.begin(), data.message.end(), '\n');
    EXPECT_LE(lines, 1) << code;
    if (lines == 0) {
      ++single;
      EXPECT_TRUE(code == "EE3100-1" || code == "EE3400-1") << code;
    }
    EXPECT_EQ(data.message.find("\\n"), std::string::npos) << code;
  }
  EXPECT_EQ(single, 2);
}

TEST(ErrorCatalogue, FamiliesCarryTheirLocationsAndFlags) {
  for (const auto& [code, data] : ERROR_CODE_DICT()) {
    if (code[1] == 'B' || code[1] == 'C') {
      EXPECT_EQ(data.occurrence_location, "") << code;
      EXPECT_FALSE(data.count_output_flag) << code;
    }
    if (code[1] == 'F') {
      EXPECT_EQ(data.occurrence_location, "") << code;
    }
    // The property-set readers point to the data-check workbook and count.
    if (code.rfind("ED32", 0) == 0 || code.rfind("ED35", 0) == 0) {
      EXPECT_EQ(data.occurrence_location, OBJECT_HINT) << code;
      EXPECT_TRUE(data.count_output_flag) << code;
    }
  }
}

TEST(ErrorCatalogue, ExactTexts) {
  const auto& b1 = error_code_data("EB2001-1");
  EXPECT_EQ(b1.message,
            "フォルダ「data」に、工事工種体系ツリーコードデータのエクセルファイルが、ありません。\n"
            "フォルダ「data」に、工事工種体系ツリーコードデータのエクセルファイルを、配置してください。");
  // Different codes may hold equal entries: message, location and count flag all compare equal to
  // those of EB2001-1.
  EXPECT_EQ(error_code_data("EB2002-1"), b1);
  EXPECT_EQ(error_code_data("EC2000-1"), b1);
  EXPECT_EQ(error_code_data("EC3000-1").message,
            "工事工種体系ツリーコードデータの列名が、期待されるものと異なります。\n"
            "工事工種体系ツリーコードデータを確認して、Zennovarを再実行してください。");
  EXPECT_EQ(error_code_data("ED3000-1").occurrence_location, "HEADER");
  EXPECT_EQ(error_code_data("ED3001-1").occurrence_location, "DATA");
  EXPECT_EQ(error_code_data("EE3000-1").message,
            "J-LandXMLファイルの名前空間が、\"http://www.landxml.org/schema/LandXML-1.2\"ではありません。\n"
            "J-LandXMLファイルの名前空間に、\"http://www.landxml.org/schema/LandXML-1.2\"を、設定してください。");
  EXPECT_EQ(error_code_data("EE3000-1").occurrence_location, "LandXML");
  EXPECT_EQ(error_code_data("EE3400-1").message,
            "CrossSect要素のname属性が、設定されていません。CrossSect要素のname属性を、設定してください。");
  EXPECT_EQ(error_code_data("EE3400-1").occurrence_location, "LandXML > Alignments > Alignment > CrossSects > CrossSect");
  EXPECT_TRUE(error_code_data("EE3400-1").count_output_flag);
  EXPECT_NE(error_code_data("EF3106-1").message.find("{yyyyMM_NN}"), std::string::npos);
  EXPECT_NE(error_code_data("EE3302-3").message.find("{yyyyMM_NN}"), std::string::npos);
}

// A lookup miss is treated as a program fault. The empty code only has to throw some
// std::logic_error.
TEST(ErrorCatalogue, UnknownCodeIsAProgramFault) {
  EXPECT_THROW(error_code_data("EX9999-9"), UnknownErrorCode);
  EXPECT_THROW(error_code_data(""), std::logic_error);
}

}  // namespace
}  // namespace zn
