/*
 * Holds the IFC-side checks. It tests the input path and the opened model, the property-set layout
 * and version, and each field of the v1.3 and v0.2 layouts, and it also holds the number and text
 * readers these checks share. Every check returns an ErrorCode that is empty when the check passes
 * and holds an error code when it fails. The per-field checks build their code by appending "-1",
 * "-2" or "-3" to a prefix the caller gives, so one function can serve several fields.
 * read_number_text decides what counts as a number for both convert_quantity and
 * check_positive_value, so the two accept the same texts.
 */
#include "ifc/checks.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "ifc/ifc_names.hpp"
#include "shared/const.hpp"
#include "shared/error_codes.hpp"
#include "shared/util.hpp"

namespace zn::ifc {

namespace {


// Joins the caller's prefix and a variant: prefix "P" with "-2" gives "P-2".
ErrorCode code(std::string_view prefix, std::string_view variant) {
  std::string c(prefix);
  c += variant;
  return c;
}

}  // namespace

// ---- numbers written as text ----

std::optional<NumberText> read_number_text(std::string_view text) {
  std::string_view t = trim(text);
  std::string_view body = t;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // After an optional sign, the words inf, infinity and nan are accepted in any ASCII case and
  // marked WORD so that callers can reject them; "-inf" gives -HUGE_VAL.
  if (iequals_ascii(body, "inf") || iequals_ascii(body, "infinity") || iequals_ascii(body, "nan")) {
    NumberText n;
    n.form = NumberText::Form::WORD;
    n.value = body[0] == 'n' || body[0] == 'N' ? std::nan("") : HUGE_VAL;
    if (negative) n.value = -n.value;
    return n;
  }
  // The ASCII form of the number, for the C library to convert.
  std::string ascii;
  ascii.reserve(body.size() + 1);
  if (negative) ascii.push_back('-');
  enum { MANTISSA, FRACTION, EXPONENT_SIGN, EXPONENT } part = MANTISSA;
  std::size_t mantissa_digits = 0, exponent_digits = 0;
  bool previous_digit = false, pending_underscore = false, whole = true;
  for (std::size_t i = 0; i < body.size();) {
    // Characters are decoded rather than read byte by byte, so any digit that decimal_digit_value
    // gives a value for is written into the ASCII form as the plain digit of that value.
    const char32_t c = decode_utf8(body, i);
    const int d = decimal_digit_value(c);
    if (d >= 0) {
      ascii.push_back(static_cast<char>('0' + d));
      // The first digit after the e, or after its sign, moves the reading into the exponent.
      if (part == EXPONENT_SIGN) part = EXPONENT;
      (part == EXPONENT ? exponent_digits : mantissa_digits) += 1;
      previous_digit = true;
      pending_underscore = false;
      continue;
    }
    if (pending_underscore) return std::nullopt;  // "_" must stand between two digits
    // An underscore is taken only straight after a digit, so "_1" and "1._5" are rejected here and
    // "1__2" and "1_.5" are rejected above.
    if (c == U'_') {
      if (!previous_digit) return std::nullopt;
      pending_underscore = true;
      previous_digit = false;
      continue;
    }
    previous_digit = false;
    if (c == U'.' && part == MANTISSA) {
      part = FRACTION;
      whole = false;
      ascii.push_back('.');
    } else if ((c == U'e' || c == U'E') && (part == MANTISSA || part == FRACTION) && mantissa_digits > 0) {
      part = EXPONENT_SIGN;
      whole = false;
      ascii.push_back('e');
    } else if ((c == U'+' || c == U'-') && part == EXPONENT_SIGN && ascii.back() == 'e') {
      ascii.push_back(static_cast<char>(c));
    } else {
      return std::nullopt;
    }
  }
  // A trailing underscore ("1_") is rejected, and so is a text with no mantissa digit, such as "+"
  // or ".".
  if (pending_underscore || mantissa_digits == 0) return std::nullopt;
  // An exponent without digits is rejected: "1e" and "1e-".
  if ((part == EXPONENT_SIGN || part == EXPONENT) && exponent_digits == 0) return std::nullopt;
  NumberText n;
  // strtod reads the rebuilt ASCII form; a value out of range becomes ±HUGE_VAL, which the callers
  // reject through isfinite.
  n.value = std::strtod(ascii.c_str(), nullptr);
  // Only a text with neither a point nor an exponent is WHOLE ("1_000" gives 1000). When the
  // digits exceed the type of whole, from_chars fails, whole_fits is false and only value keeps
  // the size.
  if (whole) {
    n.form = NumberText::Form::WHOLE;
    auto [p, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), n.whole);
    n.whole_fits = ec == std::errc() && p == ascii.data() + ascii.size();
  }
  return n;
}

// Leaves the quantity default-constructed for an absent value, a non-finite real, or a text that
// is not a finite number.
Quantity convert_quantity(const PropertyValue& value) {
  Quantity q;
  switch (value.kind) {
    case PropertyValue::Kind::ABSENT: break;
    case PropertyValue::Kind::INTEGER:
      q.kind = Quantity::Kind::INTEGER;
      q.integer = value.integer;
      break;
    case PropertyValue::Kind::REAL:
      if (std::isfinite(value.real)) {
        q.kind = Quantity::Kind::REAL;
        q.real = value.real;
      }
      break;
    case PropertyValue::Kind::TEXT: {
      std::optional<NumberText> n = read_number_text(value.text);
      if (!n || n->form == NumberText::Form::WORD || !std::isfinite(n->value)) break;
      // A whole text that fits becomes an integer; one too large falls back to its real value, and
      // "2.0" stays real.
      if (n->form == NumberText::Form::WHOLE && n->whole_fits) {
        q.kind = Quantity::Kind::INTEGER;
        q.integer = n->whole;
      } else {
        q.kind = Quantity::Kind::REAL;
        q.real = n->value;
      }
      break;
    }
  }
  return q;
}

// ---- opening ----

ErrorCode check_input_path(std::string_view path) {
  // A path made only of whitespace counts as no path.
  if (is_empty_or_whitespace(path)) return std::string(error_codes::ED1000_1);
  return std::nullopt;
}


ErrorCode check_ifc_path(std::string_view path) {
  // Counts code points rather than bytes when comparing the length with MAX_PATH.
  if (code_point_count(path) > MAX_PATH) return std::string(error_codes::ED1001_1);
  // The extension is compared without regard to ASCII case, so ".IFC" passes.
  if (!iequals_ascii(path_extension_after_leading_dots(path), ".ifc")) return std::string(error_codes::ED1001_2);
  std::error_code ec;
  // The error_code overload keeps a filesystem failure from throwing; such a failure counts as no
  // file.
  if (!std::filesystem::is_regular_file(std::filesystem::path(std::string(path)), ec))
    return std::string(error_codes::ED2000_1);
  return std::nullopt;
}

ValidModel get_valid_ifc_model(const std::string& path) {
  ValidModel out;
  try {
    // The file is parsed inside emplace. Only step::StepError is turned into a code; any other
    // exception passes through.
    out.model.emplace(path);
  } catch (const step::StepError&) {
    out.code = error_codes::ED3000_1;
    return out;
  }
  const std::string& schema = out.model->schema_identifier();
  bool known = false;
  for (std::string_view s : EXPECTED_IFC_VERSION) known = known || schema == s;
  if (!known) {
    // The model is reset on each failure, so the result never holds both a model and a code.
    out.model.reset();
    out.code = error_codes::ED3000_2;
    return out;
  }
  // Zero projects and more than one project both fail.
  if (out.model->instances_of("IfcProject").size() != 1) {
    out.model.reset();
    out.code = error_codes::ED3001_1;
  }
  return out;
}

ErrorCode check_ifc_property_set(const step::File& model) {
  const step::EntityType pset = model.entity_type("IfcPropertySet");
  const std::size_t name_at = *pset.attribute_index("Name");
  bool v02 = false, v13 = false;
  std::string buffer;
  for (const step::Instance& set : model.instances_of(pset)) {
    const step::Value name = set.attribute(name_at);
    if (name.kind() != step::Kind::STRING) continue;  // a set without a name belongs to no layout
    const std::string_view n = name.as_string(&buffer);
    v02 = v02 || n.starts_with(V02_SET_PREFIX);
    v13 = v13 || n.starts_with(V13_SET_PREFIX);
    // Stops early once both layouts have been seen, because the result can no longer change.
    if (v02 && v13) break;
  }
  if (!v02 && !v13) return std::string(error_codes::ED3100_1);
  if (v02 && v13) return std::string(error_codes::ED3100_2);
  return std::nullopt;
}

// ---- the walk ----

ErrorCode check_multiple_psets_for_an_object(std::size_t count) {
  if (count > 1) return std::string(error_codes::ED3101_1);
  return std::nullopt;
}

bool counts_for_multiple_psets(std::string_view set_name, std::string_view ym) {
  // Names are taken apart as the walk takes them when it decides what to read: a layout's
  // head, then whatever stands up to the first "_", then the version. Counting only names
  // with "_" right after the head would let "工事工種体系X_…" be read beside "工事工種体系_…".
  if (!set_name.starts_with(V02_SET_PREFIX) && !set_name.starts_with(V13_SET_PREFIX)) return false;
  // The cut is at the first "_" of the whole name, and the version must begin what follows it.
  // With ym "202404", "<head>_202404_01" counts and "<head>_202310" does not.
  const std::size_t cut = set_name.find('_');
  return cut != std::string_view::npos && set_name.substr(cut + 1).starts_with(ym);
}

ErrorCode check_ifc_property_set_version(std::string_view name_tail, std::string_view code_version) {
  // A prefix test, so a tail that continues past the version still passes.
  if (!name_tail.starts_with(code_version)) return std::string(error_codes::ED3102_1);
  return std::nullopt;
}

// ---- the v1.3 layout ----

std::size_t count_underscores(std::string_view text) {
  std::size_t n = 0;
  // Counts '_' bytes. In UTF-8 that byte never occurs inside a multi-byte character, so this is
  // the number of underscore characters.
  for (char c : text) n += c == '_';
  return n;
}

// The tests run in order and the first failure wins: -1 for no value, -2 when the text does not
// have exactly four underscores (five parts), and -3 when there is no tree-code row.
ErrorCode check_codes(std::optional<std::string_view> c, const CodedataIndex::Row* first_row, std::string_view prefix) {
  if (!c) return code(prefix, "-1");
  if (count_underscores(*c) != 4) return code(prefix, "-2");
  if (!first_row) return code(prefix, "-3");
  return std::nullopt;
}

// Runs in the same order as check_codes, but a missing row is not an error here: the name
// comparison is simply skipped.
ErrorCode check_names(std::optional<std::string_view> name, const CodedataIndex::Row* first_row,
                      std::string_view prefix) {
  if (!name) return code(prefix, "-1");
  if (count_underscores(*name) != 4) return code(prefix, "-2");
  // The model's name has lost its ASCII spaces in preprocessing; a tree-code name written with
  // spaces must still match it.
  if (first_row && !equal_without_spaces(*name, first_row->continuous_name)) return code(prefix, "-3");
  return std::nullopt;
}

ErrorCode check_quantity_description_mvd13(std::optional<std::string_view> description,
                                           std::string_view code_description, std::string_view prefix) {
  if (!description) return code(prefix, "-1");
  if (count_underscores(*description) != 4) return code(prefix, "-2");
  // An empty description in the tree code accepts any description that has five parts.
  if (!code_description.empty() && *description != code_description) return code(prefix, "-3");
  return std::nullopt;
}

ErrorCode check_positive_value(const PropertyValue& value, std::string_view prefix) {
  // -1 for absent, -2 for anything that is not a finite number, -3 for zero; a negative value
  // passes.
  switch (value.kind) {
    case PropertyValue::Kind::ABSENT: return code(prefix, "-1");
    case PropertyValue::Kind::INTEGER: return value.integer == 0 ? code(prefix, "-3") : std::nullopt;
    case PropertyValue::Kind::REAL:
      if (!std::isfinite(value.real)) return code(prefix, "-2");
      return value.real == 0 ? code(prefix, "-3") : std::nullopt;
    case PropertyValue::Kind::TEXT: {
      std::optional<NumberText> n = read_number_text(value.text);
      // nan and infinity are words, not quantities: they would total to nothing useful.
      if (!n || n->form == NumberText::Form::WORD || !std::isfinite(n->value)) return code(prefix, "-2");
      return n->value == 0 ? code(prefix, "-3") : std::nullopt;
    }
  }
  return std::nullopt;
}

ErrorCode check_spec_name_mvd13(std::string_view name, const CodedataIndex::Row& row, std::string_view prefix) {
  // Needs exactly three parts, <first>_<number>_<question name>; the first part is never compared.
  if (count_underscores(name) != 2) return code(prefix, "-1");
  const std::size_t a = name.find('_');
  const std::size_t b = name.find('_', a + 1);
  // For example, "Q_3_幅" gives number "3" and question name "幅".
  const std::string_view number = name.substr(a + 1, b - a - 1);
  const std::string_view question_name = name.substr(b + 1);
  // Equal texts have equal full-width forms: only a text that differs is converted.
  if (number != row.question ||
      (question_name != row.question_name && normalize_to_full(question_name) != row.question_name_full))
    return code(prefix, "-2");
  return std::nullopt;
}

// Returns the shortest decimal form of a whole-number text. The "-" sign is kept, "+" is dropped,
// underscores are removed and leading zeros are dropped: " +0_12 " gives "12" and "-007" gives
// "-7".
std::optional<std::string> whole_number(std::string_view text) {
  std::string_view t = trim(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  std::string digits;
  bool after_digit = false, after_underscore = false;
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == '_') {  // only single underscores between two digits
      if (!after_digit) return std::nullopt;
      after_digit = false;
      after_underscore = true;
      ++i;
      continue;
    }
    const int d = decimal_digit_value(decode_utf8(t, i));
    if (d < 0) return std::nullopt;
    // Leading zeros are skipped, so "000" and "-0" both give "0", without a sign.
    if (!(digits.empty() && d == 0)) digits.push_back(static_cast<char>('0' + d));
    after_digit = true;
    after_underscore = false;
  }
  // A lone sign and a trailing underscore are both rejected.
  if (t.empty() || after_underscore) return std::nullopt;
  if (digits.empty()) return "0";
  return negative ? "-" + digits : digits;
}

ErrorCode check_answer_and_answer_name(std::optional<std::string_view> value, const CodedataIndex::Row& row,
                                       std::string_view prefix) {
  // A row with neither an answer nor an answer name accepts any value, even an absent one.
  if (row.answer_empty && row.answer_name_empty) return std::nullopt;
  if (!value) return code(prefix, "-1");
  const std::size_t cut = value->find('_');
  const std::string_view head = value->substr(0, cut);
  // A value without "_" has an empty answer name.
  const std::string_view tail = cut == std::string_view::npos ? std::string_view() : value->substr(cut + 1);
  // A head written exactly as the row's answer, when that is a whole number in its shortest
  // form, is that number: no conversion needed.
  if (!(row.answer_is_whole && head == row.answer)) {
    std::optional<std::string> number = whole_number(head);
    if (!number) return code(prefix, "-2");
    if (*number != row.answer) return code(prefix, "-3");
  }
  // The answer name is compared first as written and then in full-width form. Value "12" against a
  // row with answer "12" and no answer name passes, since the tail is empty.
  if (tail != row.answer_name && normalize_to_full(tail) != row.answer_name_full) return code(prefix, "-3");
  return std::nullopt;
}

// ---- the v0.2 layout ----

ErrorCode check_answer_name_mvd02(std::optional<std::string_view> answer_name, const CodedataIndex::Row& first_row,
                                  const CodedataIndex::Row* answer_row, std::string_view prefix) {
  if (!answer_name) return code(prefix, "-1");
  // A row without an answer needs no matching answer row, but the answer name must still be
  // present.
  if (first_row.answer_empty) return std::nullopt;
  if (!answer_row) return code(prefix, "-2");
  return std::nullopt;
}

// ---- texts ----

bool equal_without_spaces(std::string_view a, std::string_view b) {
  // Skips ASCII spaces on both sides and compares the remaining bytes in step: "a b" equals "ab "
  // but not "a c".
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && a[i] == ' ') ++i;
    while (j < b.size() && b[j] == ' ') ++j;
    // The texts are equal only when both run out together once their trailing spaces are skipped.
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (a[i++] != b[j++]) return false;
  }
}

std::string without_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Removes only the ASCII space byte; a full-width space contains no such byte and is kept.
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

std::optional<std::string> extract_date(std::string_view set_name) {
  // Tries each character position in turn; a try decodes at most nine characters.
  for (std::size_t start = 0; start < set_name.size();) {
    std::size_t i = start;
    bool fits = true;
    for (int k = 0; k < 9 && fits; ++k) {
      if (i >= set_name.size()) return std::nullopt;  // fewer than nine characters left
      const char32_t c = decode_utf8(set_name, i);
      // Matches six digits, then "_", then two digits. For example, "set_202404_01x" gives
      // "202404_01", with the digits returned as written.
      fits = k == 6 ? c == U'_' : decimal_digit_value(c) >= 0;
    }
    if (fits) return std::string(set_name.substr(start, i - start));
    // Advances start by one whole character, so that each try begins on a character boundary.
    decode_utf8(set_name, start);
  }
  return std::nullopt;
}

}  // namespace zn::ifc
