// Small tests and conversions the checks share.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "shared/ordered_map.hpp"
#include "shared/table.hpp"

namespace zn {

// ---- texts ------------------------------------------------------------------------------

// Splits the model-path input (one path, or several joined by ";").
std::vector<std::string> extract_files(const std::string& input);

// The whitespace set of the program (Unicode White_Space less a few, plus the separators
// U+001C..U+001F), on code points.
bool is_whitespace(char32_t c);
// The text with whitespace removed at both ends (UTF-8 in, UTF-8 out).
std::string_view trim(std::string_view text);
bool is_empty_or_whitespace(std::string_view text);

// ASCII letters to lower case, every other byte unchanged.
std::string ascii_lower(std::string_view text);
// True when `a`, ASCII letters lowered, equals `lower`.
bool iequals_ascii(std::string_view a, std::string_view lower);

// True for a missing cell, a floating-point NaN, or blank text.
bool is_empty_value(const Cell& value);

// True when the whole text reads as a floating-point number (see util.cpp for the grammar).
bool is_float(std::string_view text);

// Rounds a decimal text half up (ties away from zero) to the decimal places of `step`.
// Texts without "." come back unchanged. Throws std::invalid_argument on a bad number or a
// result of more than 28 significant digits.
std::string round_half_up(std::string_view value, std::string_view step = "0.1");

// Half-width katakana (voiced and semi-voiced marks combined), ASCII digits, letters and
// signs to their full-width forms; everything else unchanged.
std::string normalize_to_full(std::string_view text);

// The text form of a floating-point number: the shortest text that reads back to the same
// value, always with a decimal point; exponent form at magnitudes of 1e16 and above and
// below 1e-4 (12.0, 12.5, 1e+16, 1e-05, inf, nan, -0.0).
std::string format_float(double value);

// The text form of a cell: whole numbers as digits, floats by format_float, missing as
// "nan", truth values as True/False, text unchanged.
std::string cell_text(const Cell& value);

// The readable name of a type (an exception's, for a diagnostic): "zn::IfcDecodeError", not
// the compiler's mangled form.
std::string type_name(const std::type_info& type);

// Unicode decimal digit (general category Nd) -> its value 0..9, or -1.
int decimal_digit_value(char32_t c);

// Decodes one UTF-8 code point at text[i], advancing i; invalid bytes decode as U+FFFD.
char32_t decode_utf8(std::string_view text, std::size_t& i);
void append_utf8(std::string& out, char32_t c);
// Number of code points in a UTF-8 text.
std::size_t code_point_count(std::string_view text);

}  // namespace zn
