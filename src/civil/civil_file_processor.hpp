// The civil family of processors (J-LandXML, civil Excel): one processor per run with a
// register of its own.
#pragma once

#include "file_processor.hpp"

namespace zn {

class CivilFileProcessor : public FileProcessor {
 public:
  CivilFileProcessor(std::string code_version, std::string input_path, std::shared_ptr<const CodedataTable> df_cwts)
      : FileProcessor(std::move(code_version), std::move(input_path), std::move(df_cwts), nullptr) {}
};

}  // namespace zn
