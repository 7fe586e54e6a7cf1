/*
 * Runs the conversion loop for IFC files and builds tables from the records it gathers. Each path
 * gets its own processor from the factory, and all of them share one code lookup index and the
 * run's error register. A file that fails to read or to convert is skipped, so its records never
 * reach the run. The file reports its progress on the console stream the caller passes.
 */
#include "run/convert_ifc.hpp"

#include "file_processor_factory.hpp"
#include "ifc/error_checker.hpp"
#include "shared/enum.hpp"

namespace zn {

namespace {

// Writes a and b, then the spaced line end; b may be empty.
void spaced_line(std::ostream& out, std::string_view a, std::string_view b = {}) {
  out << a << b << run_console::SPACED_END;
}

}  // namespace

IfcRunResult convert_ifc(const std::string& model_path_text, std::shared_ptr<const CodedataTable> table,
                         const std::string& code_version, std::ostream& console) {
  // Splits the path text into paths, then runs the same loop over them in order.
  return convert_ifc(extract_files(model_path_text), std::move(table), code_version, console);
}

IfcRunResult convert_ifc(const std::vector<std::string>& paths, std::shared_ptr<const CodedataTable> table,
                         const std::string& code_version, std::ostream& console) {
  const std::string_view type = BimCimModelType::IFC.value;
  IfcRunResult run;
  spaced_line(console, type, run_console::START);
  // One set of tree-code lookups for every file of the run.
  auto index = std::make_shared<const ifc::CodedataIndex>(*table);
  for (const std::string& path : paths) {
    std::unique_ptr<FileProcessor> made =
        FileProcessorFactory::get_file_processor(std::string(type), code_version, path, table, run.error_dict);
    // The factory was asked for the IFC type, so its processor is used as an IfcFileProcessor that
    // can take the shared index.
    auto& processor = static_cast<IfcFileProcessor&>(*made);
    processor.set_codedata_index(index);
    console << type << run_console::READING << "\n";
    console << run_console::FILE_NAME << " " << ifc::base_name(path) << run_console::SPACED_END;
    std::optional<step::File> model;
    try {
      model.emplace(processor.open_file());
    } catch (const IfcReadError&) {
      run.data_check = false;
      continue;
    } catch (const InvalidIfcError&) {
      continue;
    }
    spaced_line(console, type, run_console::READ_DONE);
    spaced_line(console, type, run_console::CONVERTING);
    try {
      IfcConvertResult r = processor.convert(*model, run.records.object_data, run.records.qto_data, code_version);
      // Each file that converts overwrites these, so the last one to convert gives the project
      // name and date.
      run.project_name = std::move(r.project_name);
      run.applicable_date = std::move(r.applicable_date);
    } catch (const IfcPropertySetError&) {
      continue;
    } catch (const InvalidIfcError&) {
      continue;  // a value the reader could not decode; recorded as ED3000-1
    }
    spaced_line(console, type, run_console::CONVERT_DONE);
  }
  return run;
}

// Returns the text after the first '_' of the file name without its extension. For example,
// "dir/codedata_v2.1.xlsx" becomes "codedata_v2.1", which gives "v2.1". A leading dot is not taken
// as an extension.
std::string get_code_version(std::string_view workbook_path) {
  std::string_view name = ifc::base_name(workbook_path);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  const std::size_t cut = name.find('_');
  // A name with no '_' gives an empty version.
  return cut == std::string_view::npos ? std::string() : std::string(name.substr(cut + 1));
}

Table make_object_table(const IfcRunResult& run) { return ifc::cell_table_from_records(run.records.object_data); }

ifc::RecordTable make_quantity_table(const IfcRunResult& run) {
  return ifc::table_from_records(run.records.qto_data);
}

}  // namespace zn
