// The processor of one civil Excel workbook. Its reading arrives with the civil Excel route.
#pragma once

#include "civil/civil_file_processor.hpp"

namespace zn {

class CivilXlsxProcessor : public CivilFileProcessor {
 public:
  using CivilFileProcessor::CivilFileProcessor;
};

}  // namespace zn
