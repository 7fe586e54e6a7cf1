#include "shared/enum.hpp"

namespace zn {

namespace {
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// Member names are ASCII, so letters and digits are the ASCII ones.
std::string snake_to_camel_case(std::string_view text, bool capitalize_first_letter) {
  std::string lowered;
  for (char c : text) lowered.push_back(lower(c));
  std::string out;
  std::size_t start = 0;
  bool first_piece = true;
  while (start <= lowered.size()) {
    std::size_t end = lowered.find('_', start);
    if (end == std::string::npos) end = lowered.size();
    std::string_view piece(lowered.data() + start, end - start);
    if (first_piece) {
      out += piece;
      first_piece = false;
    } else {
      // Title case: the first letter of each run of letters upper, the rest lower.
      bool in_run = false;
      for (char c : piece) {
        out.push_back(is_ascii_letter(c) ? (in_run ? c : upper(c)) : c);
        in_run = is_ascii_letter(c);
      }
    }
    start = end + 1;
  }
  // A letter directly after a digit is upper case.
  for (std::size_t i = 1; i < out.size(); ++i)
    if (out[i - 1] >= '0' && out[i - 1] <= '9' && out[i] >= 'a' && out[i] <= 'z') out[i] = upper(out[i]);
  if (capitalize_first_letter && !out.empty()) out[0] = upper(out[0]);
  return out;
}

namespace DFCivilColumn {
const UpperCamelCaseEnum<COUNT>& vocabulary() {
  static const UpperCamelCaseEnum<COUNT> v({
      "PROJECT_NAME", "CROSS_SECT_STA", "CROSS_SECT_NAME", "SIDE", "ACCOUNTING_LENGTH", "LENGTH_AREA",
      "CODE_CRITERION", "CODE_L0", "CODE_L1", "CODE_L2", "CODE_L3", "CODE_L4", "CODE_ANSWER", "NAME_L0",
      "NAME_L1", "NAME_L2", "NAME_L3", "NAME_L4", "QUESTION_ANSWER", "ERROR_CODE"});
  return v;
}
}  // namespace DFCivilColumn

}  // namespace zn
