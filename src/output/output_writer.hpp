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

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "estimation_xml/element.hpp"
#include "estimation_xml/xml_writer.hpp"
#include "output/sheet_source.hpp"
#include "platform/atomic_file.hpp"
#include "shared/error_register.hpp"
#include "shared/table.hpp"
#include "shared/util.hpp"

namespace zn {

// The sheets of the data-check workbook in sheet order, borrowed for the call: tables of
// cells or other sources.
using SheetRef = std::variant<const Table*, const SheetSource*>;
using Sheets = std::vector<SheetRef>;

// Writes the run's files. `execution_time` is the run's local time (it also named the folder);
// console lines go to `console`; `before_write`, when given, hears each file's name before
// the file is made.
void save_file(const std::optional<Sheets>& tables, const xml::Element* document,
               const std::filesystem::path& output_folder, std::string_view code_version,
               const std::tm& execution_time, std::string_view model_path_input, const DICT_ERROR& error_dict,
               std::ostream& console, const std::function<void(std::string_view)>& before_write = {});

// The data-check workbook written on a thread of its own while the run finishes its totals:
// sheets are handed over in order as they are ready and written into a temporary file beside
// `path` (its folder made when missing); the save_file below waits for the last one and
// renames the file into place.
// The workbook holds a share of every sheet handed over: a sheet lives as long as the thread
// may read it, whatever becomes of the caller's handles or of the caller's frame.
// Destroyed before it is committed, it stops after the sheet in hand and leaves nothing behind.
class BackgroundWorkbook {
 public:
  BackgroundWorkbook(std::filesystem::path path, std::size_t sheets);
  ~BackgroundWorkbook();
  BackgroundWorkbook(const BackgroundWorkbook&) = delete;
  BackgroundWorkbook& operator=(const BackgroundWorkbook&) = delete;

  // The next sheet. Throws std::logic_error for a null sheet, for one more sheet than the
  // workbook was made for, and once commit has been called.
  void add(std::shared_ptr<const Table> table);
  void add_source(std::shared_ptr<const SheetSource> sheet);
  // Waits for the last sheet, then renames the file into place; throws what writing threw.
  // Throws std::logic_error, without waiting, before the last sheet has been added (it could
  // never come) and when called again, whether the first call succeeded or failed.
  void commit();

 private:
  enum class State { WRITING, COMMITTED, FAILED };

  void write(const std::stop_token& stop);
  [[noreturn]] void refuse(std::string_view why) const;

  std::filesystem::path path_;
  std::size_t sheets_;
  State state_ = State::WRITING;  // the caller's thread alone reads and writes it
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::vector<std::shared_ptr<const SheetSource>> tables_;
  std::exception_ptr error_;  // set by the thread, read once it is joined
  std::optional<platform::TemporaryFile> file_;  // made by the thread, committed once it is joined
  // Last: it starts once everything it reads exists, and is stopped and joined before any of
  // that is destroyed.
  std::jthread worker_;
};

// What writes a whole estimation XML document, declaration first, into a stream writer.
using DocumentWriter = std::function<void(xml::StreamWriter&)>;

// save_file for a fault-free run whose workbook is already being written: the XML is written
// under a temporary name while the workbook's last sheets are written, then the files are
// put in place in their order. `workbook` must have been made for output_folder/result.xlsx.
void save_file(BackgroundWorkbook& workbook, const DocumentWriter& document,
               const std::filesystem::path& output_folder, std::string_view code_version,
               const std::tm& execution_time, std::string_view model_path_input, const DICT_ERROR& error_dict,
               std::ostream& console, const std::function<void(std::string_view)>& before_write = {});
// The same for a document held as a tree.
void save_file(BackgroundWorkbook& workbook, const xml::Element& document,
               const std::filesystem::path& output_folder, std::string_view code_version,
               const std::tm& execution_time, std::string_view model_path_input, const DICT_ERROR& error_dict,
               std::ostream& console, const std::function<void(std::string_view)>& before_write = {});

// The parts of save_file, for callers that need only one file.
// log.txt's bytes; throws UnknownErrorCode after appending what comes before the unknown code.
void append_log_text(std::string& out, std::string_view code_version, const std::tm& execution_time,
                     std::string_view model_path_input, const DICT_ERROR& error_dict);
void write_workbook(const std::filesystem::path& path, const Sheets& tables);

}  // namespace zn
