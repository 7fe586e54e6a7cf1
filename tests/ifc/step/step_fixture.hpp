// Small in-memory models for the reader's tests.
#pragma once

#include <string>
#include <string_view>

#include "ifc/step/step.hpp"

namespace zn::step::test {

// A complete file around the given data section: the header takes lines 1 to 7, so the data
// starts on line 8.
inline std::string model(std::string_view data, std::string_view schema = "IFC4") {
  std::string s =
      "ISO-10303-21;\n"
      "HEADER;\n"
      "FILE_DESCRIPTION(('ViewDefinition [ReferenceView]'),'2;1');\n"
      "FILE_NAME('a.ifc','2025-01-31T10:00:00',('Tanaka'),('Zennovar'),'pre','sys','');\n"
      "FILE_SCHEMA(('";
  s += schema;
  s += "'));\nENDSEC;\nDATA;\n";
  s += data;
  s += "\nENDSEC;\nEND-ISO-10303-21;\n";
  return s;
}

inline File open_model(std::string_view data, std::string_view schema = "IFC4") {
  return File::from_bytes(model(data, schema));
}

}  // namespace zn::step::test
