/*
 * Compiles the two numeric patterns with ICU, each on its first use, and tests UTF-8 text against
 * them.
 */
#include "shared/const.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <stdexcept>

namespace zn {

namespace {

std::unique_ptr<icu::RegexPattern> compile(std::string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError pe;
  std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), 0, pe,
      status));
  // The patterns are fixed constants, so a failure here shows on the first call for that pattern.
  if (U_FAILURE(status)) throw std::logic_error("bad pattern");
  return p;
}

bool matches(const icu::RegexPattern& p, std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::unique_ptr<icu::RegexMatcher> m(p.matcher(u, status));
  // A matcher that cannot be made counts as no match.
  if (U_FAILURE(status)) return false;
  // find is enough because the ^ and $ anchors in both patterns already demand the whole text.
  bool found = m->find(status);
  return U_SUCCESS(status) && found;
}

}  // namespace

bool matches_numeric(std::string_view text) {
  // A function-local static, so the pattern is compiled only once and its first initialization is
  // thread-safe.
  static const auto pattern = compile(NUMERIC_REGEX);
  return matches(*pattern, text);
}

bool matches_positive_numeric(std::string_view text) {
  static const auto pattern = compile(POSITIVE_NUMERIC_REGEX);
  return matches(*pattern, text);
}

}  // namespace zn
