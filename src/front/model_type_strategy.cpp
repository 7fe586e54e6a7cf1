#include "front/model_type_strategy.hpp"

#include "shared/enum.hpp"

namespace zn {

namespace {

constexpr StrategyTexts IFC_TEXTS{ConfigKeys::INPUT_IFC.value, "BIM/CIMモデルファイル (.ifc複数選択)",
                                  "IFCファイルを選択してください", "IFC Files", "*.ifc", true};
constexpr StrategyTexts XML_TEXTS{ConfigKeys::INPUT_XML.value, "BIM/CIMモデルファイル (.xml単数選択)",
                                  "XMLファイルを選択してください", "XML File", "*.xml", false};
constexpr StrategyTexts EXCEL_TEXTS{ConfigKeys::INPUT_XLSX.value, "BIM/CIMモデルファイル (.xlsx単数選択)",
                                    "Excelファイルを選択してください", "Excel File", "*.xlsx", false};

}  // namespace

DisplayLabel TextStrategy::get_display_label() const {
  return {std::string(texts_.config_key), std::string(texts_.label)};
}

std::string TextStrategy::browse_filename(const FileDialogFunc& dialog) const {
  const std::vector<std::string> chosen =
      dialog({std::string(texts_.dialog_title), std::string(texts_.filter_name), std::string(texts_.filter_pattern),
              texts_.multiple});
  // A single-file dialog gives at most one path; should one give more, the first is the choice.
  if (!texts_.multiple) return chosen.empty() ? std::string() : chosen.front();
  std::string joined;
  for (std::size_t i = 0; i < chosen.size(); ++i) joined.append(i ? ";" : "").append(chosen[i]);
  return joined;
}

std::string TextStrategy::get_initial_bim_cim_path(const Settings& settings) const {
  const auto it = settings.find(texts_.config_key);
  return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}

IFCStrategy::IFCStrategy() : TextStrategy(IFC_TEXTS) {}
JLandXMLStrategy::JLandXMLStrategy() : TextStrategy(XML_TEXTS) {}
ExcelStrategy::ExcelStrategy() : TextStrategy(EXCEL_TEXTS) {}

std::unique_ptr<ModelTypeStrategy> get_strategy(std::string_view model_type) {
  if (model_type == BimCimModelType::IFC.value) return std::make_unique<IFCStrategy>();
  if (model_type == BimCimModelType::XML.value) return std::make_unique<JLandXMLStrategy>();
  if (model_type == BimCimModelType::EXCEL.value) return std::make_unique<ExcelStrategy>();
  throw NotImplementedError(model_type);
}

}  // namespace zn
