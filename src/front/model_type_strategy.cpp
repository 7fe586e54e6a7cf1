/*
 * Implements the model-type strategies as thin readers of one row of the model-type table. The
 * label, the dialog request and the settings key all come from that row's texts, and the window
 * supplies the dialog function.
 */
#include "front/model_type_strategy.hpp"

namespace zn {

DisplayLabel TextStrategy::get_display_label() const {
  return {std::string(type_.config_key), std::string(type_.path_label)};
}

std::string TextStrategy::browse_filename(const FileDialogFunc& dialog) const {
  // Only a row marked SEVERAL lets the dialog return several files; every other count asks for a
  // single file.
  const bool multiple = type_.files == ModelFileCount::SEVERAL;
  const std::vector<std::string> chosen =
      dialog({std::string(type_.dialog_title), std::string(type_.filter_name), std::string(type_.filter_pattern),
              multiple});
  // A single-file dialog gives at most one path; should one give more, the first is the choice.
  if (!multiple) return chosen.empty() ? std::string() : chosen.front();
  std::string joined;
  // Puts ";" between the paths with none trailing: {"a.ifc", "b.ifc"} gives "a.ifc;b.ifc", one
  // path gives that path, and a cancelled dialog gives "".
  for (std::size_t i = 0; i < chosen.size(); ++i) joined.append(i ? ";" : "").append(chosen[i]);
  return joined;
}

std::string TextStrategy::get_initial_bim_cim_path(const Settings& settings) const {
  const auto it = settings.find(type_.config_key);
  // is_string is tested before get, so get is only ever asked for a text; a key holding a number
  // or another kind of value gives "".
  return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}

IFCStrategy::IFCStrategy() : TextStrategy(model_type(ModelTypeId::IFC)) {}
JLandXMLStrategy::JLandXMLStrategy() : TextStrategy(model_type(ModelTypeId::XML)) {}
ExcelStrategy::ExcelStrategy() : TextStrategy(model_type(ModelTypeId::EXCEL)) {}

std::unique_ptr<ModelTypeStrategy> get_strategy(std::string_view model_type) {
  const ModelType* type = find_model_type(model_type);
  if (!type) throw NotImplementedError(model_type);
  switch (type->id) {
    case ModelTypeId::IFC: return std::make_unique<IFCStrategy>();
    case ModelTypeId::XML: return std::make_unique<JLandXMLStrategy>();
    case ModelTypeId::EXCEL: return std::make_unique<ExcelStrategy>();
  }
  // Reached only if the table holds an id that the switch has no case for.
  throw NotImplementedError(model_type);
}

}  // namespace zn
