/*
 * Turns a sheet's header row into unique column names, and decides whether a column's cells read
 * as numbers. column_names keeps the first use of each header text and gives later duplicates and
 * missing headers a numeric suffix. numeric_text_value, whole_number_of and exact_integer_digits
 * parse a text as an integer, a double or a string of digits, so whole numbers past 2^53 keep
 * their written digits. type_column converts a whole column only when every cell in it is missing
 * or numeric.
 */
#include "xlsx/sheet_table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "shared/util.hpp"

namespace zn::xlsx_detail {

// Names follow the header's order: headers "a", missing, "a" give "a", "Unnamed: 1", "a.1". `used`
// starts with every present header text, so a generated name never takes a text that a later
// column writes itself.
std::vector<std::string> column_names(const std::vector<Cell>& header) {
  std::vector<std::string> names(header.size());
  std::unordered_set<std::string> used;
  for (std::size_t i = 0; i < header.size(); ++i)
    if (!is_missing(header[i])) used.insert(cell_text(header[i]));
  std::unordered_set<std::string> seen;
  auto fresh = [&](const std::string& base) {
    std::string candidate = base;
    // Suffixes count up from 1 until a name is free; each name handed out joins `used`, so later
    // calls skip it.
    for (int k = 1; used.count(candidate); ++k) candidate = base + "." + std::to_string(k);
    used.insert(candidate);
    return candidate;
  };
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (is_missing(header[i])) {
      names[i] = fresh("Unnamed: " + std::to_string(i));
      seen.insert(names[i]);
      continue;
    }
    std::string name = cell_text(header[i]);
    if (seen.insert(name).second) {
      names[i] = std::move(name);
    } else {
      names[i] = fresh(name);
      seen.insert(names[i]);
    }
  }
  return names;
}

// Accepts only an optional sign, then digits with at most one point, then an optional exponent
// that has digits. Anything else, including surrounding spaces, gives a missing cell; "." or "e5"
// holds no digits and is refused.
Cell numeric_text_value(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  bool point = false, exponent = false;
  if (i < s.size() && s[i] == '.') {
    point = true;
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return {};
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    exponent = true;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return {};
  }
  if (i != s.size()) return {};
  // The leading '+' is dropped because from_chars does not accept it.
  std::string_view body = s[0] == '+' ? s.substr(1) : s;
  // Plain digits that fit int64 become an integer directly, so "007" gives 7.
  if (!point && !exponent) {
    std::int64_t v = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), v);
    if (r.ec == std::errc() && r.ptr == body.data() + body.size()) return Cell(v);
  }
  double d = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), d);
  // Beyond the range of a double ("1e400") the text is not taken for a number.
  if (r.ec != std::errc() || r.ptr != body.data() + body.size() || !std::isfinite(d)) return {};
  // A whole double such as "1.5e3" becomes the integer 1500.
  if (auto whole = whole_number_of(d, body)) {
    if (const auto* v = std::get_if<std::int64_t>(&*whole)) return Cell(*v);
    return {};  // beyond int64: a code whose digits must survive
  }
  return Cell(d);
}

// Past 2^53 a double no longer holds every integer, so the digits come from the text itself and
// become an int64 when they fit. Below 2^63 in magnitude a whole double converts directly;
// otherwise the result is nullopt.
std::optional<std::variant<std::int64_t, std::string>> whole_number_of(double d, std::string_view text) {
  if (d != std::trunc(d)) return std::nullopt;
  if (std::fabs(d) >= 0x1p53)
    if (auto digits = exact_integer_digits(text)) {
      std::int64_t v = 0;
      auto rv = std::from_chars(digits->data(), digits->data() + digits->size(), v);
      if (rv.ec == std::errc()) return v;
      return std::move(*digits);
    }
  constexpr double LIMIT = 0x1p63;
  if (d >= -LIMIT && d < LIMIT) return static_cast<std::int64_t>(d);
  return std::nullopt;
}

// Gives the integer a decimal text writes, or nullopt when it is not whole or needs more than 400
// digits. For "1.20e2" the digits are "120" with the point after 1; the exponent moves the point
// to 3, trimming leaves "12", and one zero is appended back to give "120".
std::optional<std::string> exact_integer_digits(std::string_view s) {
  constexpr std::size_t MAX_DIGITS = 400;
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string digits;  // integer and fraction digits, the point after `point_at` of them
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') digits += s[i++];
  std::int64_t point_at = static_cast<std::int64_t>(digits.size());
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') digits += s[i++];
  }
  if (digits.empty()) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    std::size_t from = i;
    std::int64_t exp = 0;
    // Clamped: an exponent this large only says "too many digits" or "not whole".
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') exp = std::min<std::int64_t>(exp * 10 + (s[i++] - '0'), 1 << 20);
    if (i == from) return std::nullopt;
    point_at += exp_negative ? -exp : exp;
  }
  if (i != s.size()) return std::nullopt;
  std::size_t lead = digits.find_first_not_of('0');
  // A text of zeros alone, such as "-0.0", gives "0" without a sign.
  if (lead == std::string::npos) return std::string("0");
  digits.erase(0, lead);
  point_at -= static_cast<std::int64_t>(lead);
  digits.erase(digits.find_last_not_of('0') + 1);
  // Every significant digit must stand left of the point.
  if (point_at < static_cast<std::int64_t>(digits.size()) || point_at > static_cast<std::int64_t>(MAX_DIGITS))
    return std::nullopt;
  digits.append(static_cast<std::size_t>(point_at) - digits.size(), '0');
  if (negative) digits.insert(digits.begin(), '-');
  return digits;
}

// A text that does not parse, or a boolean, leaves the column untouched. Integers stay integers
// only if no cell is real and none is missing; otherwise every integer becomes a double.
void type_column(std::vector<Cell>& column) {
  bool any = false, all_whole = true, any_missing = false;
  for (const Cell& c : column) {
    switch (kind_of(c)) {
      case CellKind::MISSING: any_missing = true; break;
      case CellKind::INTEGER: any = true; break;
      case CellKind::REAL: any = true; all_whole = false; break;
      case CellKind::TEXT: {
        Cell v = numeric_text_value(std::get<std::string>(c));
        if (is_missing(v)) return;  // a text that is not a number: the column stays as it came
        any = true;
        if (kind_of(v) == CellKind::REAL) all_whole = false;
        break;
      }
      case CellKind::BOOLEAN: return;
    }
  }
  if (!any) return;
  bool whole = all_whole && !any_missing;
  for (Cell& c : column) {
    // The first pass already parsed every text, so none of them turns missing here.
    if (auto* s = std::get_if<std::string>(&c)) c = numeric_text_value(*s);
    if (whole) continue;
    if (auto* i = std::get_if<std::int64_t>(&c)) c = static_cast<double>(*i);
  }
}

}  // namespace zn::xlsx_detail
