// Picks the processor class from the model-type text chosen in the window.
#pragma once

#include <memory>
#include <string>

#include "file_processor.hpp"
#include "shared/error_register.hpp"

namespace zn {

class FileProcessorFactory {
 public:
  // "IFC" shares the given register; "J-LandXML" and "Excel" get registers of their own.
  // Any other text throws std::invalid_argument("<text> は未定義のクラスタイプです。").
  static std::unique_ptr<FileProcessor> get_file_processor(const std::string& model_type,
                                                           const std::string& code_version,
                                                           const std::string& input_path,
                                                           std::shared_ptr<const CodedataTable> df_cwts,
                                                           std::shared_ptr<DICT_ERROR> error_dict = nullptr);
};

}  // namespace zn
