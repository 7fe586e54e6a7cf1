/*
 * Checks the shared helpers. These are the error register's counting and ordering, splitting a
 * multi-path text, and the whitespace set used for trimming. They also include the empty-value and
 * float-text tests, exact half-up rounding of decimal texts, half-width to full-width folding,
 * float formatting and UTF-8 decoding. Long digit strings are checked against the Decimal text
 * bound rather than converted.
 */
#include "shared/util.hpp"

#include <gtest/gtest.h>

#include "shared/decimal.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "shared/error_register.hpp"

namespace zn {
namespace {

using Strings = std::vector<std::string>;

TEST(ErrorRegister, SumsCountsAndKeepsLocationsInOrder) {
  DICT_ERROR reg;
  add_to_error_dict(reg, "ED3100-1", "a.ifc", 1, "loc1");
  add_to_error_dict(reg, "ED3100-1", "a.ifc", 3);
  add_to_error_dict(reg, "ED3100-1", "a.ifc", 1, "loc1");
  const ErrorEntry& e = reg.at("a.ifc").at("ED3100-1");
  // Counts add up whether or not a location is given: 1 + 3 + 1 = 5. Only calls with a location
  // append one, and duplicates are kept.
  EXPECT_EQ(e.count, 5);
  EXPECT_EQ(e.occurrence_location, (Strings{"loc1", "loc1"}));
  // An empty file name is a key like any other, and an omitted location adds nothing.
  add_to_error_dict(reg, "ED1000-1", "");
  EXPECT_TRUE(reg.at("").at("ED1000-1").occurrence_location.empty());
}

TEST(ErrorRegister, KeepsFilesAndCodesInFirstInsertionOrder) {
  DICT_ERROR reg;
  EXPECT_TRUE(reg.empty());
  add_to_error_dict(reg, "ED3002-1", "a.ifc");
  add_to_error_dict(reg, "ED3001-1", "b.ifc");
  add_to_error_dict(reg, "ED3001-1", "a.ifc");
  add_to_error_dict(reg, "ED3002-1", "a.ifc");
  Strings files, codes;
  for (const auto& [f, _] : reg) files.push_back(f);
  for (const auto& [c, _] : reg.at("a.ifc")) codes.push_back(c);
  EXPECT_EQ(files, (Strings{"a.ifc", "b.ifc"}));
  // Files and codes keep first-insertion order, not sorted order, so ED3002-1 stays ahead of
  // ED3001-1 for a.ifc.
  EXPECT_EQ(codes, (Strings{"ED3002-1", "ED3001-1"}));
}

TEST(ExtractFiles, SplitsOnlyAfterADotAndKeepsANonBlankLastPiece) {
  const std::pair<std::string, Strings> cases[] = {
      {"C:/m/a.ifc;C:/m/b.ifc", {"C:/m/a.ifc", "C:/m/b.ifc"}},
      {"C:/m/a.ifc;", {"C:/m/a.ifc"}},
      {"C:/m/a.ifc; C:/m/b.ifc", {"C:/m/a.ifc", " C:/m/b.ifc"}},
      {"a;b.ifc", {"a;b.ifc"}},
      // A non-blank last piece without a "." after other paths stays a path (so the extension
      // check sees it); blank pieces are dropped.
      {"a.ifc;b", {"a.ifc", "b"}},
      {"a.ifc;b;c", {"a.ifc", "b;c"}},
      {"a.ifc; ", {"a.ifc"}},
      {"a.ifc;\u3000", {"a.ifc"}},
      {"abc", {}},
      {"   ", {"   "}},
      {"", {""}},
      {"\u3000", {"\u3000"}},
      {"モデル.ifc;図面.ifc", {"モデル.ifc", "図面.ifc"}},
      {"a.ifc;;b.ifc", {"a.ifc", ";b.ifc"}},
  };
  // Edge cases to keep: abc yields no path, yet empty and blank texts come back as one piece. A
  // doubled semicolon leaves the second semicolon at the start of the next path.
  for (const auto& [in, out] : cases) EXPECT_EQ(extract_files(in), out) << in;
}

TEST(Whitespace, TrimsExactlyTheProgramsSet) {
  // The set covers the ASCII controls, including 0x1C to 0x1F, and Unicode spaces such as NEL,
  // no-break space, the line and paragraph separators and the ideographic space.
  EXPECT_EQ(trim("\t\n\v\f\r\x1c\x1d\x1e\x1f a \u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000"), "a");
  // Zero-width space and BOM are not whitespace here.
  EXPECT_EQ(trim("\u200b a"), "\u200b a");
  EXPECT_EQ(trim("\ufeff"), "\ufeff");
  EXPECT_EQ(trim("a b"), "a b");
  EXPECT_TRUE(is_empty_or_whitespace("\u3000\u3000"));
  EXPECT_FALSE(is_empty_or_whitespace("\u3000x"));
}

TEST(IsEmptyValue, BlankMissingAndNanOnly) {
  EXPECT_TRUE(is_empty_value(Cell{}));
  EXPECT_TRUE(is_empty_value(Cell{std::numeric_limits<double>::quiet_NaN()}));
  EXPECT_TRUE(is_empty_value(Cell{std::string("\u3000\u3000")}));
  EXPECT_TRUE(is_empty_value(Cell{std::string("")}));
  EXPECT_FALSE(is_empty_value(Cell{std::int64_t{0}}));
  EXPECT_FALSE(is_empty_value(Cell{0.0}));
  EXPECT_FALSE(is_empty_value(Cell{false}));
  EXPECT_FALSE(is_empty_value(Cell{std::string("0")}));
  EXPECT_FALSE(is_empty_value(Cell{std::string("nan")}));
}

// Underscores are accepted only singly between digits, so 1__0, _1, 1_ and those next to the point
// fail. Surrounding whitespace, including the ideographic space, is ignored.
TEST(IsFloat, AcceptsTheFloatGrammar) {
  for (const char* yes : {"nan", "NaN", "-Infinity", "+inf", "iNF", " 1 ", "1_0", "1_000.000_1", "5.", ".5", "1e5",
                          "1E-5", "-0", "１２", "\u3000１２.５\t", "1e1_0"})
    EXPECT_TRUE(is_float(yes)) << yes;
  for (const char* no : {"", " ", "abc", "0x10", "1__0", "_1", "1_", "1_.5", "1._5", ".", "e5", "1e", "infinit",
                         "nan1", "1 0", "1,0", "++1", "Ⅻ"})
    EXPECT_FALSE(is_float(no)) << no;
  // A long digit string is checked, not converted: up to the number bound in one pass, and
  // millions of digits refused at once as no number.
  const std::string digits(4000000, '9');
  EXPECT_FALSE(is_float(digits + ".5"));
  EXPECT_FALSE(is_float(digits + ".5.5"));
  const std::string most(Decimal::MAX_TEXT_BYTES - 2, '9');
  // MAX_TEXT_BYTES - 2 nines plus .5 makes a text of exactly MAX_TEXT_BYTES bytes, right at the
  // bound.
  EXPECT_TRUE(is_float(most + ".5"));
  EXPECT_FALSE(is_float(most + ".5.5"));
}

TEST(RoundHalfUp, RoundsDecimalTextsExactly) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.25", "1.3"},   {"2.45", "2.5"},       {"0.05", "0.1"},   {"-0.05", "-0.1"}, {"-0.04", "-0.0"},
      {"12.0", "12.0"},  {"1.", "1.0"},         {".5", "0.5"},     {"1.5e3", "1500.0"}, {" 1.25 ", "1.3"},
      {"１.２５", "1.3"}, {"7.0", "7.0"},        {"-0.0", "-0.0"},  {"0.949999999999999999999", "0.9"},
      {"1_000.05", "1000.1"}, {"1.5e-999999999999", "0.0"}, {"9.95", "10.0"}, {"-9.95", "-10.0"},
      {"123456789012345678901234567.0", "123456789012345678901234567.0"},
  };
  // By default one decimal place is kept and halves round away from zero. So 9.95 becomes 10.0 and
  // -0.05 becomes -0.1, while -0.04 keeps its sign as -0.0.
  for (auto [in, out] : cases) EXPECT_EQ(round_half_up(in), out) << in;
  // Texts without a decimal point come back as they are.
  for (const char* same : {"7", "12", "1e5", "abc", "", "-0"}) EXPECT_EQ(round_half_up(same), same);
  // The second argument sets the step: with 0.01, 1.005 rounds up to 1.01, as the text is rounded
  // in decimal.
  EXPECT_EQ(round_half_up("1.005", "0.01"), "1.01");
}

TEST(RoundHalfUp, FailsWithAValueErrorOnBadInput) {
  // The 28-digit integer part fails while the 27-digit one above passes. Likewise 1.5e999999999999
  // fails, although 1.5e-999999999999 rounds to 0.0.
  for (const char* bad : {"abc.d", ".", "1.2.3", "nan.0", "1.5e", "1.0 x", "1234567890123456789012345678.0",
                          "1.5e999999999999"})
    EXPECT_THROW(round_half_up(bad), std::invalid_argument) << bad;
}

TEST(NormalizeToFull, FoldsHalfWidthFormsToFullWidth) {
  EXPECT_EQ(normalize_to_full("ｶﾞｷﾞﾊﾟﾋﾟｳﾞﾜﾞ"), "ガギパピヴヷ");
  EXPECT_EQ(normalize_to_full("ｱｲｳｴｵｧｯｰ｡｢｣､･"), "アイウエオァッー。「」、・");
  // When no precomposed full-width kana exists, the voiced mark becomes its standalone full-width
  // form after the letter.
  EXPECT_EQ(normalize_to_full("ｱﾞ"), "ア゛");  // no combined letter: the mark stands alone
  EXPECT_EQ(normalize_to_full("ﾟ"), "゜");
  EXPECT_EQ(normalize_to_full("Ab9 !~"), "Ａｂ９\u3000！～");
  EXPECT_EQ(normalize_to_full("掘削ガ１"), "掘削ガ１");
  EXPECT_EQ(normalize_to_full("ﾊﾞｹﾂ"), normalize_to_full("バケツ"));
}

TEST(FormatFloat, WritesTheShortestRoundTripText) {
  const std::pair<double, const char*> cases[] = {
      {12.0, "12.0"},    {12.5, "12.5"},       {1e16, "1e+16"},     {1e-5, "1e-05"},    {0.0001, "0.0001"},
      {1e15, "1000000000000000.0"}, {1.5e16, "1.5e+16"}, {-0.0, "-0.0"}, {0.0, "0.0"}, {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"}, {123456789012345678.0, "1.2345678901234568e+17"}, {1e100, "1e+100"},
      {-2.5e-7, "-2.5e-07"}, {5e-324, "5e-324"},
  };
  // Output uses the shortest digits that round-trip and adds .0 to integral values. It switches to
  // exponent form at 1e16 and below 1e-4, with at least two exponent digits, as in 1e-05.
  for (auto [v, t] : cases) EXPECT_EQ(format_float(v), t);
  EXPECT_EQ(format_float(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(format_float(std::nan("")), "nan");
  // A missing cell is written as nan, the same text format_float gives for NaN.
  EXPECT_EQ(cell_text(Cell{}), "nan");
  EXPECT_EQ(cell_text(Cell{std::int64_t{-12}}), "-12");
  EXPECT_EQ(cell_text(Cell{true}), "True");
}

TEST(Utf8, DecodesInvalidBytesAsReplacement) {
  std::string bad = "a\xff\xe3\x81";
  std::size_t i = 0;
  std::u32string out;
  while (i < bad.size()) out.push_back(decode_utf8(bad, i));
  // The decoder advances i itself, and the loop relies on that. 0xff gives one replacement, and
  // each byte of the cut-short sequence e3 81 gives its own.
  EXPECT_EQ(out, (std::u32string{U'a', 0xFFFD, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(code_point_count("あいう"), 3u);
}

}  // namespace
}  // namespace zn
