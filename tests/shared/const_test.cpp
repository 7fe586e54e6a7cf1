/*
 * Checks the numeric-text matchers against a table of texts. Each matcher must match the whole
 * text and accept any Unicode decimal digit. The test also pins the path-length limits, which
 * count code points rather than bytes.
 */
#include "shared/const.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shared/util.hpp"

namespace zn {
namespace {

struct NumberCase {
  std::string text;
  bool numeric;
  bool positive;
};

// A minus-signed zero such as -0 or -0.0 is numeric but not positive, so the positive matcher
// rejects a leading minus rather than comparing values. Separators, blanks, hex and named values
// make a text non-numeric.
TEST(NumberPatterns, MatchTheWholeTextWithUnicodeDigits) {
  const NumberCase cases[] = {
      {"1.", true, true},
      {".5", true, true},
      {"+1e5", true, true},
      {"1.5E-3", true, true},
      {"12", true, true},
      {"１２", true, true},          // full-width digits
      {"１２.５", true, true},
      {"٣", true, true},             // Arabic-Indic three
      {"-3", true, false},
      {"-0", true, false},
      {"-0.0", true, false},
      {"+3", true, true},
      {"", false, false},
      {".", false, false},
      {"1,000", false, false},
      {"1 000", false, false},
      {"inf", false, false},
      {"nan", false, false},
      {"0x1A", false, false},
      {"e5", false, false},
      {"1e", false, false},
      {"1e+", false, false},
      {"--1", false, false},
      {" 1", false, false},          // callers trim first
      {"1_000", false, false},
      {"Ⅻ", false, false},           // a number, but not a decimal digit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_numeric(c.text), c.numeric) << c.text;
    EXPECT_EQ(matches_positive_numeric(c.text), c.positive) << c.text;
  }
}

TEST(Limits, PathLengthsCountCodePoints) {
  EXPECT_EQ(MAX_PATH, 260u);
  EXPECT_EQ(MAX_OUTPUT_PATH, 225u);
  std::string path;
  // Each あ is three UTF-8 bytes, so 260 of them make 780 bytes but exactly MAX_PATH code points.
  // One more ASCII letter must push the count past the limit.
  for (int i = 0; i < 260; ++i) path += "あ";
  EXPECT_EQ(code_point_count(path), MAX_PATH);
  EXPECT_GT(code_point_count(path + "a"), MAX_PATH);
  EXPECT_EQ(EXPECTED_IFC_VERSION[2], "IFC4X3_ADD2");
}

}  // namespace
}  // namespace zn
