// The civil family of processors (J-LandXML, civil Excel): one processor per run with a
// register of its own. open_file reads and checks the model and keeps it; convert makes the
// civil row table and, when the register holds no fault, the estimation XML.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "file_processor.hpp"
#include "xml/element.hpp"

namespace zn {

// A fault that stops the reading of a J-LandXML file; what() is its code, already recorded.
class JLandXMLError : public std::runtime_error {
 public:
  explicit JLandXMLError(const std::string& code) : std::runtime_error(code) {}
};

// A fault that stops the reading of a civil Excel workbook; what() is its code, already
// recorded.
class CivilXlsxReadError : public std::runtime_error {
 public:
  explicit CivilXlsxReadError(const std::string& code) : std::runtime_error(code) {}
};

struct CivilConvertResult {
  Table df_civil;                    // DF_CIVIL: sorted and named when `xml` is given
  std::optional<xml::Element> xml;   // nothing when the register holds a fault
};

class CivilFileProcessor : public FileProcessor {
 public:
  // A civil processor always records into a register of its own.
  CivilFileProcessor(std::string code_version, std::string input_path, std::shared_ptr<const CodedataTable> df_cwts)
      : FileProcessor(std::move(code_version), std::move(input_path), std::move(df_cwts), nullptr) {}

  virtual void open_file() = 0;
  virtual CivilConvertResult convert() = 0;
};

}  // namespace zn
