#include "civil/civil_sheet/civil_xlsx_processor.hpp"

#include <stdexcept>
#include <utility>

#include "civil/civil_sheet/civil_xlsx_checks.hpp"
#include "civil/civil_totals.hpp"
#include "shared/error_register.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace zn {

namespace excel = civil::excel;

void CivilXlsxProcessor::open_file() {
  if (const std::optional<std::string_view> fault = excel::check_xlsx_path(input_path)) {
    add_to_error_dict(error_dict_, std::string(*fault), "");
    throw CivilXlsxReadError(std::string(*fault));
  }
  // All-text reading: a text cell stays as typed (an answer code 01 keeps its zero, a station
  // 100.0 is not 100), so the checks compare exactly what the sheet shows.
  XlsxReadOptions options;
  options.mode = XlsxReadMode::TEXT;
  excel::PreparedSheet prepared = excel::prepare_df_civil(read_xlsx(input_path, options));
  if (prepared.code) {
    add_to_error_dict(error_dict_, std::string(*prepared.code), std::string(base_name(input_path)));
    throw CivilXlsxReadError(std::string(*prepared.code));
  }
  df_civil = std::move(prepared.df_civil);
  opened_ = true;
}

CivilConvertResult CivilXlsxProcessor::convert() {
  if (!opened_) throw std::logic_error("convert called before open_file prepared the civil table");
  excel::check_df_civil(df_civil, df_cwts_, code_version, error_dict_, std::string(base_name(input_path)));
  // The table is handed over: convert runs once per processor.
  opened_ = false;
  if (!error_dict_.empty()) return {std::move(df_civil), std::nullopt};
  std::set<std::string> l1_codes = excel::l1_codes(df_civil);
  return build(std::move(df_civil), std::move(l1_codes));
}

}  // namespace zn
