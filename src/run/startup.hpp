// What the program does before its window opens, and the few things every part of the shell
// shares: the working-folder layout, the tree-code workbooks found in `data`, the start-up
// checks, the shape of the message-box function, and the tree-code load failure.
// Free of any window toolkit: the window and `zennovar-run` both start through it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zn {

// Relative to the current working folder, never to the program's own folder.
inline constexpr std::string_view DATA_DIR = "./data";
inline constexpr std::string_view OUTPUT_DIR = "./output";
inline constexpr std::string_view CONFIG_FILENAME = "config.json";
inline const std::string CONFIG_PATH = std::string(DATA_DIR) + "/" + std::string(CONFIG_FILENAME);

// The extension each model type expects (without the dot); keys are the model-type texts.
// Built from the model-type table.
const std::map<std::string, std::string, std::less<>>& MODEL_TYPE_TO_EXTENSION();

// ---- workbooks and start-up checks -----------------------------------------------------

// The tree-code workbooks of `data` as "data/<name>", in the order of their names compared
// without regard to case; nothing at all when `data` was missing (it has just been made).
// A `data` that is a file, or a folder that cannot be listed, has no workbook.
std::optional<std::vector<std::string>> get_codedata_paths();

// True for a workbook file name the program accepts (codedata_YYYYMM_NN.xlsx, the extension
// in any case).
bool is_codedata_file_name(std::string_view file_name);

// EB2000-1 (no `data`), EB2001-1 (no workbook), EB1000-1 (working-folder path too long), or
// nothing; first match wins.
std::optional<std::string> check_for_errors_on_exe_startup(const std::filesystem::path& folder,
                                                           const std::optional<std::vector<std::string>>& paths);

// The message box text of a start-up fault: the code in square brackets, its message, and for
// EB2000-1 the path of the `data` folder of `folder`.
std::string startup_error_message(const std::string& code, const std::filesystem::path& folder);

// "[<code>]\n" and the code's catalogue message.
std::string coded_message(const std::string& code);

// The tree-code version of a workbook path: its file name without extension, less the text
// up to its first "_" (data/codedata_202501_01.xlsx gives 202501_01).
std::string get_code_version(std::string_view workbook_path);

// ---- message boxes ---------------------------------------------------------------------

// The level of a message box; its text is the box's title.
enum class ErrorLevel { INFO, ERROR };
std::string_view error_level_text(ErrorLevel level);

// Shows `message` at `level` over `parent` (the window, or null) and returns when the user
// has closed the box. Each caller is handed the one it shows its boxes through (a run in its
// RunContext), so no box depends on what another thread has installed.
using DialogueFunc = std::function<void(const std::string& message, ErrorLevel level, void* parent)>;

// The boxes of a program without a window: written to standard output as the title line and
// the body.
void console_dialogue(const std::string& message, ErrorLevel level, void* parent);

// ---- failures --------------------------------------------------------------------------

// The chosen workbook could not be loaded; what() is the tree-code error code.
class CodedataReadError : public std::runtime_error {
 public:
  explicit CodedataReadError(const std::string& code) : std::runtime_error(code) {}
};

}  // namespace zn
