// The civil family of processors (J-LandXML, civil Excel): one processor per run, recording
// into the register the civil route gives it. open_file reads and checks the model and keeps
// it; convert makes the civil row table and, when the register holds no fault, the estimation
// XML. The route picks the kind from the model type and drives it through this interface.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "civil/civil_table.hpp"
#include "civil/civil_totals.hpp"
#include "estimation_xml/element.hpp"
#include "shared/error_register.hpp"
#include "shared/table.hpp"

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
  // DF_CIVIL: as read and checked when the model has faults; sorted and named when `xml` is
  // given, unless it was built where build_sheet_into asked (then this table is empty).
  civil::CivilTable df_civil;
  std::optional<civil::CivilEstimation> xml;  // nothing when the register holds a fault
};

class CivilFileProcessor {
 public:
  // The processor reads `df_cwts` and records into `error_dict` without owning either: the
  // route that makes it keeps both alive for as long as the processor lives.
  CivilFileProcessor(std::string code_version_, std::string input_path_, const CodedataTable& df_cwts,
                     DICT_ERROR& error_dict)
      : code_version(std::move(code_version_)),
        input_path(std::move(input_path_)),
        df_cwts_(df_cwts),
        error_dict_(error_dict) {}
  // A temporary table would be gone before the processor reads it.
  CivilFileProcessor(std::string, std::string, const CodedataTable&&, DICT_ERROR&) = delete;
  virtual ~CivilFileProcessor() = default;
  CivilFileProcessor(const CivilFileProcessor&) = delete;
  CivilFileProcessor& operator=(const CivilFileProcessor&) = delete;

  // The yyyyMM part of the tree-code version: the text before its first "_", or all of it.
  std::string applicable_ym() const { return code_version.substr(0, code_version.find('_')); }

  virtual void open_file() = 0;
  virtual CivilConvertResult convert() = 0;

  std::string code_version;
  std::string input_path;

  // For a model without faults, convert hands `ready` a share of the sorted and named DF_CIVIL
  // once it is final, before the totals are made, so that it can be written meanwhile by
  // whoever holds that share.
  void build_sheet_into(std::function<void(std::shared_ptr<const civil::CivilTable>)> ready) {
    sheet_ready_ = std::move(ready);
  }

 protected:
  // The civil builder over a fault-free DF_CIVIL, which it takes over.
  CivilConvertResult build(civil::CivilTable df_civil, std::set<std::string> l1_codes) const {
    if (!sheet_ready_) {
      civil::CivilEstimation estimation =
          civil::build_civil_estimation(df_civil, df_cwts_, std::move(l1_codes), applicable_ym());
      return {std::move(df_civil), std::move(estimation)};
    }
    auto sheet = std::make_shared<civil::CivilTable>(std::move(df_civil));
    civil::CivilEstimation estimation = civil::build_civil_estimation(
        *sheet, df_cwts_, std::move(l1_codes), applicable_ym(), [&] { sheet_ready_(sheet); });
    return {civil::CivilTable(), std::move(estimation)};
  }

  const CodedataTable& df_cwts_;
  DICT_ERROR& error_dict_;

 private:
  std::function<void(std::shared_ptr<const civil::CivilTable>)> sheet_ready_;
};

}  // namespace zn
