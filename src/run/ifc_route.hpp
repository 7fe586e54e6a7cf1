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
#include "output/sheet_source.hpp"
#include "shared/error_register.hpp"
#include "shared/table.hpp"
#include "shared/util.hpp"

namespace zn {

// Where a run stands, for a progress display: the phase; while a model is read the file
// (1-based) of how many, and the objects walked of how many; while the run's own files are
// written (LOG, WORKBOOK, XML) the file being written (1-based) of how many the run writes.
// A count of 0 is not known.
struct RunProgress {
  enum class Phase { CODEDATA, OPEN, CONVERT, TOTALS, LOG, WORKBOOK, XML };
  Phase phase = Phase::CODEDATA;
  std::size_t file = 0, files = 0;
  std::size_t objects_done = 0, objects = 0;
};
using ProgressFunc = std::function<void(const RunProgress&)>;

struct IfcRunResult {
  DICT_ERROR error_dict;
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

// The object records and the quantity records as tables of cells, columns in order of first
// appearance over the records. The run itself makes neither: the object sheet (ObjectSheet
// below) and the totals read the records directly; these are what their output is tested
// against.
Table make_object_table(const IfcRunResult& run);

// The object sheet read straight from the run's object records, each row only the cells its
// record has: the same sheet as make_object_table's table without its grid of cells (a model
// of 400,000 objects and 350 columns would make 140 million of them). Holds a share of the run.
class ObjectSheet final : public SheetSource {
 public:
  explicit ObjectSheet(std::shared_ptr<const IfcRunResult> run);
  std::size_t column_count() const override { return names_.size(); }
  std::size_t row_count() const override { return names_.empty() ? 0 : records().size(); }
  std::string_view column_name(std::size_t column) const override { return names_[column]; }
  void read_row(std::size_t row, RowCells& cells) const override;
  bool empty() const { return column_count() == 0 || row_count() == 0; }

 private:
  const ifc::RecordList& records() const { return run_->records.object_data; }

  std::shared_ptr<const IfcRunResult> run_;
  std::vector<std::string> names_;
  std::vector<std::uint32_t> column_;  // by key id
  mutable std::vector<std::string> joined_;  // texts of the list cells of the row read last
};
ifc::RecordTable make_quantity_table(const IfcRunResult& run);

// The objects of the object table that carry each code, by model file, with each file's
// IfcProject: what faults.bcfzip selects. Reads the records once and keeps only GlobalIds.
bcf::FaultObjects make_fault_objects(const IfcRunResult& run);

}  // namespace zn
