// The civil family of processors (J-LandXML, civil Excel): one processor per run with a
// register of its own. open_file reads and checks the model and keeps it; convert makes the
// civil row table and, when the register holds no fault, the estimation XML.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "civil/civil_totals.hpp"
#include "estimation_xml/element.hpp"
#include "file_processor.hpp"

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
  // DF_CIVIL: sorted and named when `xml` is given, unless it was built where
  // build_sheet_into asked (then this table is empty).
  Table df_civil;
  std::optional<xml::Element> xml;   // nothing when the register holds a fault
};

class CivilFileProcessor : public FileProcessor {
 public:
  // A civil processor always records into a register of its own.
  CivilFileProcessor(std::string code_version, std::string input_path, std::shared_ptr<const CodedataTable> df_cwts)
      : FileProcessor(std::move(code_version), std::move(input_path), std::move(df_cwts), nullptr) {}

  virtual void open_file() = 0;
  virtual CivilConvertResult convert() = 0;

  // For a model without faults, convert builds the sorted and named DF_CIVIL into `sheet`
  // and hands `ready` a share of it once it is final, before the totals and the XML are made,
  // so that it can be written meanwhile by whoever holds that share.
  void build_sheet_into(std::shared_ptr<Table> sheet, std::function<void(std::shared_ptr<const Table>)> ready) {
    sheet_ = std::move(sheet);
    sheet_ready_ = std::move(ready);
  }

 protected:
  // The civil builder over a fault-free DF_CIVIL, the sheet where build_sheet_into asked.
  CivilConvertResult build(const Table& df_civil, const std::set<std::string>& l1_codes) const {
    if (!sheet_) {
      auto [sheet, xml] = civil::convert_from_df_to_dict_civil(df_civil, *df_cwts, l1_codes, applicable_ym());
      return {std::move(sheet), std::move(xml)};
    }
    const auto ready = [this](const Table&) {
      if (sheet_ready_) sheet_ready_(sheet_);
    };
    return {Table(),
            civil::convert_from_df_to_dict_civil(df_civil, *df_cwts, l1_codes, applicable_ym(), *sheet_, ready)};
  }

 private:
  std::shared_ptr<Table> sheet_;
  std::function<void(std::shared_ptr<const Table>)> sheet_ready_;
};

}  // namespace zn
