// The processor of one J-LandXML file. Its reading arrives with the J-LandXML route.
#pragma once

#include "civil/civil_file_processor.hpp"

namespace zn {

class XmlFileProcessor : public CivilFileProcessor {
 public:
  using CivilFileProcessor::CivilFileProcessor;
};

}  // namespace zn
