// An exact decimal number with the semantics of the General Decimal Arithmetic for what the
// program needs: parsing, addition in a 28-digit context, quantizing half up, plain text.
#pragma once

#include <boost/multiprecision/cpp_int.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zn {

class Decimal {
 public:
  static constexpr int PRECISION = 28;
  // The exponent range of the default context of the arithmetic: a zero sum's exponent is
  // brought into [ETINY, EMAX], where ETINY = EMIN - (PRECISION - 1) is the exponent of the
  // smallest subnormal number.
  static constexpr std::int64_t EMAX = 999999;
  static constexpr std::int64_t EMIN = -999999;
  static constexpr std::int64_t ETINY = EMIN - (PRECISION - 1);

  // The longest text parse reads as a number, once trimmed. The sums keep 28 digits; a longer
  // text can only be a fault or an attack, and turning a million digits into one big integer
  // takes seconds. A longer text is not a number (the checks report it as they report any
  // other text that is none), and parse costs at most a fixed time per text.
  static constexpr std::size_t MAX_TEXT_BYTES = 4096;

  Decimal() = default;

  // Reads: optional whitespace at both ends, optional sign, digits (any Unicode decimal
  // digit, single "_" between two digits) with at most one ".", at least one digit, then an
  // optional exponent. Nothing else: no inf or nan. Returns nothing on a bad text, and on a
  // text of more than MAX_TEXT_BYTES bytes after trimming.
  static std::optional<Decimal> parse(std::string_view text);
  // Whether parse would read `text`, found in one pass without building the number.
  static bool is_decimal_text(std::string_view text);

  // Sum rounded to 28 significant digits, ties to even (the default context).
  friend Decimal operator+(const Decimal& a, const Decimal& b);
  Decimal& operator+=(const Decimal& b) { return *this = *this + b; }

  // Brings the number to `places` decimal places, ties away from zero. Throws
  // std::invalid_argument when the result would need more than 28 significant digits.
  Decimal quantize_half_up(int places) const;

  // The standard decimal text, ASCII digits: plain while the exponent is not positive and
  // the number not tiny ("-0.0", "1500.0", "12"), else exponent form ("1E+2", "1E-7").
  // A quantized number (exponent -places) is always plain.
  std::string to_string() const;

  bool negative() const { return negative_; }
  std::int64_t exponent() const { return exponent_; }

 private:
  boost::multiprecision::cpp_int coefficient_ = 0;  // never negative
  std::int64_t exponent_ = 0;
  bool negative_ = false;
};

}  // namespace zn
