// The model types a run can convert, one row each: every fact the program keeps about a model
// type (its text, extension, saved-path key, the window's texts, one file or several, the
// route that converts it) lives in this table, and the enumeration, the settings, the window's
// strategies and the run (its routes and their processors) all read it, so a type is added or
// changed in one place.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zn {

// Each row's id, in the table's order.
enum class ModelTypeId { IFC, XML, EXCEL };

// How many model files one run of the type reads.
enum class ModelFileCount { ONE, SEVERAL };

// The route that converts the type: the IFC file loop, or the civil route over one file.
enum class ModelRoute { IFC, CIVIL };

struct ModelType {
  ModelTypeId id;
  std::string_view text;         // shown in the window's type box and saved in the settings
  std::string_view extension;    // without the dot
  std::string_view config_key;   // the settings key of the type's saved path
  std::string_view path_label;   // the label above the window's path field
  std::string_view dialog_title;  // the file-open dialog of "参照"
  std::string_view filter_name;
  std::string_view filter_pattern;
  ModelFileCount files;
  ModelRoute route;
};

inline constexpr std::array<ModelType, 3> MODEL_TYPES = {{
    {ModelTypeId::IFC, "IFC", "ifc", "input_ifc", "BIM/CIMモデルファイル (.ifc複数選択)",
     "IFCファイルを選択してください", "IFC Files", "*.ifc", ModelFileCount::SEVERAL, ModelRoute::IFC},
    {ModelTypeId::XML, "J-LandXML", "xml", "input_xml", "BIM/CIMモデルファイル (.xml単数選択)",
     "XMLファイルを選択してください", "XML File", "*.xml", ModelFileCount::ONE, ModelRoute::CIVIL},
    {ModelTypeId::EXCEL, "Excel", "xlsx", "input_xlsx", "BIM/CIMモデルファイル (.xlsx単数選択)",
     "Excelファイルを選択してください", "Excel File", "*.xlsx", ModelFileCount::ONE, ModelRoute::CIVIL},
}};

// The row of `id`; rows stand in the order of their ids, which the check below keeps true.
constexpr const ModelType& model_type(ModelTypeId id) { return MODEL_TYPES[static_cast<std::size_t>(id)]; }

namespace detail {
constexpr bool rows_in_id_order() {
  for (std::size_t i = 0; i < MODEL_TYPES.size(); ++i)
    if (static_cast<std::size_t>(MODEL_TYPES[i].id) != i) return false;
  return true;
}
}  // namespace detail
static_assert(detail::rows_in_id_order(), "MODEL_TYPES must list its rows in the order of ModelTypeId");

// The row whose text is `text` exactly (case and spaces count), or null for any other text.
constexpr const ModelType* find_model_type(std::string_view text) {
  for (const ModelType& t : MODEL_TYPES)
    if (t.text == text) return &t;
  return nullptr;
}

// The row whose saved-path key is `key`, or null.
constexpr const ModelType* find_model_type_by_config_key(std::string_view key) {
  for (const ModelType& t : MODEL_TYPES)
    if (t.config_key == key) return &t;
  return nullptr;
}

}  // namespace zn
