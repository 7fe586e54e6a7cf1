// The processor of one civil Excel workbook.
#pragma once

#include "civil/civil_file_processor.hpp"

namespace zn {

class CivilXlsxProcessor : public CivilFileProcessor {
 public:
  using CivilFileProcessor::CivilFileProcessor;

  void open_file() override;
  CivilConvertResult convert() override;
};

}  // namespace zn
