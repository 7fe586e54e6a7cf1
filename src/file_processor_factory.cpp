/*
 * Maps the model-type text chosen in the window to a concrete processor, looking it up through the
 * model-type table. Each processor is handed the tree-code table.
 */
#include "file_processor_factory.hpp"

#include <stdexcept>

#include "civil/civil_sheet/civil_xlsx_processor.hpp"
#include "civil/land_xml/land_xml_processor.hpp"
#include "ifc/ifc_file_processor.hpp"
#include "shared/error_register.hpp"
#include "shared/model_types.hpp"

namespace zn {

std::unique_ptr<FileProcessor> FileProcessorFactory::get_file_processor(const std::string& model_type,
                                                                        const std::string& code_version,
                                                                        const std::string& input_path,
                                                                        std::shared_ptr<const CodedataTable> df_cwts,
                                                                        std::shared_ptr<DICT_ERROR> error_dict) {
  // An unknown text gives a null pointer, which fails every test below and so reaches the throw.
  const ModelType* type = find_model_type(model_type);
  if (type && type->id == ModelTypeId::IFC)
    return std::make_unique<IfcFileProcessor>(code_version, input_path, std::move(df_cwts), std::move(error_dict));
  // The J-LandXML and Excel processors are built without the given register, so only the IFC
  // processor records into the caller's register.
  if (type && type->id == ModelTypeId::XML)
    return std::make_unique<XmlFileProcessor>(code_version, input_path, std::move(df_cwts));
  if (type && type->id == ModelTypeId::EXCEL)
    return std::make_unique<CivilXlsxProcessor>(code_version, input_path, std::move(df_cwts));
  // Also reached for a type the table knows whose id has no branch above.
  throw std::invalid_argument(model_type + " は未定義のクラスタイプです。");
}

}  // namespace zn
