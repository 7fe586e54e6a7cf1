// The checks of the IFC route. Each takes what it checks and returns an error code (built from
// its six-character prefix and the variant, such as "ED3501-2") or nothing; none of them
// records anything. The processor records what they return.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ifc/codedata_index.hpp"
#include "ifc/step/step.hpp"
#include "shared/paths.hpp"

namespace zn::ifc {

using ErrorCode = std::optional<std::string>;

// A property value as the readers see it: the wrapped value of NominalValue, or absent.
struct PropertyValue {
  enum class Kind : std::uint8_t { ABSENT, INTEGER, REAL, TEXT };
  Kind kind = Kind::ABSENT;
  std::int64_t integer = 0;
  double real = 0;
  std::string_view text;  // TEXT
  bool absent() const { return kind == Kind::ABSENT; }
};

// ---- numbers written as text ----

// A number text read by the one grammar that both checks and converts quantities: white space
// around it, an optional sign, then digits with an optional "." and fraction (or "." and
// digits) and an optional exponent, where a digit is any Unicode decimal digit and a single
// "_" may stand between two digits; or one of the words inf, infinity, nan in any case.
struct NumberText {
  enum class Form : std::uint8_t { WHOLE, DECIMAL, WORD };
  Form form = Form::DECIMAL;
  double value = 0;         // DECIMAL and WORD (inf, nan); WHOLE too, as a double
  std::int64_t whole = 0;   // WHOLE, when it fits
  bool whole_fits = false;
};
std::optional<NumberText> read_number_text(std::string_view text);

// A quantity after numeric conversion: missing, a whole number or a real number.
struct Quantity {
  enum class Kind : std::uint8_t { MISSING, INTEGER, REAL };
  Kind kind = Kind::MISSING;
  std::int64_t integer = 0;
  double real = 0;
};
// Numbers stay numbers; texts are read by read_number_text. What the quantity check refuses
// as not a number (nan, inf, a value beyond the range of a double) is missing, as is an
// absent value.
Quantity convert_quantity(const PropertyValue& value);

// ---- opening ----

// ED1000-1: the input path is empty or only white space.
ErrorCode check_input_path(std::string_view path);
// ED1001-1 (more than 260 characters), ED1001-2 (extension not .ifc in any case), ED2000-1
// (no regular file at the path), in that order.
ErrorCode check_ifc_path(std::string_view path);

struct ValidModel {
  std::optional<step::File> model;
  ErrorCode code;
};
// Opens the file: ED3000-1 when it cannot be read as an IFC file, ED3000-2 when its schema
// identifier is not one of EXPECTED_IFC_VERSION, ED3001-1 when it holds no IfcProject or more than one.
ValidModel get_valid_ifc_model(const std::string& path);

// ED3100-1 when no IfcPropertySet name begins with "数量情報" or "工事工種体系", ED3100-2 when
// both kinds occur.
ErrorCode check_ifc_property_set(const step::File& model);

// ---- the walk ----

// ED3101-1 when more than one quantity property set of the year-month stands on one object;
// `count` is the number of such sets the object's relationships define.
ErrorCode check_multiple_psets_for_an_object(std::size_t count);
// Whether a property-set name counts for the multiple-set check of year-month `ym`: it begins
// with a layout's head and its text after the first "_" begins with `ym`. Every set the walk
// reads counts.
bool counts_for_multiple_psets(std::string_view set_name, std::string_view ym);
// ED3102-1 unless `name_tail` (the set name after its first "_") begins with `code_version`.
ErrorCode check_ifc_property_set_version(std::string_view name_tail, std::string_view code_version);

// ---- the v1.3 layout ----

ErrorCode check_codes(std::optional<std::string_view> code, const CodedataIndex::Row* first_row,
                      std::string_view prefix);
// "-3" when the name differs from the first row's 連続体系名称, ASCII spaces left out of both.
ErrorCode check_names(std::optional<std::string_view> name, const CodedataIndex::Row* first_row,
                      std::string_view prefix);
ErrorCode check_quantity_description_mvd13(std::optional<std::string_view> description,
                                           std::string_view code_description, std::string_view prefix);
// "-1" absent, "-2" not a number (nan and infinity included), "-3" equal to 0.
ErrorCode check_positive_value(const PropertyValue& value, std::string_view prefix);
ErrorCode check_spec_name_mvd13(std::string_view name, const CodedataIndex::Row& row, std::string_view prefix);
ErrorCode check_answer_and_answer_name(std::optional<std::string_view> value, const CodedataIndex::Row& row,
                                       std::string_view prefix);

// ---- the v0.2 layout ----

// `rows_found`: whether the question has tree-code rows; `first_row` the first of them;
// `answer_row` the first of them whose 回答名称 equals the answer name, if any.
ErrorCode check_answer_name_mvd02(std::optional<std::string_view> answer_name, const CodedataIndex::Row& first_row,
                                  const CodedataIndex::Row* answer_row, std::string_view prefix);

// ---- small text helpers the readers share ----

// The text with every ASCII space removed.
std::string without_spaces(std::string_view text);
// Whether both texts are equal once every ASCII space is removed from each.
bool equal_without_spaces(std::string_view a, std::string_view b);
std::size_t count_underscores(std::string_view text);
// The integer of a whole-number text (white space and a sign allowed, any script's decimal
// digits, single "_" between two digits) written in decimal without leading zeros, or nothing
// when the text is not a whole number.
std::optional<std::string> whole_number(std::string_view text);
// The last path component (one home for all routes).
using zn::base_name;
// The first run of six decimal digits, "_" and two decimal digits in a set name.
std::optional<std::string> extract_date(std::string_view set_name);

}  // namespace zn::ifc
