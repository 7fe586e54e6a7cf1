// The conversion run: one press of the Run button, free of any window. It checks the
// selection, names a new output folder, saves the selection to the settings file, loads the
// tree code, drives the processors of the model type, hands tables, estimation XML and
// register to the output writer, and tells the user the outcome through the dialogue
// function. The window and `zennovar-run` both run it.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "civil/civil_file_processor.hpp"
#include "run/ifc_route.hpp"
#include "run/settings.hpp"
#include "run/startup.hpp"
#include "shared/error_register.hpp"

namespace zn {

inline constexpr std::string_view DATETIME_FORMAT = "%Y%m%d_%H%M%S";

// What the user chose.
struct RunSelection {
  std::string codedata_name;    // codedata_202501_01.xlsx
  std::string model_type;       // "IFC", "J-LandXML" or "Excel"
  std::string model_path_text;  // one path, or several joined by ";"
};

// Where the run works and where it reports. Paths are relative to the working folder.
struct RunContext {
  std::filesystem::path codedata_directory = "data";
  std::filesystem::path config_path = CONFIG_PATH;
  // The output root: the absolute path of ./output with "/" separators (output_root()).
  std::string output_dir;
  std::ostream* console = &std::cout;
  // Where the report of an unexpected failure goes.
  std::ostream* diagnostics = &std::cerr;
  // Hears each warning of the pre-run checks.
  std::function<void(std::string_view)> post_warning = [](std::string_view) {};
  ProgressFunc progress;
  // Whether a run of IFC models that finds faults also writes faults.bcfzip; a settings map
  // whose "write_bcf" is true asks for it as well (bcf_requested).
  bool write_bcf = false;
  // Shows each message box of the run, on the run's thread; a window carries the box over to
  // its own thread and waits there until it is closed.
  DialogueFunc dialogue = console_dialogue;
  void* parent = nullptr;  // the window, owner of the message boxes
};

enum class RunStatus { SUCCESS = 0, FAULTS = 1, NOT_CONVERTED = 2 };

struct RunOutcome {
  // SUCCESS: the run ended with the success message; FAULTS: with faults in the model, its log
  // written; NOT_CONVERTED: anything else.
  RunStatus status = RunStatus::NOT_CONVERTED;
  // The workbook is gone or cannot be loaded: the program ends when the box is closed.
  bool close_window = false;
  // Set once the run has named its folder.
  std::optional<std::string> output_folder;
  // The sum of every count in the register.
  std::int64_t error_count = 0;
  // The files the run wrote, in the order written.
  std::vector<std::string> files;
};

// The tree code as the civil route compares it: the cells of "L0体系管理番号" to
// "L3体系管理番号", "属性", "区分", "設問" and "回答" become the decimal text of their integer
// value (a number cut toward zero; a text read as a whole decimal number, so 0012 becomes 12),
// a missing cell the text "nan". Throws std::invalid_argument naming the column and the cell
// for a cell that holds no whole number.
void civil_codedata_to_text(CodedataTable& table);

// The processor of a civil model type: "J-LandXML" or "Excel". It reads `table` and records
// into `error_dict`, which must both outlive it. Any other text throws
// std::invalid_argument("<text> は未定義のクラスタイプです。").
std::unique_ptr<CivilFileProcessor> make_civil_processor(const std::string& model_type,
                                                         const std::string& code_version,
                                                         const std::string& input_path, const CodedataTable& table,
                                                         DICT_ERROR& error_dict);

// What the program starts with: the tree-code workbooks found in `data` and the settings.
struct StartupState {
  std::vector<std::string> codedata_paths;  // data/<name>, at least one
  Settings settings;
};

// The program's start-up in the current working folder: finds the workbooks (making `data`
// when it is missing), runs the start-up checks and loads the settings with the first
// workbook as the default. After a start-up fault it writes the start-up line to `console`,
// shows the message through `dialogue` over `parent` and returns nothing. Throws
// std::filesystem::filesystem_error when `data` is missing and cannot be made.
std::optional<StartupState> start_up(std::ostream& console, const DialogueFunc& dialogue, void* parent = nullptr);

// The absolute path of ./output with "/" separators.
std::string output_root();

// The run's folder, output_dir + "/" + the time as YYYYMMDD_HHMMSS. A run never writes into a
// folder that exists already: while the folder of `time` exists, `time` moves on by a second.
std::string new_output_folder(const std::string& output_dir, std::time_t& time);

// One run. `settings` is the window's map: the run updates it and writes it to the settings
// file before it loads anything.
RunOutcome execute(const RunSelection& selection, Settings& settings, const RunContext& context);

// The sum of the counts of every entry.
std::int64_t total_error_count(const DICT_ERROR& error_dict);

}  // namespace zn
