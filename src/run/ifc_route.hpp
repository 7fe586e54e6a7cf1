// The IFC half of the conversion run: the loop that drives one processor per IFC file, with
// one error register shared by all of them, and the tables made from the records it gathers.
// Console lines go to the stream the caller passes, so that the window, the command-line
// tool and the tests each choose where they land.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ifc/ifc_file_processor.hpp"
#include "ifc/records.hpp"
#include "output/bcf_writer.hpp"
#include "shared/error_register.hpp"
#include "shared/table.hpp"
#include "shared/util.hpp"

namespace zn {

// Where a run stands, for a progress display: the phase, and while a model is read the file
// (1-based) of how many, and the objects walked of how many.
struct RunProgress {
  enum class Phase { CODEDATA, OPEN, CONVERT, TOTALS, LOG, WORKBOOK, XML };
  Phase phase = Phase::CODEDATA;
  std::size_t file = 0, files = 0;
  std::size_t objects_done = 0, objects = 0;
};
using ProgressFunc = std::function<void(const RunProgress&)>;

struct IfcRunResult {
  std::shared_ptr<DICT_ERROR> error_dict = std::make_shared<DICT_ERROR>();
  // Whether the data-check workbook is written when the register holds faults; cleared by any
  // path fault.
  bool data_check = true;
  // Records of every file whose convert ran to its end, in file order.
  ifc::RecordLists records;
  // Of the last file whose convert completed having read at least one quantity set.
  std::optional<std::string> project_name;
  std::optional<std::string> applicable_date;
  // Of every file opened, in file order: its base name and the GlobalId of its one IfcProject
  // (empty when that cannot be read).
  std::vector<std::pair<std::string, std::string>> project_ids;
};

// The file loop over the IFC paths of the model path text (one path, or several joined by
// ";"), in order. Faults of the files are in the register; a failure that is no fault of a
// file (a program fault) is thrown.
IfcRunResult convert_ifc(const std::string& model_path_text, std::shared_ptr<const CodedataTable> table,
                         const std::string& code_version, std::ostream& console, const ProgressFunc& progress = {});
// The same over paths already split.
IfcRunResult convert_ifc(const std::vector<std::string>& paths, std::shared_ptr<const CodedataTable> table,
                         const std::string& code_version, std::ostream& console, const ProgressFunc& progress = {});

// The object table (a sheet of the data-check workbook) and the quantity table (the input of
// the totals): columns in order of first appearance over the records.
Table make_object_table(const IfcRunResult& run);
ifc::RecordTable make_quantity_table(const IfcRunResult& run);

// The objects of the object table that carry each code, by model file, with each file's
// IfcProject: what faults.bcfzip selects. Reads the records once and keeps only GlobalIds.
bcf::FaultObjects make_fault_objects(const IfcRunResult& run);

}  // namespace zn
