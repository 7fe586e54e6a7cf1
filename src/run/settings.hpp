// The settings file data/config.json: the user's last choices (workbook, model type, and the
// model path last used for each type), read once at start-up and written by every run.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/enum.hpp"
#include "shared/model_types.hpp"
#include "shared/paths.hpp"

namespace zn {

namespace ConfigKeys {
inline constexpr EnumText VERSION{"VERSION", "version"};
inline constexpr EnumText CODEDATA{"CODEDATA", "codedata"};
inline constexpr EnumText INPUT_TYPE{"INPUT_TYPE", "input_type"};
// The saved-path keys, one per model type, read from the model-type table.
inline constexpr EnumText INPUT_IFC{"INPUT_IFC", model_type(ModelTypeId::IFC).config_key};
inline constexpr EnumText INPUT_XML{"INPUT_XML", model_type(ModelTypeId::XML).config_key};
inline constexpr EnumText INPUT_XLSX{"INPUT_XLSX", model_type(ModelTypeId::EXCEL).config_key};
inline constexpr std::array<EnumText, 6> members = {VERSION, CODEDATA, INPUT_TYPE, INPUT_IFC, INPUT_XML, INPUT_XLSX};
// A key the settings file may hold but the program never writes on its own: true asks runs
// of IFC models that find faults for faults.bcfzip too. The window shows no control for it,
// so it has no default and no check; like any key without a check, it is kept as it is.
inline constexpr EnumText WRITE_BCF{"WRITE_BCF", "write_bcf"};
}  // namespace ConfigKeys

inline constexpr std::string_view CONFIG_VERSION = "2.0";

// The deepest nesting of arrays and objects a settings file may hold, the outermost object at
// depth 1. The program writes two levels; a deeper file is unusable, as a malformed one is.
inline constexpr std::size_t CONFIG_MAX_DEPTH = 64;

// The settings map: key text to value, in the file's order. Values the program writes are
// texts; a value read from the file keeps its JSON kind.
using Settings = nlohmann::ordered_json;

// The key that holds the saved model path of a model type ("input_ifc" for "IFC"), or
// nothing for a text that is no model type.
std::optional<std::string> model_path_key(std::string_view model_type);

// The JSON value of a settings file's bytes, or nothing when they are not JSON or nest deeper
// than CONFIG_MAX_DEPTH. Nothing of the value is checked.
std::optional<Settings> parse_config_text(std::string_view text);

// The settings of the file at `path`, checked key by key; `default_codedata` is the name of
// the first workbook found. A missing, unreadable or invalid file, one nested deeper than
// CONFIG_MAX_DEPTH, one that is not a JSON object, or one whose "version" is not the text
// "2.0" gives the defaults. Never writes.
Settings set_default_config(const std::filesystem::path& path, const std::string& default_codedata);
// set_default_config's checks of a file's value as parse_config_text read it (nothing for a
// file that could not be read or parsed).
Settings checked_settings(std::optional<Settings> file, const std::string& default_codedata);

// The checks of the keys that have one; every other key passes. A saved-path key holds a text
// of paths with the extension of its model type, one path only unless the type takes several.
bool check_input_type(const nlohmann::ordered_json& value);
bool check_config_input_paths(const nlohmann::ordered_json& value, const ModelType& type);
bool check_default(const nlohmann::ordered_json& value);

// Whether the settings ask for faults.bcfzip: "write_bcf" is the JSON value true (a text
// "true" or a number is not).
bool bcf_requested(const Settings& settings);

// The position in `codedata_names` of the workbook saved in `settings` when it is one of
// them, else 0 (the first).
std::size_t saved_codedata_index(const Settings& settings, const std::vector<std::string>& codedata_names);

// The window's opt-in to the civil model types: the key is ours, read by nothing but the
// window, and like any key without a check it is kept as the file has it.
inline constexpr std::string_view CIVIL_TYPES_KEY = "civil_types";
// True when `settings` hold the JSON value true under CIVIL_TYPES_KEY; any other value, or
// none, leaves the window with "IFC" alone.
bool civil_types_enabled(const Settings& settings);


// The file's bytes: one member per line, two spaces of indent per level, CR LF line breaks,
// no line break after the closing brace, texts in UTF-8 with only the JSON escapes for the
// quotation mark, the backslash and control characters (a byte that is no UTF-8 is written as
// U+FFFD).
std::string config_text(const Settings& settings);

// Writes the settings to `path` through a temporary file renamed into place.
void write_config(const std::filesystem::path& path, const Settings& settings);

}  // namespace zn
