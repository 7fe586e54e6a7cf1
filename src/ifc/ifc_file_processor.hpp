// The processor of one IFC file. Opening, checks and the object walk arrive with the IFC route.
#pragma once

#include "file_processor.hpp"

namespace zn {

class IfcFileProcessor : public FileProcessor {
 public:
  using FileProcessor::FileProcessor;
};

}  // namespace zn
