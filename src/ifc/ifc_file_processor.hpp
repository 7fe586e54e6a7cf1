// The processor of one IFC file: opens and checks it, preprocesses its property values in
// memory, and walks its objects into object and quantity records, reading each quantity
// property set with the reader of its layout (v1.3 or v0.2) against the tree code.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "ifc/checks.hpp"
#include "ifc/codedata_index.hpp"
#include "ifc/records.hpp"
#include "ifc/step/step.hpp"
#include "shared/error_register.hpp"
#include "shared/table.hpp"

namespace zn {

// The fatal faults of one IFC file; each carries the error code, already recorded in the
// register, as its message.
class IfcReadError : public std::runtime_error {  // the input path is unusable
 public:
  explicit IfcReadError(const std::string& code) : std::runtime_error(code) {}
};
class InvalidIfcError : public std::runtime_error {  // the file is not a usable IFC model
 public:
  explicit InvalidIfcError(const std::string& code) : std::runtime_error(code) {}
};
class IfcPropertySetError : public std::runtime_error {  // no quantity set, or both layouts
 public:
  explicit IfcPropertySetError(const std::string& code) : std::runtime_error(code) {}
};

// A model value the reader cannot decode (a malformed value, a reference to an instance that
// does not exist), met while preprocessing or walking. No error code would send the model's
// author to it, so it is no fault of the register: it ends the run as an unexpected failure,
// and its message names the file, where the value stands and what could not be decoded.
class IfcDecodeError : public std::runtime_error {
 public:
  explicit IfcDecodeError(const std::string& message) : std::runtime_error(message) {}
};

namespace ifc {

// An object-record list (keys of IfcObjectColumn registered first) and a quantity-record list
// (keys of IfcQuantityColumn), sharing one text pool.
struct RecordLists {
  std::shared_ptr<TextPool> texts = std::make_shared<TextPool>();
  RecordList object_data;
  RecordList qto_data;
  RecordLists();
};

namespace detail {
struct Walk;
}

}  // namespace ifc

// What convert returns: the project's LongName and the applicable date of the last quantity
// set read (absent when that set's name holds none, "" when no set was read), and whether any
// quantity set was read at all.
struct IfcConvertResult {
  std::optional<std::string> project_name;
  std::optional<std::string> applicable_date;
  bool set_read = false;
};

class IfcFileProcessor {
 public:
  // The processor reads `df_cwts` and records into `error_dict` without owning either: the
  // IFC route keeps the run's table and its one register alive across every file's processor.
  IfcFileProcessor(std::string code_version, std::string input_path, const CodedataTable& df_cwts,
                   DICT_ERROR& error_dict);
  // A temporary table would be gone before the processor reads it.
  IfcFileProcessor(std::string, std::string, const CodedataTable&&, DICT_ERROR&) = delete;
  IfcFileProcessor(const IfcFileProcessor&) = delete;
  IfcFileProcessor& operator=(const IfcFileProcessor&) = delete;

  // Shares tree-code lookups built once per run. Without it the processor builds its own from
  // the tree code when it first needs them.
  void set_codedata_index(std::shared_ptr<const ifc::CodedataIndex> index) { index_ = std::move(index); }

  // Called during convert with the objects walked and the objects of the model, every few
  // thousand objects and once at the end.
  void set_progress(std::function<void(std::size_t done, std::size_t total)> progress) {
    progress_ = std::move(progress);
  }

  // Checks the path and opens the model: IfcReadError for a path fault (recorded under ""),
  // InvalidIfcError for a file that is not a usable model (recorded under the base name),
  // IfcDecodeError for a value that preprocessing cannot decode. Returns the preprocessed model.
  step::File open_file() { return open_file(read_model()); }

  // open_file in two steps. read_model checks the path, opens and preprocesses the model and
  // records nothing, so that a run can read the next file on a second thread while it
  // converts the current one; open_file then records what was found and throws as above.
  struct ReadModel {
    ifc::ErrorCode path_fault;
    ifc::ValidModel valid;
  };
  ReadModel read_model();
  step::File open_file(ReadModel read);

  // Takes every ASCII space out of the description and text value of "体系コード" single
  // values and out of the description of single values whose name begins with "数量", whose
  // name becomes "数量". Writes in memory only.
  step::File& _preprocess(step::File& model);

  // Walks every object into one record of each list (or neither, for an object with several
  // quantity sets of the year-month). Raises IfcPropertySetError for a layout fault, and
  // IfcDecodeError for a model value the reader cannot decode (the first in file order).
  IfcConvertResult convert(step::File& model, ifc::RecordList& object_data, ifc::RecordList& qto_data,
                           const std::string& code_version);

  // Records a fault under the file's base name and appends the code to the open object
  // record's error codes; with a class name and a GlobalId, also where the fault stands.
  void handle_error(const std::string& code, ifc::RecordList& object_record, std::string_view class_name = {},
                    std::string_view global_id = {});

  static std::optional<std::string> extract_date(std::string_view set_name);

  // The base name of input_path: its last component.
  std::string file_name() const;

  // A model with at least that many objects is walked in two halves on two threads, and one
  // with that many single values preprocessed so (tests set it low to compare both ways).
  void set_parallel_from(std::size_t count) { parallel_from_ = count; }

  std::string code_version;
  std::string input_path;

 private:
  const ifc::CodedataIndex& index();
  [[noreturn]] void undecodable(const step::StepError& e) const;
  IfcConvertResult walk_objects(const step::File& model, ifc::RecordList& object_data, ifc::RecordList& qto_data,
                                const std::string& code_version);
  friend struct ifc::detail::Walk;

  const CodedataTable& df_cwts_;
  DICT_ERROR& error_dict_;
  std::shared_ptr<const ifc::CodedataIndex> index_;
  std::function<void(std::size_t, std::size_t)> progress_;
  std::string codes_;  // reused when an object's error codes grow
  std::size_t parallel_from_ = 4096;
};

}  // namespace zn
