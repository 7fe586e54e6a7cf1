// The output writer: the only code that writes a run's files. Into the run's output folder it
// writes log.txt always, result.xlsx when the run hands over tables and result.xml when it
// hands over a document, in that order, each followed by its console line.
//
// Every file is written under a temporary name in the same folder and renamed into place, so
// a crash or a full disk never leaves a half-written file under its real name. Failures are
// not caught here: the files written before a failure stay, later ones are not written. A
// code missing from the catalogue (a program fault) leaves the log as far as it was written
// and throws UnknownErrorCode.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "shared/table.hpp"
#include "shared/util.hpp"
#include "xml/element.hpp"

namespace zn {

namespace save_console {
inline constexpr std::string_view LOG_SAVED = "ログファイル(.txt)を保存しました: ";
inline constexpr std::string_view WORKBOOK_SAVED = "データ確認用ファイル(.xlsx)を保存しました: ";
inline constexpr std::string_view XML_SAVED = "設計数量管理機能用ファイル(.xml)を保存しました: ";
}  // namespace save_console

namespace output_file {
inline constexpr std::string_view LOG = "log.txt";
inline constexpr std::string_view WORKBOOK = "result.xlsx";
inline constexpr std::string_view XML = "result.xml";
}  // namespace output_file

// The sheets of the data-check workbook in sheet order, borrowed for the call.
using Sheets = std::vector<const Table*>;

// Writes the run's files. `execution_time` is the run's local time (it also named the folder);
// console lines go to `console`; `before_write`, when given, hears each file's name before
// the file is made.
void save_file(const std::optional<Sheets>& tables, const xml::Element* document,
               const std::filesystem::path& output_folder, std::string_view code_version,
               const std::tm& execution_time, std::string_view model_path_input, const DICT_ERROR& error_dict,
               std::ostream& console, const std::function<void(std::string_view)>& before_write = {});

// The parts of save_file, for callers that need only one file.
// log.txt's bytes; throws UnknownErrorCode after appending what comes before the unknown code.
void append_log_text(std::string& out, std::string_view code_version, const std::tm& execution_time,
                     std::string_view model_path_input, const DICT_ERROR& error_dict);
void write_workbook(const std::filesystem::path& path, const Sheets& tables);

// Writes `bytes` to a temporary file beside `path`, then renames it to `path`. Throws
// std::system_error ("cannot write <path>: <reason>") and leaves no temporary file behind.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zn
