#include "run/run.hpp"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include <fmt/format.h>

#include "civil/civil_file_processor.hpp"
#include "platform/thread_priority.hpp"
#include "run/civil_sheet.hpp"
#include "civil/civil_sheet/civil_xlsx_processor.hpp"
#include "civil/land_xml/land_xml_processor.hpp"
#include "codedata/codedata_loader.hpp"
#include "ifc/checks.hpp"
#include "ifc/quantity_totals.hpp"
#include "output/bcf_writer.hpp"
#include "output/output_writer.hpp"
#include "run/selection_checks.hpp"
#include "shared/enum.hpp"
#include "shared/error_register.hpp"
#include "shared/messages.hpp"
#include "shared/model_types.hpp"

namespace zn {

namespace fs = std::filesystem;
namespace console = messages::console;
namespace box = messages::box;
namespace output_file = messages::output_file;

namespace {

std::tm local_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string format_time(const std::tm& tm) {
  char buf[32];
  const std::string format(DATETIME_FORMAT);
  std::strftime(buf, sizeof buf, format.c_str(), &tm);
  return buf;
}

// The settings the run saves: the workbook and the model type chosen, and the path text under
// the key of that type. Keys keep their place; a missing key goes at the end.
void update_settings(Settings& settings, const RunSelection& selection) {
  settings[std::string(ConfigKeys::CODEDATA.value)] = selection.codedata_name;
  settings[std::string(ConfigKeys::INPUT_TYPE.value)] = selection.model_type;
  if (const std::optional<std::string> key = model_path_key(selection.model_type))
    settings[*key] = selection.model_path_text;
}

// The run once the selection is saved: the route of the model type, under the exception
// handling of the caller.
class Run {
 public:
  Run(const RunSelection& selection, const RunContext& context, RunOutcome& outcome, const std::tm& time,
      bool write_bcf)
      : selection_(selection),
        context_(context),
        console_(*context.console),
        outcome_(outcome),
        time_(time),
        write_bcf_(write_bcf) {}

  void ifc_route(const std::string& workbook_path) {
    const auto table = std::make_shared<const CodedataTable>(load_codedata(workbook_path));
    const std::string code_version = get_code_version(workbook_path);

    // Shared with the workbook, whose object sheet reads the records while this frame makes
    // the totals, and may still be writing when this frame is left.
    const auto run = std::make_shared<const IfcRunResult>(convert_ifc(
        selection_.model_path_text, table, code_version, console_, [this](const RunProgress& p) { report(p); }));
    const auto objects = std::make_shared<const ObjectSheet>(run);
    const DICT_ERROR& errors = run->error_dict;
    outcome_.error_count = total_error_count(errors);

    std::optional<BackgroundWorkbook> workbook;
    std::optional<xml::Element> document;
    Table headed_empty;
    std::optional<Sheets> fault_sheets;
    std::function<bcf::FaultObjects()> fault_objects;
    if (!errors.empty()) {
      if (write_bcf_) fault_objects = [&run = *run] { return make_fault_objects(run); };
      // The object sheet goes with the log unless a path fault stopped the checks; without
      // objects it still shows its header, so the user sees which columns were checked.
      if (run->data_check) {
        if (objects->empty()) {
          for (const EnumText& c : IfcObjectColumn::members) headed_empty.add_column(std::string(c.value), {});
          fault_sheets = Sheets{&headed_empty};
        } else {
          fault_sheets = Sheets{objects.get()};
        }
      }
    } else {
      // The workbook takes longest to write: its object sheet is written on a second thread
      // while the totals and the XML are made.
      workbook.emplace(fs::path(*outcome_.output_folder) / output_file::WORKBOOK, 2);
      workbook->add_source(objects);
      report({RunProgress::Phase::TOTALS});
      ifc::AggregateData totals = ifc::create_aggregate_data(*table, run->records.qto_data,
                                                             PreprocessedCodedataColumn::UNIT_FOR_ESTIMATION.value);
      // The quantity sheet is the workbook's alone from here on; the XML is made from the other table.
      workbook->add(std::make_shared<const Table>(std::move(totals.df_qto_to_xlsx)));
      document = ifc::create_xml_from_dict(ifc::create_dict_from_dataframe(totals.df_qto_to_xml), run->project_name,
                                           run->applicable_date);
    }
    finish({.type = BimCimModelType::IFC.value,
            .code_version = code_version,
            .errors = errors,
            .faults = !errors.empty(),
            .fault_count = outcome_.error_count,
            .fault_sheets = std::move(fault_sheets),
            .workbook = workbook ? &*workbook : nullptr,
            .document = document ? DocumentWriter([&](xml::StreamWriter& writer) {
              writer.declaration();
              writer.element(*document);
            })
                                 : DocumentWriter(),
            .fault_objects = std::move(fault_objects),
            .done_line = DoneLine::AFTER_BOX});
  }

  // The route of a J-LandXML file or a civil Excel workbook: one processor recording into the
  // run's civil register, which outlives the route for civil_fatal_fault. The table is declared
  // before the processor, so it outlives the processor that reads it on every way out.
  void civil_route(const std::string& workbook_path) {
    const std::string& type = selection_.model_type;
    CodedataTable table = load_codedata(workbook_path);
    civil_codedata_to_text(table);
    code_version_ = get_code_version(workbook_path);
    console_ << type << console::START << console::SPACED_END;
    const std::unique_ptr<CivilFileProcessor> civil =
        make_civil_processor(type, code_version_, selection_.model_path_text, table, civil_errors_);
    console_ << type << console::READING << "\n";
    console_ << console::FILE_NAME << " " << ifc::base_name(selection_.model_path_text)
             << console::SPACED_END;
    report({RunProgress::Phase::OPEN, 1, 1});
    civil->open_file();
    console_ << type << console::READ_DONE << console::SPACED_END;
    console_ << type << console::CONVERTING << console::SPACED_END;
    report({RunProgress::Phase::CONVERT, 1, 1});
    // A model without faults: its sheet is written on a second thread while the totals and
    // the XML are made. The workbook shares the sheet, so this frame may be left at any point.
    std::optional<BackgroundWorkbook> workbook;
    auto start_workbook = [&](std::shared_ptr<const civil::CivilTable> ready) {
      workbook.emplace(fs::path(*outcome_.output_folder) / output_file::WORKBOOK, 1);
      workbook->add_source(std::make_shared<const CivilSheet>(std::move(ready)));
      // Compressing the sheet is the longest of what is left: the totals and the XML, made on
      // this thread meanwhile, leave the cores to it.
      platform::lower_this_thread_priority();
    };
    civil->build_sheet_into(start_workbook);
    CivilConvertResult converted = civil->convert();

    outcome_.error_count = total_error_count(civil_errors_);
    if (converted.xml) {
      console_ << type << console::CONVERT_DONE << console::SPACED_END;
      // A processor that built the sheet elsewhere hands it over whole: the workbook owns it,
      // so a failure while saving cannot leave the thread reading a table already gone.
      if (!workbook) start_workbook(std::make_shared<const civil::CivilTable>(std::move(converted.df_civil)));
    }
    const CivilSheet fault_sheet(converted.df_civil);
    finish({.type = type,
            .code_version = code_version_,
            .errors = civil_errors_,
            .faults = !converted.xml,
            .fault_count = model_file_fault_count(),
            .fault_sheets = Sheets{&fault_sheet},
            .workbook = converted.xml ? &*workbook : nullptr,
            .document = converted.xml ? DocumentWriter([&](xml::StreamWriter& writer) { converted.xml->write(writer); })
                                      : DocumentWriter(),
            .done_line = DoneLine::BEFORE_BOX});
  }

  // A fault that stopped the reading of the civil file: only the log is written.
  void civil_fatal_fault(const std::string& code) {
    const std::string& type = selection_.model_type;
    console_ << type << console::READ_ERROR << console::SPACED_END;
    const std::string message = coded_message(code) + "\n";
    const DICT_ERROR& errors = civil_errors_;
    outcome_.error_count = total_error_count(errors);
    save_file(std::nullopt, nullptr, fs::path(*outcome_.output_folder), code_version_, time_,
              selection_.model_path_text, errors, console_, saving(1));
    print_done(type);
    outcome_.status = RunStatus::FAULTS;
    context_.dialogue(message, ErrorLevel::ERROR, context_.parent);
  }

  // Where the run stood, for the report of an unexpected failure.
  std::string where() const {
    if (writing_bcf_) return fmt::format("while writing {}", output_file::BCF);
    using P = RunProgress::Phase;
    switch (at_.phase) {
      case P::CODEDATA: return "while loading the tree code";
      case P::OPEN: return fmt::format("while opening model file {} of {}", at_.file, at_.files);
      case P::CONVERT:
        return fmt::format("while converting model file {} of {} (object {} of {})", at_.file, at_.files,
                           at_.objects_done, at_.objects);
      case P::TOTALS: return "while totalling the quantities";
      case P::LOG: return fmt::format("while writing {}", output_file::LOG);
      case P::WORKBOOK: return fmt::format("while writing {}", output_file::WORKBOOK);
      case P::XML: return fmt::format("while writing {}", output_file::XML);
    }
    return {};
  }

 private:
  CodedataTable load_codedata(const std::string& workbook_path) {
    report({RunProgress::Phase::CODEDATA});
    CodedataLoadResult loaded = open_codedata_file(workbook_path);
    if (!loaded.ok()) throw CodedataReadError(loaded.code.value_or(""));
    return std::move(*loaded.data);
  }

  // Each route keeps the order its users have always seen: the IFC route prints its closing
  // console line once the outcome box is closed, the civil route before the box opens.
  enum class DoneLine { AFTER_BOX, BEFORE_BOX };

  // What a route hands to the end both routes share.
  struct RouteEnd {
    std::string_view type;  // the model type's text, in the console lines and the box
    std::string_view code_version;
    const DICT_ERROR& errors;
    bool faults;
    std::int64_t fault_count;  // what the box of a run with faults counts
    // A run with faults: the sheets saved with its log, when the route has them.
    std::optional<Sheets> fault_sheets;
    // A fault-free run: its workbook, already being written, and its estimation XML.
    BackgroundWorkbook* workbook = nullptr;
    DocumentWriter document;
    // A run with faults that was asked for faults.bcfzip: gathers the objects its topics
    // select, once the other files are written.
    std::function<bcf::FaultObjects()> fault_objects;
    DoneLine done_line = DoneLine::AFTER_BOX;
  };

  // The end of either route: the fault line, the run's files, the outcome box and the closing
  // console line. faults.bcfzip comes after the other files and before the box: a failure to
  // write it ends the run as an unexpected failure, like that of any other file.
  void finish(const RouteEnd& end) {
    std::string message;
    ErrorLevel level;
    if (end.faults) {
      console_ << end.type << console::READ_ERROR << console::SPACED_END;
      message = fmt::format(box::FAULTS, end.type, console::READ_ERROR, end.fault_count, *outcome_.output_folder,
                            output_file::LOG);
      if (end.fault_sheets) message += fmt::format(box::FAULTS_WORKBOOK, output_file::WORKBOOK);
      level = ErrorLevel::ERROR;
    } else {
      message = success_message();
      level = ErrorLevel::INFO;
    }
    const fs::path folder(*outcome_.output_folder);
    if (end.faults) {
      save_file(end.fault_sheets, nullptr, folder, end.code_version, time_, selection_.model_path_text, end.errors,
                console_, saving(end.fault_sheets ? 2 : 1));
      if (end.fault_objects) {
        writing_bcf_ = true;
        bcf::save_bcf(folder, end.errors, end.fault_objects(), time_, console_);
        writing_bcf_ = false;
      }
    } else {
      // The XML text is made while the workbook is still being written.
      save_file(*end.workbook, end.document, folder, end.code_version, time_, selection_.model_path_text, end.errors,
                console_, saving(3));
    }
    if (end.done_line == DoneLine::BEFORE_BOX) print_done(end.type);
    outcome_.status = end.faults ? RunStatus::FAULTS : RunStatus::SUCCESS;
    context_.dialogue(message, level, context_.parent);
    if (end.done_line == DoneLine::AFTER_BOX) print_done(end.type);
  }

  void print_done(std::string_view type) { console_ << type << console::DONE << console::SPACED_END << std::flush; }

  // The civil box counts the faults of the model file alone.
  std::int64_t model_file_fault_count() const {
    std::int64_t count = 0;
    if (const FileErrors* entry = civil_errors_.find(std::string(ifc::base_name(selection_.model_path_text))))
      for (const auto& [code, e] : *entry) count += e.count;
    return count;
  }

  std::string success_message() const {
    return fmt::format(box::SUCCESS, *outcome_.output_folder, output_file::LOG, output_file::WORKBOOK,
                       output_file::XML);
  }

  // Hears each file as save_file starts it, of the `files` the call writes (the log, then the
  // workbook when there is one, then the XML when there is one).
  std::function<void(std::string_view)> saving(std::size_t files) {
    return [this, files, file = std::size_t{0}](std::string_view name) mutable {
      report({name == output_file::LOG        ? RunProgress::Phase::LOG
              : name == output_file::WORKBOOK ? RunProgress::Phase::WORKBOOK
                                              : RunProgress::Phase::XML,
              ++file, files});
    };
  }

  void report(const RunProgress& p) {
    at_ = p;
    if (context_.progress) context_.progress(p);
  }

  const RunSelection& selection_;
  const RunContext& context_;
  std::ostream& console_;
  RunOutcome& outcome_;
  const std::tm& time_;
  const bool write_bcf_;
  bool writing_bcf_ = false;
  RunProgress at_;
  // The civil route's register lives until the run's handling of its fatal faults is done.
  DICT_ERROR civil_errors_;
  std::string code_version_;
};

void report_unexpected(const RunContext& context, std::string_view kind, std::string_view what,
                       std::string_view where) {
  context.dialogue(std::string(box::UNEXPECTED_ERROR), ErrorLevel::ERROR, context.parent);
  *context.diagnostics << "unexpected failure " << where << ": " << kind << ": " << what << std::endl;
}

// The fatal-fault handling of the civil route; a failure within it is reported like any
// unexpected failure.
void civil_fatal_fault(Run& run, const RunContext& context, RunOutcome& outcome, const std::string& code) {
  try {
    run.civil_fatal_fault(code);
  } catch (const std::exception& e) {
    report_unexpected(context, type_name(typeid(e)), e.what(), run.where());
    outcome.status = RunStatus::NOT_CONVERTED;
  }
}

}  // namespace

std::unique_ptr<CivilFileProcessor> make_civil_processor(const std::string& model_type,
                                                         const std::string& code_version,
                                                         const std::string& input_path, const CodedataTable& table,
                                                         DICT_ERROR& error_dict) {
  const ModelType* type = find_model_type(model_type);
  if (type && type->id == ModelTypeId::XML)
    return std::make_unique<XmlFileProcessor>(code_version, input_path, table, error_dict);
  if (type && type->id == ModelTypeId::EXCEL)
    return std::make_unique<CivilXlsxProcessor>(code_version, input_path, table, error_dict);
  throw std::invalid_argument(model_type + " は未定義のクラスタイプです。");
}

std::int64_t total_error_count(const DICT_ERROR& error_dict) {
  std::int64_t n = 0;
  for (const auto& [file, codes] : error_dict)
    for (const auto& [code, entry] : codes) n += entry.count;
  return n;
}

namespace {

std::string civil_code_text(const Cell& cell, std::string_view column) {
  switch (kind_of(cell)) {
    case CellKind::MISSING: return "nan";
    case CellKind::INTEGER: return std::to_string(std::get<std::int64_t>(cell));
    case CellKind::BOOLEAN: return std::get<bool>(cell) ? "1" : "0";
    case CellKind::REAL: {
      const double v = std::get<double>(cell);
      if (std::isnan(v)) return "nan";
      if (std::isinf(v))
        throw std::invalid_argument(fmt::format("the tree-code column {} holds an infinite number", column));
      std::string s = fmt::format("{:.0f}", std::trunc(v));
      return s == "-0" ? "0" : s;
    }
    case CellKind::TEXT: {
      const std::string& s = std::get<std::string>(cell);
      if (std::optional<std::string> t = ifc::whole_number(s)) return *t;
      throw std::invalid_argument(
          fmt::format("the tree-code column {} holds \"{}\", which is not a whole number", column, s));
    }
  }
  return {};
}

}  // namespace

void civil_codedata_to_text(CodedataTable& table) {
  namespace col = PreprocessedCodedataColumn;
  for (const EnumText& c : {col::CODE_L0, col::CODE_L1, col::CODE_L2, col::CODE_L3, col::PROPERTY,
                            col::CLASSIFICATION, col::QUESTION, col::ANSWER})
    for (Cell& cell : table.column(c.value)) cell = civil_code_text(cell, c.value);
}

std::optional<StartupState> start_up(std::ostream& console, const DialogueFunc& dialogue, void* parent) {
  const fs::path folder = fs::current_path();
  std::optional<std::vector<std::string>> paths = get_codedata_paths();
  if (const std::optional<std::string> code = check_for_errors_on_exe_startup(folder, paths)) {
    console << messages::console::STARTUP_ERROR << std::endl;
    dialogue(startup_error_message(*code, folder), ErrorLevel::ERROR, parent);
    return std::nullopt;
  }
  StartupState state{std::move(*paths), {}};
  state.settings = set_default_config(CONFIG_PATH, fs::path(state.codedata_paths.front()).filename().string());
  return state;
}

std::string output_root() { return fs::absolute(fs::path(OUTPUT_DIR)).lexically_normal().generic_string(); }

std::string new_output_folder(const std::string& output_dir, std::time_t& time) {
  for (;; ++time) {
    std::string folder = output_dir + "/" + format_time(local_time(time));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) return folder;
  }
}

RunOutcome execute(const RunSelection& selection, Settings& settings, const RunContext& context) {
  RunOutcome outcome;
  switch (check_for_errors_on_execution(selection.model_type, selection.model_path_text, context.codedata_directory,
                                        selection.codedata_name, context.post_warning, context.dialogue,
                                        context.parent)) {
    case PreRunResult::WARNING: return outcome;
    case PreRunResult::CODEDATA_MISSING: outcome.close_window = true; return outcome;
    case PreRunResult::OK: break;
  }

  std::time_t now = std::time(nullptr);
  outcome.output_folder = new_output_folder(context.output_dir, now);
  const std::tm run_time = local_time(now);

  update_settings(settings, selection);
  try {
    write_config(context.config_path, settings);
  } catch (const std::exception& e) {
    // Nothing is loaded before the selection is saved; a run that cannot save it stops here.
    report_unexpected(context, type_name(typeid(e)), e.what(), "while saving the settings");
    return outcome;
  }

  const std::string workbook_path = (context.codedata_directory / selection.codedata_name).generic_string();
  Run run(selection, context, outcome, run_time, context.write_bcf || bcf_requested(settings));
  try {
    if (const ModelType* type = find_model_type(selection.model_type)) {
      switch (type->route) {
        case ModelRoute::IFC: run.ifc_route(workbook_path); break;
        case ModelRoute::CIVIL: run.civil_route(workbook_path); break;
      }
    }
  } catch (const CodedataReadError& e) {
    context.dialogue(coded_message(e.what()), ErrorLevel::ERROR, context.parent);
    outcome.close_window = true;
    outcome.status = RunStatus::NOT_CONVERTED;
  } catch (const JLandXMLError& e) {
    civil_fatal_fault(run, context, outcome, e.what());
  } catch (const CivilXlsxReadError& e) {
    civil_fatal_fault(run, context, outcome, e.what());
  } catch (const std::exception& e) {
    report_unexpected(context, type_name(typeid(e)), e.what(), run.where());
    outcome.status = RunStatus::NOT_CONVERTED;
  } catch (...) {
    report_unexpected(context, "unknown exception", "", run.where());
    outcome.status = RunStatus::NOT_CONVERTED;
  }

  for (const std::string_view name : {output_file::LOG, output_file::WORKBOOK, output_file::XML, output_file::BCF}) {
    std::error_code ec;
    if (fs::is_regular_file(fs::path(*outcome.output_folder) / name, ec)) outcome.files.emplace_back(name);
  }
  if (outcome.files.empty()) {
    std::error_code ec;
    fs::remove(*outcome.output_folder, ec);  // made for a workbook that was never saved; only when empty
  }
  return outcome;
}

}  // namespace zn
