// From the cells of a sheet to the table: column names from row 1, and the kind of each
// column in typed reading.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/table.hpp"

namespace zn::xlsx_detail {

// Column names from the header cells. A blank header cell at position i is named
// "Unnamed: i"; a repeated name gets ".1", ".2", ... (the first occurrence keeps it). A
// generated name never equals another name of the header, nor a name the program requires,
// since none of those has either form.
std::vector<std::string> column_names(const std::vector<Cell>& header);

// Typed reading of one column. A text that is a decimal number (ASCII digits, an optional
// sign, an optional "." and fraction, an optional exponent; nothing around it) counts as
// that number. When every value is a number in this sense the column becomes whole numbers
// (all whole and none missing) or floating-point numbers (missing cells stay missing);
// otherwise every cell stays as it came.
void type_column(std::vector<Cell>& column);

// The number a numeric-looking text stands for (whole when integral and within range).
// Returns a missing cell when the text is not such a number, and also when it is a whole
// number beyond the int64 range: such texts are codes whose digits must survive, so they
// keep their column as it came.
Cell numeric_text_value(std::string_view text);

// The digits of the whole number a decimal text (optional sign, digits, optional "." and
// fraction, optional exponent) stands for exactly, as "-123" or "0"; nullopt when the text
// is no such number, its value is not whole, or it would take more than 400 digits.
std::optional<std::string> exact_integer_digits(std::string_view text);

// The whole number an integral `value`, read from `text`, stands for: its int64 when it has
// one, else the exact digits of the text when they are beyond the int64 range. Past 2^53 a
// double no longer holds every whole number, so there the digits come from the text. Nothing
// when `value` is not integral, or beyond the int64 range with no exact digits in the text.
std::optional<std::variant<std::int64_t, std::string>> whole_number_of(double value, std::string_view text);

}  // namespace zn::xlsx_detail
