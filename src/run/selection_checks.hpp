// The checks of a selection before a run starts: the model paths (a fault is a warning under
// the path field, and the run does not start) and the chosen workbook (gone since start-up is
// fatal to the program).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/startup.hpp"
#include "shared/messages.hpp"

namespace zn {

// True when the paths' lower-cased extensions differ, when there is no path, or when their
// common extension is not "." and `expected` (an empty `expected` always fails).
bool has_invalid_extensions(const std::vector<std::string>& paths, std::string_view expected);
// True when every path exists, as a file or a folder.
bool exists_bim_cim_model_file(const std::vector<std::string>& paths);
// True when two existing files share a name (stem as written, extension in any case).
bool exists_bim_cim_model_files_with_same_name(const std::vector<std::string>& paths);

// The first warning of the model selection (one of messages::warning), or nothing.
std::optional<std::string_view> model_selection_warning(const std::string& model_type,
                                                        const std::string& model_path_text);

enum class PreRunResult { OK, WARNING, CODEDATA_MISSING };

// Both stages: a warning of the model selection goes to `post_warning`; then, when the
// workbook `codedata_directory`/`codedata_name` is gone, its cache file is deleted and
// EB2002-1 is shown through `dialogue` over `parent` (the caller then ends the program).
// CODEDATA_MISSING wins over WARNING.
PreRunResult check_for_errors_on_execution(const std::string& model_type, const std::string& model_path_text,
                                           const std::filesystem::path& codedata_directory,
                                           const std::string& codedata_name,
                                           const std::function<void(std::string_view)>& post_warning,
                                           const DialogueFunc& dialogue, void* parent = nullptr);

}  // namespace zn
