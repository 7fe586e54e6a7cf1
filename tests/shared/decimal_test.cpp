#include "shared/decimal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zn {
namespace {

std::string sum(std::initializer_list<const char*> terms) {
  Decimal total = *Decimal::parse("0");
  for (const char* t : terms) total += *Decimal::parse(t);
  return total.to_string();
}

TEST(Decimal, SumsExactlyWithTheOperandsScale) {
  EXPECT_EQ(sum({"0.1", "0.2"}), "0.3");
  EXPECT_EQ(sum({"1", "2"}), "3");
  EXPECT_EQ(sum({"1.50", "2.5"}), "4.00");
  EXPECT_EQ(sum({"1e2", "1"}), "101");
  EXPECT_EQ(sum({"-0.5", "0.5"}), "0.0");
  // Zero plus a number takes the smaller exponent where the precision allows.
  EXPECT_EQ(sum({"1e2"}), "100");
  EXPECT_EQ(sum({"1e999999999"}), "1.000000000000000000000000000E+999999999");
  const std::pair<const char*, const char*> texts[] = {
      {"1e2", "1E+2"}, {"0.0000001", "1E-7"}, {"0.000001", "0.000001"}, {"-12.50", "-12.50"}, {"0e5", "0E+5"},
      {"１２", "12"}};
  for (auto [in, out] : texts) EXPECT_EQ(Decimal::parse(in)->to_string(), out) << in;
  EXPECT_EQ((*Decimal::parse("-0.0") + *Decimal::parse("-0")).to_string(), "-0.0");
}

TEST(Decimal, RoundsSumsToTwentyEightDigitsHalfEven) {
  EXPECT_EQ(sum({"1234567890123456789012345678", "0.5"}), "1234567890123456789012345678");
  EXPECT_EQ(sum({"1234567890123456789012345677", "0.5"}), "1234567890123456789012345678");
  EXPECT_EQ(sum({"9999999999999999999999999999", "1"}), "1.000000000000000000000000000E+28");
  // A far smaller operand only decides the rounding.
  EXPECT_EQ(sum({"1", "1e-50"}), "1.000000000000000000000000000");
  EXPECT_EQ(sum({"1", "-1e-50"}), "1.000000000000000000000000000");
  EXPECT_EQ(sum({"1", "-6e-29"}), "0.9999999999999999999999999999");
}

TEST(Decimal, ZeroPlusZeroIsZeroAtTheSmallerExponentWithinTheContext) {
  // Each row: the operands, the sum by the arithmetic's default context (28 digits, exponents
  // from -999999 to 999999, so no zero below 0E-1000026).
  struct Case {
    const char *a, *b, *expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"0", "0e-5", "0.00000"},
           {"0e3", "0", "0"},
           {"-0e-3", "-0", "-0.000"},
           {"-0e-3", "0", "0.000"},
           {"0", "0e-1000026", "0E-1000026"},
           // far beyond the context: brought to its smallest exponent at once, not by
           // scaling a zero by a power of ten of a billion digits
           {"0", "0e-999999999", "0E-1000026"},
           {"0e-999999999999", "-0e-999999999", "0E-1000026"},
           {"0e999999999", "0e999999999", "0E+999999"},
       }) {
    EXPECT_EQ((*Decimal::parse(c.a) + *Decimal::parse(c.b)).to_string(), c.expected) << c.a << " + " << c.b;
  }
  // A civil total starts from a plain zero: one such length leaves the next ones exact.
  EXPECT_EQ(sum({"0e-999999999", "1.5"}), "1.500000000000000000000000000");
  EXPECT_EQ((*Decimal::parse("0e-999999999") + *Decimal::parse("0")).quantize_half_up(2).to_string(), "0.00");
}

TEST(Decimal, ChecksALongTextWithoutBuildingTheNumber) {
  // Millions of digits: refused at once by their length; building the number from them takes
  // minutes. Up to the bound, checked in one pass.
  const std::string digits(4000000, '7');
  EXPECT_FALSE(Decimal::is_decimal_text(digits));
  EXPECT_FALSE(Decimal::is_decimal_text(" -" + digits + "." + digits + "e-" + digits + " "));
  const std::string most(Decimal::MAX_TEXT_BYTES / 3 - 1, '7');
  EXPECT_TRUE(Decimal::is_decimal_text(" -" + most + "." + most + "e-" + most + " "));
  EXPECT_FALSE(Decimal::is_decimal_text(digits + "x"));
  EXPECT_FALSE(Decimal::is_decimal_text(digits + "__1"));
  // The same grammar as parse, case by case.
  for (const char* text : {"", "inf", "nan", ".", "1..2", "1e", "0x1", "1 2", "1_0", "_1", "1_", "１２", " 1.5e-3 ",
                           "5.", ".5", "1e1_0", "1e_1", "+-1"})
    EXPECT_EQ(Decimal::is_decimal_text(text), Decimal::parse(text).has_value()) << text;
}

// A number text is bounded in length before its digits are read: a million digits are not a
// number (and cost nothing), while texts up to the bound parse exactly as before, whatever
// the blanks around them.
TEST(Decimal, ATextLongerThanTheBoundIsNoNumber) {
  ASSERT_EQ(Decimal::MAX_TEXT_BYTES, 4096u);
  const std::string blanks(10000, ' ');
  struct Case {
    std::string text;
    std::optional<std::string> parsed;  // to_string() of the number, or nothing
  };
  const std::vector<Case> cases = {
      {std::string(4096, '9'), std::string(4096, '9')},
      {std::string(4097, '9'), std::nullopt},
      {std::string(1000000, '1'), std::nullopt},
      {"1." + std::string(4093, '0') + "5", "1." + std::string(4093, '0') + "5"},
      {"1." + std::string(4094, '0') + "5", std::nullopt},
      {"-" + std::string(4093, '0') + "12", "-12"},
      {blanks + "2.5" + blanks, "2.5"},
      {blanks + std::string(4096, '3') + blanks, std::string(4096, '3')},
      // Full-width digits take three bytes each.
      {[] {
         std::string s;
         for (int i = 0; i < 1365; ++i) s += "１";
         return s;
       }(),
       std::string(1365, '1')},
      {[] {
         std::string s;
         for (int i = 0; i < 1366; ++i) s += "１";
         return s;
       }(),
       std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Decimal> d = Decimal::parse(c.text);
    EXPECT_EQ(d.has_value(), c.parsed.has_value()) << c.text.size();
    EXPECT_EQ(Decimal::is_decimal_text(c.text), c.parsed.has_value()) << c.text.size();
    if (d && c.parsed) {
      EXPECT_EQ(d->to_string(), *c.parsed) << c.text.size();
    }
  }
  // A sum with a number at the bound is still exact to 28 digits.
  EXPECT_EQ(sum({std::string(4096, '9').c_str(), "1"}), "1.000000000000000000000000000E+4096");
}

TEST(Decimal, RejectsWhatIsNotADecimalNumber) {
  for (const char* bad : {"", "inf", "nan", ".", "1..2", "1e", "0x1", "1 2"}) EXPECT_FALSE(Decimal::parse(bad)) << bad;
}

}  // namespace
}  // namespace zn
