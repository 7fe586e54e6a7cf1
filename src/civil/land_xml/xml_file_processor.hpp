// The processor of one J-LandXML file.
#pragma once

#include "civil/civil_file_processor.hpp"

namespace zn {

class XmlFileProcessor : public CivilFileProcessor {
 public:
  using CivilFileProcessor::CivilFileProcessor;

  void open_file() override;
  CivilConvertResult convert() override;
};

}  // namespace zn
