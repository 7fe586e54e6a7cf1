/*
 * Builds the error catalogue once from text embedded at build time, one line per code with four
 * tab-separated fields: code, message, location and flag. build reads it into an ordered map,
 * ERROR_CODE_DICT keeps it in a function-local static, and error_code_data looks codes up there.
 */
#include "shared/error_code.hpp"

#include <string_view>

namespace zn {

namespace {

constexpr std::string_view CATALOGUE =
#include "error_codes.inc"
    ;

std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only a backslash followed by n becomes a line feed; any other backslash is copied as it
    // stands.
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

ErrorCodeDict build() {
  ErrorCodeDict dict;
  std::size_t pos = 0;
  while (pos < CATALOGUE.size()) {
    std::size_t eol = CATALOGUE.find('\n', pos);
    if (eol == std::string_view::npos) eol = CATALOGUE.size();
    std::string_view line = CATALOGUE.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.empty()) continue;
    std::string_view f[4];
    for (int k = 0; k < 3; ++k) {
      std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos) throw std::logic_error("malformed catalogue line");
      f[k] = line.substr(0, tab);
      line.remove_prefix(tab + 1);
    }
    // The fourth field is the rest of the line, and the flag is true only for the exact text
    // "true".
    f[3] = line;
    if (dict.contains(std::string(f[0]))) throw std::logic_error("duplicate catalogue code");
    dict[std::string(f[0])] = ERROR_CODE_DATA{unescape(f[1]), std::string(f[2]), f[3] == "true"};
  }
  return dict;
}

}  // namespace

const ErrorCodeDict& ERROR_CODE_DICT() {
  static const ErrorCodeDict dict = build();
  return dict;
}

const ERROR_CODE_DATA& error_code_data(const std::string& code) {
  if (const ERROR_CODE_DATA* d = ERROR_CODE_DICT().find(code)) return *d;
  throw UnknownErrorCode(code);
}

}  // namespace zn
