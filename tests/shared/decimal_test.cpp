#include "shared/decimal.hpp"

#include <gtest/gtest.h>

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

TEST(Decimal, RejectsWhatIsNotADecimalNumber) {
  for (const char* bad : {"", "inf", "nan", ".", "1..2", "1e", "0x1", "1 2"}) EXPECT_FALSE(Decimal::parse(bad)) << bad;
}

}  // namespace
}  // namespace zn
