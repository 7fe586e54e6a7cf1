/*
 * Finds the tree-code workbooks in the data folder and runs the start-up checks before any window
 * opens. get_codedata_paths lists and sorts the workbook names, check_for_errors_on_exe_startup
 * turns that result and the folder length into the first fault code, and startup_error_message
 * turns the code into box text. It also builds the extension map from the model-type table, takes
 * a workbook's version from its file name, and prints boxes to standard output when there is no
 * window.
 */
#include "run/startup.hpp"

#include <algorithm>
#include <iostream>
#include <system_error>

#include "ifc/checks.hpp"
#include "shared/const.hpp"
#include "shared/error_code.hpp"
#include "shared/error_codes.hpp"
#include "shared/messages.hpp"
#include "shared/model_types.hpp"
#include "shared/util.hpp"

namespace zn {

namespace fs = std::filesystem;

const std::map<std::string, std::string, std::less<>>& MODEL_TYPE_TO_EXTENSION() {
  // Built once, on the first call; emplace keeps the first entry for a text, so a later table row
  // with the same text is dropped.
  static const std::map<std::string, std::string, std::less<>> m = [] {
    std::map<std::string, std::string, std::less<>> by_text;
    for (const ModelType& t : MODEL_TYPES) by_text.emplace(t.text, t.extension);
    return by_text;
  }();
  return m;
}

namespace {

// Reads `n` decimal digits of any script at text[i]; false when one is not a digit.
bool digits(std::string_view text, std::size_t& i, int n) {
  for (int k = 0; k < n; ++k) {
    if (i >= text.size()) return false;
    // decode_utf8 moves i past one whole code point, so a digit of several bytes still counts as
    // one digit.
    if (decimal_digit_value(decode_utf8(text, i)) < 0) return false;
  }
  return true;
}

// codedata_ + four digits of year + month 01..12 + _ + two digits, the whole stem.
bool is_codedata_stem(std::string_view stem) {
  constexpr std::string_view head = "codedata_";
  if (stem.substr(0, head.size()) != head) return false;
  std::size_t i = head.size();
  if (!digits(stem, i, 4)) return false;
  // The month, unlike the year and the number, must be ASCII digits 01 to 12; codedata_202513_01
  // fails here.
  const std::string_view month = stem.substr(i, 2);
  if (month.size() != 2) return false;
  const bool month_ok = (month[0] == '0' && month[1] >= '1' && month[1] <= '9') ||
                        (month[0] == '1' && month[1] >= '0' && month[1] <= '2');
  if (!month_ok) return false;
  i += 2;
  if (i >= stem.size() || stem[i] != '_') return false;
  ++i;
  // The two digits must end the stem, so codedata_202501_012 fails.
  return digits(stem, i, 2) && i == stem.size();
}

}  // namespace

bool is_codedata_file_name(std::string_view file_name) {
  constexpr std::string_view ext = ".xlsx";
  // Only the extension ignores case: CODEDATA_202501_01.XLSX fails because the "codedata_" prefix
  // is compared exactly.
  if (file_name.size() < ext.size() || ascii_lower(file_name.substr(file_name.size() - ext.size())) != ext)
    return false;
  // The name ends in the extension just checked, so rfind finds that dot and the stem is
  // everything before it.
  return is_codedata_stem(file_name.substr(0, file_name.rfind('.')));
}

std::optional<std::vector<std::string>> get_codedata_paths() {
  const fs::path data(DATA_DIR);
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as present; only a truly
  // absent path makes the folder and returns nothing.
  if (!fs::exists(fs::symlink_status(data, ec)) && !fs::is_symlink(data, ec)) {
    fs::create_directory(data);  // one level; a failure here is the caller's to report
    return std::nullopt;
  }
  std::vector<std::string> names;
  if (fs::is_directory(data, ec)) {
    // A listing error ends the loop quietly, keeping the names read so far.
    for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (is_codedata_file_name(name)) names.push_back(name);
    }
  }
  // Byte order breaks ties between names that differ only in case, so the order stays the same
  // from run to run.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = ascii_lower(a), lb = ascii_lower(b);
    return la != lb ? la < lb : a < b;
  });
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& n : names) paths.push_back("data/" + n);
  return paths;
}

std::optional<std::string> check_for_errors_on_exe_startup(const fs::path& folder,
                                                           const std::optional<std::vector<std::string>>& paths) {
  if (!paths) return std::string(error_codes::EB2000_1);
  if (paths->empty()) return std::string(error_codes::EB2001_1);
  // The length is counted in code points, not bytes.
  if (code_point_count(folder.string()) > MAX_OUTPUT_PATH) return std::string(error_codes::EB1000_1);
  return std::nullopt;
}

std::string coded_message(const std::string& code) {
  return "[" + code + "]\n" + error_code_data(code).message;
}

std::string startup_error_message(const std::string& code, const fs::path& folder) {
  std::string message = coded_message(code);
  if (code == error_codes::EB2000_1) message += std::string(messages::box::DATA_FOLDER) + (folder / "data").string();
  return message;
}

std::string get_code_version(std::string_view workbook_path) {
  std::string_view name = ifc::base_name(workbook_path);
  const std::size_t dot = name.rfind('.');
  // A dot at position 0 is not cut, so a name such as ".x" keeps its text.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  // The cut is at the first "_", so codedata_202501_01 keeps its later underscore; a name without
  // one gives an empty text.
  const std::size_t cut = name.find('_');
  return cut == std::string_view::npos ? std::string() : std::string(name.substr(cut + 1));
}

// ---- message boxes ---------------------------------------------------------------------

std::string_view error_level_text(ErrorLevel level) {
  // Every level but INFO gets the error title.
  return level == ErrorLevel::INFO ? messages::box::INFO_TITLE : messages::box::ERROR_TITLE;
}

void console_dialogue(const std::string& message, ErrorLevel level, void*) {
  std::cout << error_level_text(level) << "\n" << message << std::endl;
}

}  // namespace zn
