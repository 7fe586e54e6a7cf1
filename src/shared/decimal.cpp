#include "shared/decimal.hpp"

#include <algorithm>
#include <stdexcept>

#include "shared/util.hpp"

namespace zn {

namespace mp = boost::multiprecision;

namespace {

mp::cpp_int pow10(std::int64_t n) {
  mp::cpp_int r = 1;
  mp::cpp_int base = 10;
  while (n > 0) {
    if (n & 1) r *= base;
    base *= base;
    n >>= 1;
  }
  return r;
}

std::int64_t digit_count(const mp::cpp_int& c) {
  if (c == 0) return 1;
  return static_cast<std::int64_t>(c.str().size());
}

// Reads a run of digits with single "_" between digits, starting at i, appending their ASCII
// values to `out` when given. Returns the digit count (0 when there is none); `ok` turns false
// on a misplaced "_".
std::int64_t read_digits(std::string_view t, std::size_t& i, std::string* out, bool& ok) {
  std::int64_t n = 0;
  bool last_was_digit = false;
  while (i < t.size()) {
    std::size_t j = i;
    char32_t c = decode_utf8(t, j);
    int d = decimal_digit_value(c);
    if (d >= 0) {
      if (out) out->push_back(static_cast<char>('0' + d));
      ++n;
      last_was_digit = true;
      i = j;
    } else if (c == U'_') {
      std::size_t k = j;
      if (!last_was_digit || k >= t.size() || decimal_digit_value(decode_utf8(t, k)) < 0) {
        ok = false;
        return n;
      }
      last_was_digit = false;
      i = j;
    } else {
      break;
    }
  }
  return n;
}

// The parts of a decimal text as read by the grammar of Decimal::parse.
struct Parts {
  bool negative = false;
  std::int64_t frac_digits = 0;
  std::int64_t exponent = 0;  // as written, clamped to twelve digits
};

// Reads `text` by the grammar in one pass, left to right; the coefficient's and the
// exponent's digits are collected only when `digits` is given, so that checking a text costs
// no more than looking at each of its characters once.
std::optional<Parts> read_parts(std::string_view text, std::string* digits) {
  std::string_view t = trim(text);
  if (t.size() > Decimal::MAX_TEXT_BYTES) return std::nullopt;
  std::size_t i = 0;
  Parts p;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) p.negative = t[i++] == '-';
  bool ok = true;
  std::int64_t int_digits = read_digits(t, i, digits, ok);
  if (ok && i < t.size() && t[i] == '.') {
    ++i;
    p.frac_digits = read_digits(t, i, digits, ok);
  }
  if (!ok || int_digits + p.frac_digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    std::string ed;
    if (read_digits(t, i, digits ? &ed : nullptr, ok) == 0 || !ok) return std::nullopt;
    if (digits) {
      // Exponents beyond this bound cannot give a result of 28 digits at any scale we use;
      // clamping keeps the arithmetic bounded.
      std::size_t first = ed.find_first_not_of('0');
      ed = first == std::string::npos ? "0" : ed.substr(first);
      if (ed.size() > 12) ed = "999999999999";
      p.exponent = std::stoll(ed);
      if (eneg) p.exponent = -p.exponent;
    }
  }
  if (i != t.size()) return std::nullopt;
  return p;
}

}  // namespace

std::optional<Decimal> Decimal::parse(std::string_view text) {
  std::string digits;
  const std::optional<Parts> p = read_parts(text, &digits);
  if (!p) return std::nullopt;
  Decimal d;
  d.negative_ = p->negative;
  // A leading zero would make the big-integer reader take the digits as octal.
  std::size_t nz = digits.find_first_not_of('0');
  d.coefficient_ = nz == std::string::npos ? mp::cpp_int(0) : mp::cpp_int(digits.substr(nz));
  d.exponent_ = p->exponent - p->frac_digits;
  return d;
}

bool Decimal::is_decimal_text(std::string_view text) { return read_parts(text, nullptr).has_value(); }

namespace {

// Rounds a non-negative coefficient to the context precision, ties to even.
void round_to_precision(mp::cpp_int& c, std::int64_t& e) {
  std::int64_t excess = digit_count(c) - Decimal::PRECISION;
  if (excess <= 0) return;
  mp::cpp_int div = pow10(excess);
  mp::cpp_int q = c / div;
  mp::cpp_int twice = (c % div) * 2;
  if (twice > div || (twice == div && (q & 1) != 0)) ++q;
  e += excess;
  if (digit_count(q) > Decimal::PRECISION) {
    q /= 10;
    e += 1;
  }
  c = q;
}

}  // namespace

Decimal operator+(const Decimal& a, const Decimal& b) {
  Decimal r;
  const bool za = a.coefficient_ == 0, zb = b.coefficient_ == 0;
  std::int64_t ea = a.exponent_, eb = b.exponent_;
  mp::cpp_int ca = a.coefficient_, cb = b.coefficient_;
  if (za && zb) {
    // Zero plus zero: zero at the smaller exponent, negative only when both are. Aligning
    // the coefficients would scale a zero by a power of ten as large as the exponents lie
    // apart, which a single "0e-999999999" makes endless.
    r.exponent_ = std::clamp(std::min(ea, eb), Decimal::ETINY, Decimal::EMAX);
    r.negative_ = a.negative_ && b.negative_;
    return r;
  }
  if (!za && !zb) {
    // An operand that lies wholly more than 30 places below the other one's leading digit
    // can only decide the direction of rounding: replace it by a one at that depth, which
    // rounds the same way and keeps the aligned coefficients small.
    std::int64_t ta = ea + digit_count(ca) - 1, tb = eb + digit_count(cb) - 1;
    std::int64_t floor = std::max(ta, tb) - Decimal::PRECISION - 3;
    if (ta < floor) { ca = 1; ea = floor; }
    if (tb < floor) { cb = 1; eb = floor; }
  } else if (za != zb) {
    // Zero plus x: x, its coefficient padded towards the zero's exponent as far as the
    // precision allows.
    const Decimal& x = za ? b : a;
    std::int64_t zero_exp = za ? a.exponent_ : b.exponent_;
    r = x;
    if (zero_exp < x.exponent_) {
      std::int64_t pad = std::min(x.exponent_ - zero_exp, Decimal::PRECISION - digit_count(x.coefficient_));
      if (pad > 0) {
        r.coefficient_ *= pow10(pad);
        r.exponent_ -= pad;
      }
    }
    round_to_precision(r.coefficient_, r.exponent_);
    return r;
  }
  std::int64_t e = std::min(ea, eb);
  mp::cpp_int sa = ca * pow10(ea - e);
  mp::cpp_int sb = cb * pow10(eb - e);
  if (a.negative_) sa = -sa;
  if (b.negative_) sb = -sb;
  mp::cpp_int s = sa + sb;
  r.exponent_ = e;
  if (s == 0) {
    // A zero sum is negative only when both operands are negative.
    r.negative_ = a.negative_ && b.negative_;
    r.coefficient_ = 0;
    return r;
  }
  r.negative_ = s < 0;
  r.coefficient_ = r.negative_ ? mp::cpp_int(-s) : s;
  round_to_precision(r.coefficient_, r.exponent_);
  return r;
}

Decimal Decimal::quantize_half_up(int places) const {
  Decimal r;
  r.negative_ = negative_;
  r.exponent_ = -places;
  std::int64_t target = -places;
  if (exponent_ >= target) {
    std::int64_t shift = exponent_ - target;
    if (coefficient_ != 0 && digit_count(coefficient_) + shift > PRECISION)
      throw std::invalid_argument("decimal result exceeds 28 digits");
    r.coefficient_ = coefficient_ == 0 ? mp::cpp_int(0) : coefficient_ * pow10(shift);
  } else {
    std::int64_t shift = target - exponent_;
    if (shift > digit_count(coefficient_)) {
      r.coefficient_ = 0;
    } else {
      mp::cpp_int div = pow10(shift);
      mp::cpp_int q = coefficient_ / div;
      mp::cpp_int rem = coefficient_ % div;
      if (rem * 2 >= div) ++q;
      r.coefficient_ = q;
    }
  }
  if (digit_count(r.coefficient_) > PRECISION) throw std::invalid_argument("decimal result exceeds 28 digits");
  return r;
}

std::string Decimal::to_string() const {
  const std::string digits = coefficient_.str();
  const auto len = static_cast<std::int64_t>(digits.size());
  const std::int64_t adjusted = exponent_ + len - 1;
  std::string out = negative_ ? "-" : "";
  if (exponent_ <= 0 && adjusted >= -6) {
    if (exponent_ == 0) return out + digits;
    const std::int64_t point = len + exponent_;  // digits before the decimal point
    if (point > 0) return out + digits.substr(0, point) + "." + digits.substr(point);
    return out + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  }
  out += digits[0];
  if (len > 1) out += "." + digits.substr(1);
  out += adjusted >= 0 ? "E+" : "E";
  out += std::to_string(adjusted);
  return out;
}

}  // namespace zn
