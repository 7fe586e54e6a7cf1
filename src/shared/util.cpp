/*
 * Gathers the text helpers the checks share. decode_utf8 and append_utf8 underlie trimming,
 * code-point counting and full-width folding. Alongside them are the splitting of the model-path
 * input, ASCII case tests, float recognition and half-up rounding through Decimal, and the text
 * forms of floats and cells. decode_utf8 never fails: a bad byte becomes U+FFFD and advances i by
 * one, so every loop built on it moves forward.
 */
#include "shared/util.hpp"

#include <cxxabi.h>
#include <unicode/uchar.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "shared/decimal.hpp"

namespace zn {

// ---- UTF-8 ------------------------------------------------------------------------------

char32_t decode_utf8(std::string_view t, std::size_t& i) {
  // The caller must keep i below t.size(); nothing here checks it.
  const auto b0 = static_cast<unsigned char>(t[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The lead byte sets the length; continuation bytes and 0xC0, 0xC1 (which could only begin
  // overlong two-byte forms) get 0.
  int len = b0 >= 0xF0 && b0 < 0xF5 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  // Without this, 0xF5 and above would fall into the three-byte case of the line above.
  if (b0 >= 0xF5) len = 0;
  // A sequence cut off by the end of the text also consumes one byte only, so its remaining bytes
  // are decoded again on their own.
  if (len == 0 || i + len > t.size()) {
    ++i;
    return 0xFFFD;
  }
  // 0x7F >> len keeps the lead byte's payload bits: for a three-byte lead that is 0x0F, its low
  // four bits.
  char32_t c = b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(t[i + k]);
    // Only the lead byte is consumed, so the byte that broke the sequence is read fresh as the
    // next code point.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms and surrogates are not characters.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t code_point_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    // Each invalid byte decodes as one U+FFFD, so it counts as one code point.
    decode_utf8(text, i);
    ++n;
  }
  return n;
}

int decimal_digit_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  // ASCII other than 0..9 is never a digit; ICU is asked only about code points above 0x7F.
  if (c < 0x80) return -1;
  if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

// ---- texts ------------------------------------------------------------------------------

std::vector<std::string> extract_files(const std::string& input) {
  // A blank input comes back as itself, one piece, so "" gives [""] rather than no pieces.
  if (is_empty_or_whitespace(input)) return {input};
  // Positions are counted in characters, but "." and ";" are ASCII and never occur inside a
  // multi-byte UTF-8 sequence, so byte positions give the same pieces.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < input.size()) {
    // A piece runs to the first ";" after its first ".", so "a;b.ifc;c.ifc" gives "a;b.ifc" and
    // "c.ifc". Pieces are not trimmed: "x.ifc; y.ifc" gives " y.ifc".
    std::size_t dot = input.find('.', start);
    if (dot == std::string::npos) {
      // A last piece without a "." after other paths is still something the user selected:
      // keeping it lets the extension check refuse the selection instead of the run converting
      // the others alone. Blank rests (a trailing "; ") name nothing and stay dropped; a text
      // without any "." gives no path, which the checks refuse as they always have.
      const std::string rest = input.substr(start);
      if (!out.empty() && !is_empty_or_whitespace(rest)) out.push_back(rest);
      break;
    }
    std::size_t semi = input.find(';', dot);
    if (semi == std::string::npos) {
      // With no ";" after the dot, the untrimmed rest is the last piece.
      out.push_back(input.substr(start));
      break;
    }
    out.push_back(input.substr(start, semi - start));
    start = semi + 1;
  }
  return out;
}

bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size()) {
    std::size_t j = b;
    // Decoding into j lets b move only past a whitespace code point.
    if (!is_whitespace(decode_utf8(text, j))) break;
    b = j;
  }
  std::size_t e = text.size();
  while (e > b) {
    // Step back to the start of the last code point.
    std::size_t s = e - 1;
    while (s > b && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80 && e - s < 4) --s;
    std::size_t j = s;
    char32_t c = decode_utf8(text, j);
    // When the bytes from s do not decode to exactly one code point ending at e, the tail counts
    // as non-whitespace and trimming stops.
    if (j != e || !is_whitespace(c)) break;
    e = s;
  }
  return text.substr(b, e - b);
}

bool is_empty_or_whitespace(std::string_view text) { return trim(text).empty(); }

bool is_empty_value(const Cell& value) {
  if (is_missing(value)) return true;
  // A NaN counts as empty; infinities and other numbers do not.
  if (const double* d = std::get_if<double>(&value)) return std::isnan(*d);
  if (const std::string* s = std::get_if<std::string>(&value)) return is_empty_or_whitespace(*s);
  // Integers and truth values, 0 and false included, are never empty.
  return false;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Only `a` is folded, so ("NaN", "nan") is true but ("nan", "NaN") is false.
bool iequals_ascii(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != lower[i]) return false;
  }
  return true;
}

bool is_float(std::string_view text) {
  std::string_view t = trim(text);
  std::string_view body = t;
  // The sign is dropped only for the word test below; Decimal sees the trimmed text with its sign.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  if (iequals_ascii(body, "inf") || iequals_ascii(body, "infinity") || iequals_ascii(body, "nan")) return true;
  return Decimal::is_decimal_text(t);
}

std::string round_half_up(std::string_view value, std::string_view step) {
  // Text without "." comes back as given, untrimmed and unchecked, so "abc" does not throw.
  if (value.find('.') == std::string_view::npos) return std::string(value);
  auto number = Decimal::parse(value);
  auto s = Decimal::parse(step);
  if (!number || !s) throw std::invalid_argument("not a decimal number: " + std::string(value));
  // A step whose exponent is -n gives n places; a step without a negative exponent rounds to whole
  // numbers.
  std::int64_t places = s->exponent() < 0 ? -s->exponent() : 0;
  return number->quantize_half_up(static_cast<int>(places)).to_string();
}

// ---- width folding ----------------------------------------------------------------------

namespace {

// Full-width forms of U+FF61..U+FF9F (half-width punctuation and katakana).
constexpr std::array<char16_t, 63> HALF_KANA_TO_FULL = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

// The letter with the voiced sound mark, or 0 when it takes none.
char32_t voiced(char32_t c) {
  // In 0x30AB..0x30C2 every even offset is a plain letter followed by its voiced form; past that
  // range the pattern shifts by one, so 0x30C4, 0x30C6 and 0x30C8 are listed singly.
  if ((c >= 0x30AB && c <= 0x30C2 && (c - 0x30AB) % 2 == 0) || c == 0x30C4 || c == 0x30C6 || c == 0x30C8)
    return c + 1;
  // 0x30CF..0x30DB come in threes (plain, voiced, semi-voiced), hence +1 here and +2 in
  // semi_voiced.
  if (c >= 0x30CF && c <= 0x30DB && (c - 0x30CF) % 3 == 0) return c + 1;
  if (c == 0x30A6) return 0x30F4;  // ヴ
  if (c == 0x30EF) return 0x30F7;  // ヷ
  if (c == 0x30F2) return 0x30FA;  // ヺ
  return 0;
}

char32_t semi_voiced(char32_t c) {
  if (c >= 0x30CF && c <= 0x30DB && (c - 0x30CF) % 3 == 0) return c + 2;
  return 0;
}

}  // namespace

std::string normalize_to_full(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = decode_utf8(text, i);
    // Space goes to U+3000; 0x21..0x7E move by a fixed offset to U+FF01..U+FF5E, so "A" (0x41)
    // becomes U+FF21.
    if (c == 0x20) {
      c = 0x3000;
    } else if (c >= 0x21 && c <= 0x7E) {
      c = c - 0x21 + 0xFF01;
    } else if (c >= 0xFF61 && c <= 0xFF9F) {
      // c - 0xFF61 is 0..62, within the table's 63 entries.
      c = HALF_KANA_TO_FULL[c - 0xFF61];
      // The next code point is only peeked through j. A mark is consumed only when it combines
      // with c; otherwise it is folded on its own in the next pass.
      if (i < text.size()) {
        std::size_t j = i;
        char32_t mark = decode_utf8(text, j);
        char32_t combined = mark == 0xFF9E ? voiced(c) : mark == 0xFF9F ? semi_voiced(c) : 0;
        if (combined != 0) {
          c = combined;
          i = j;
        }
      }
    }
    append_utf8(out, c);
  }
  return out;
}

// ---- number texts -----------------------------------------------------------------------

std::string format_float(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits and decimal exponent, then laid out by magnitude.
  char buf[64];
  // to_chars in scientific form without a precision gives the shortest round-trip digits: 12.5
  // becomes "1.25e+01".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t epos = sci.find('e');
  std::string_view mant = sci.substr(0, epos);
  int exp = std::stoi(std::string(sci.substr(epos + 1)));
  bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant.remove_prefix(1);
  std::string digits;
  for (char ch : mant)
    if (ch != '.') digits.push_back(ch);
  std::string out = neg ? "-" : "";
  // Zero keeps the positional form: "0e+00" becomes "0.0", and -0.0 becomes "-0.0". 1e16 has
  // digits "1" and exp 16, written "1e+16".
  if (value != 0 && (exp >= 16 || exp < -4)) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    char e[16];
    // At least two exponent digits (1.5e-5 gives "1.5e-05"), more when needed (e+100).
    std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += e;
    return out;
  }
  // For 0.00012: digits "12", exp -4, so "0." then three zeros then "12".
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  } else if (static_cast<std::size_t>(exp) + 1 >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(exp) + 1 - digits.size(), '0');
    out += ".0";
  } else {
    // The point falls inside the digits: 12.5 has digits "125" and exp 1, giving "12.5".
    out += digits.substr(0, static_cast<std::size_t>(exp) + 1);
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exp) + 1);
  }
  return out;
}

std::string cell_text(const Cell& value) {
  switch (kind_of(value)) {
    // A missing cell and a NaN float give the same text.
    case CellKind::MISSING: return "nan";
    case CellKind::INTEGER: return std::to_string(std::get<std::int64_t>(value));
    case CellKind::REAL: return format_float(std::get<double>(value));
    case CellKind::TEXT: return std::get<std::string>(value);
    case CellKind::BOOLEAN: return std::get<bool>(value) ? "True" : "False";
  }
  return {};
}

std::string type_name(const std::type_info& type) {
  int status = 0;
  // The demangled name is malloc-allocated, hence std::free; on a nonzero status the mangled name
  // is returned as is.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : type.name();
}

}  // namespace zn
