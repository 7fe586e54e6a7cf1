#include "run/ifc_route.hpp"

#include <algorithm>
#include <future>

#include "ifc/checks.hpp"
#include "shared/enum.hpp"
#include "shared/messages.hpp"

namespace zn {

namespace {

void spaced_line(std::ostream& out, std::string_view a, std::string_view b = {}) {
  out << a << b << messages::console::SPACED_END;
}

// The GlobalId of the model's IfcProject, or "" when it has none that reads as a text (opening
// has checked that there is exactly one).
std::string project_global_id(const step::File& model) {
  const std::vector<step::Instance> projects = model.instances_of("IfcProject");
  if (projects.size() != 1) return {};
  try {
    const step::Value id = projects[0].attribute(0);
    return id.kind() == step::Kind::STRING ? id.as_string() : std::string();
  } catch (const step::StepError&) {
    return {};  // the BCF file's header then names no project; the walk reports the value
  }
}

}  // namespace

IfcRunResult convert_ifc(const std::string& model_path_text, std::shared_ptr<const CodedataTable> table,
                         const std::string& code_version, std::ostream& console, const ProgressFunc& progress) {
  return convert_ifc(extract_files(model_path_text), std::move(table), code_version, console, progress);
}

IfcRunResult convert_ifc(const std::vector<std::string>& paths, std::shared_ptr<const CodedataTable> table,
                         const std::string& code_version, std::ostream& console, const ProgressFunc& progress) {
  const std::string_view type = BimCimModelType::IFC.value;
  IfcRunResult run;
  spaced_line(console, type, messages::console::START);
  // One set of tree-code lookups for every file of the run, built on a second thread while
  // the first file is opened: the opening reads only the model, the lookups only the table.
  std::shared_future<std::shared_ptr<const ifc::CodedataIndex>> index =
      std::async(std::launch::async, [table] { return std::make_shared<const ifc::CodedataIndex>(*table); }).share();
  RunProgress at;
  at.files = paths.size();
  auto report = [&](RunProgress::Phase phase) {
    at.phase = phase;
    if (progress) progress(at);
  };
  // Each file's processor records into the run's one register; the table and the register
  // outlive it, being held for the whole loop. While a file is converted, the next one is
  // read on a second thread (read_model records nothing), so a run of several files keeps
  // both cores busy; what it found is recorded when the loop reaches that file, so the
  // register, the records and the console lines are those of one file after another. At
  // most two models are in memory at once.
  std::vector<std::unique_ptr<IfcFileProcessor>> processors;
  processors.reserve(paths.size());
  for (const std::string& path : paths)
    processors.push_back(std::make_unique<IfcFileProcessor>(code_version, path, *table, run.error_dict));
  auto read_ahead = [&](std::size_t i) {
    return std::async(std::launch::async, [&processor = *processors[i]] { return processor.read_model(); });
  };
  std::future<IfcFileProcessor::ReadModel> next;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    IfcFileProcessor& processor = *processors[i];
    ++at.file;
    at.objects_done = at.objects = 0;
    console << type << messages::console::READING << "\n";
    console << messages::console::FILE_NAME << " " << ifc::base_name(paths[i]) << messages::console::SPACED_END;
    report(RunProgress::Phase::OPEN);
    std::optional<step::File> model;
    try {
      model.emplace(processor.open_file(next.valid() ? next.get() : processor.read_model()));
    } catch (const IfcReadError&) {
      run.data_check = false;
      continue;
    } catch (const InvalidIfcError&) {
      continue;
    }
    if (i + 1 < paths.size()) next = read_ahead(i + 1);
    run.project_ids.emplace_back(processor.file_name(), project_global_id(*model));
    processor.set_codedata_index(index.get());
    spaced_line(console, type, messages::console::READ_DONE);
    spaced_line(console, type, messages::console::CONVERTING);
    report(RunProgress::Phase::CONVERT);
    if (progress)
      processor.set_progress([&](std::size_t done, std::size_t total) {
        at.objects_done = done;
        at.objects = total;
        report(RunProgress::Phase::CONVERT);
      });
    try {
      IfcConvertResult r = processor.convert(*model, run.records.object_data, run.records.qto_data, code_version);
      // A file that read no quantity set has no date to give (its objects' sets may hang
      // on type objects only): the header keeps that of the last file that read one.
      if (r.set_read) {
        run.project_name = std::move(r.project_name);
        run.applicable_date = std::move(r.applicable_date);
      }
    } catch (const IfcPropertySetError&) {
      continue;
    }
    spaced_line(console, type, messages::console::CONVERT_DONE);
  }
  return run;
}

Table make_object_table(const IfcRunResult& run) { return ifc::cell_table_from_records(run.records.object_data); }

ObjectSheet::ObjectSheet(std::shared_ptr<const IfcRunResult> run) : run_(std::move(run)) {
  column_ = ifc::column_order(records(), names_);
}

void ObjectSheet::read_row(std::size_t row, RowCells& cells) const {
  cells.clear();
  std::size_t lists = 0;
  const ifc::RecordList& list = records();
  for (const ifc::Field& f : list.fields(row)) {
    CellView v;
    switch (f.kind()) {
      case ifc::FieldKind::ABSENT: continue;
      case ifc::FieldKind::INTEGER:
        v.kind = CellKind::INTEGER;
        v.integer = f.integer();
        break;
      case ifc::FieldKind::REAL:
        v.kind = CellKind::REAL;
        v.real = f.real();
        break;
      case ifc::FieldKind::TEXT:
        v.kind = CellKind::TEXT;
        v.text = list.text(f);
        break;
      case ifc::FieldKind::TEXT_LIST: {
        // A list's items joined by ",", as in the table of cells.
        if (lists == joined_.size()) joined_.emplace_back();
        std::string& joined = joined_[lists++];
        joined.clear();
        bool first = true;
        for (ifc::TextRef item : list.list(f)) {
          if (!first) joined += ',';
          joined += list.text(item);
          first = false;
        }
        v.kind = CellKind::TEXT;
        v.text = joined;
        break;
      }
    }
    cells.emplace_back(column_[f.key()], v);
  }
  // A record's fields stand in the order its keys were first set, which need not be the
  // order of the columns; a row has a few dozen cells at most.
  std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

ifc::RecordTable make_quantity_table(const IfcRunResult& run) {
  return ifc::table_from_records(run.records.qto_data);
}

bcf::FaultObjects make_fault_objects(const IfcRunResult& run) {
  const ifc::RecordList& records = run.records.object_data;
  constexpr std::uint32_t kNone = ~std::uint32_t{0};
  std::uint32_t code_key = kNone, file_key = kNone, guid_key = kNone;
  for (std::uint32_t k = 0; k < records.key_count(); ++k) {
    const std::string_view name = records.key_name(k);
    if (name == IfcObjectColumn::ERROR_CODE.value) code_key = k;
    else if (name == IfcObjectColumn::FILE_NAME.value) file_key = k;
    else if (name == IfcObjectColumn::GUID.value) guid_key = k;
  }
  bcf::FaultObjects objects;
  for (const auto& [file, id] : run.project_ids) objects.set_project(file, id);
  if (code_key == kNone) return objects;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::string_view codes, file, guid;
    for (const ifc::Field& f : records.fields(i)) {
      if (f.kind() != ifc::FieldKind::TEXT) continue;
      if (f.key() == code_key) codes = records.text(f);
      else if (f.key() == file_key) file = records.text(f);
      else if (f.key() == guid_key) guid = records.text(f);
    }
    if (!codes.empty()) objects.add_object(file, codes, guid);
  }
  return objects;
}

}  // namespace zn
