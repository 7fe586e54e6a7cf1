/*
 * Checks a model selection and its tree-code workbook before a run starts. model_selection_warning
 * runs its checks in a fixed order (empty text, extensions, existence, duplicate names) and stops
 * at the first fault. check_for_errors_on_execution posts that warning, then still checks the
 * workbook, and a missing workbook overrides the warning.
 */
#include "run/selection_checks.hpp"

#include <set>
#include <system_error>

#include "codedata/codedata_loader.hpp"
#include "run/settings.hpp"
#include "run/startup.hpp"
#include "shared/error_codes.hpp"
#include "shared/messages.hpp"
#include "shared/model_types.hpp"
#include "shared/paths.hpp"
#include "shared/util.hpp"

namespace zn {

namespace fs = std::filesystem;

bool has_invalid_extensions(const std::vector<std::string>& paths, std::string_view expected) {
  // An unknown model type reaches here as an empty `expected`, so any selection of it is refused.
  if (expected.empty() || paths.empty()) return true;
  const std::string first = ascii_lower(path_extension(paths.front()));
  for (const std::string& p : paths)
    if (ascii_lower(path_extension(p)) != first) return true;
  // For example, "a.IFC" and "b.ifc" with "ifc" both lower to ".ifc", which matches, so the result
  // is false.
  return first != "." + std::string(expected);
}

bool exists_bim_cim_model_file(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    std::error_code ec;
    // A failed check counts as missing, because the error code only reports the failure.
    if (!fs::exists(p, ec)) return false;
  }
  return true;
}

bool exists_bim_cim_model_files_with_same_name(const std::vector<std::string>& paths) {
  std::set<std::string> seen;
  for (const std::string& p : paths) {
    std::error_code ec;
    // Folders and missing paths take no part in the comparison.
    if (!fs::is_regular_file(p, ec)) continue;
    const std::string name = fs::path(p).filename().string();
    const std::string_view ext = path_extension(name);
    // "A.IFC" and "A.ifc" both give the key "A.ifc" and clash, while "a.ifc" and "A.ifc" do not.
    const std::string key = name.substr(0, name.size() - ext.size()) + ascii_lower(ext);
    if (!seen.insert(key).second) return true;
  }
  return false;
}

std::optional<std::string_view> model_selection_warning(const std::string& model_type,
                                                        const std::string& model_path_text) {
  if (is_empty_or_whitespace(model_path_text)) return messages::warning::NO_MODEL;
  const std::vector<std::string> paths = extract_files(model_path_text);
  const ModelType* type = find_model_type(model_type);
  if (has_invalid_extensions(paths, type ? type->extension : std::string_view()))
    return messages::warning::WRONG_EXTENSION;
  if (!exists_bim_cim_model_file(paths)) return messages::warning::NOT_FOUND;
  if (exists_bim_cim_model_files_with_same_name(paths)) return messages::warning::SAME_NAME;
  return std::nullopt;
}

PreRunResult check_for_errors_on_execution(const std::string& model_type, const std::string& model_path_text,
                                           const fs::path& codedata_directory, const std::string& codedata_name,
                                           const std::function<void(std::string_view)>& post_warning,
                                           const DialogueFunc& dialogue, void* parent) {
  PreRunResult result = PreRunResult::OK;
  // A warning does not return early, so a missing workbook is still found on the same press.
  if (const std::optional<std::string_view> warning = model_selection_warning(model_type, model_path_text)) {
    post_warning(*warning);
    result = PreRunResult::WARNING;
  }
  const fs::path workbook = codedata_directory / codedata_name;
  std::error_code ec;
  // An error while checking counts as a missing workbook.
  if (!fs::exists(workbook, ec)) {
    const std::string message = coded_message(std::string(error_codes::EB2002_1));
    fs::remove(codedata_cache_path(workbook), ec);  // a stale cache must not outlive its workbook
    dialogue(message, ErrorLevel::ERROR, parent);
    return PreRunResult::CODEDATA_MISSING;
  }
  return result;
}

}  // namespace zn
