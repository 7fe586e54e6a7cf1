// The checks of the civil Excel route: the path input, the sheet's columns and rows, and the
// values of DF_CIVIL. Nothing here opens a file except check_xlsx_path's existence test;
// check_df_civil is the only one that records into a register.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "civil/civil_table.hpp"
#include "shared/error_codes.hpp"
#include "shared/error_register.hpp"
#include "shared/paths.hpp"
#include "shared/table.hpp"
#include "shared/util.hpp"

namespace zn::civil::excel {

// The codes of the civil Excel route, in the catalogue's family F.
namespace code {
inline constexpr std::string_view EMPTY_PATH = error_codes::EF1000_1;
inline constexpr std::string_view PATH_TOO_LONG = error_codes::EF1000_2;
inline constexpr std::string_view SEVERAL_PATHS = error_codes::EF1000_3;
inline constexpr std::string_view NOT_XLSX = error_codes::EF1000_4;
inline constexpr std::string_view NO_FILE = error_codes::EF2000_1;
inline constexpr std::string_view MISSING_COLUMN = error_codes::EF3000_1;
inline constexpr std::string_view NO_DATA_ROW = error_codes::EF3001_1;
inline constexpr std::string_view SEVERAL_PROJECT_NAMES = error_codes::EF3100_1;
inline constexpr std::string_view BLANK_PROJECT_NAMES = error_codes::EF3100_2;
inline constexpr std::string_view SEVERAL_L0_CODES = error_codes::EF3101_1;
inline constexpr std::string_view BLANK_CROSS_SECT_NAME = error_codes::EF3102_1;
inline constexpr std::string_view STATION_NOT_NUMERIC = error_codes::EF3103_1;
inline constexpr std::string_view ACCOUNTING_LENGTH_NOT_NUMERIC = error_codes::EF3104_1;
inline constexpr std::string_view ACCOUNTING_LENGTH_NEGATIVE = error_codes::EF3104_2;
inline constexpr std::string_view LENGTH_AREA_NOT_NUMERIC = error_codes::EF3105_1;
inline constexpr std::string_view LENGTH_AREA_NEGATIVE = error_codes::EF3105_2;
inline constexpr std::string_view OTHER_CODE_CRITERION = error_codes::EF3106_1;
inline constexpr std::string_view STATIONS_DIFFER = error_codes::EF3200_1;
inline constexpr std::string_view ACCOUNTING_LENGTHS_DIFFER = error_codes::EF3201_1;
inline constexpr std::string_view CODES_NOT_IN_TREE = error_codes::EF3202_1;
}  // namespace code

// The thirteen columns the sheet must hold, in DF_CIVIL order, and the seven that are
// emptied whatever the sheet holds under their names.
extern const std::array<std::string_view, 13> REQUIRED_COLUMNS;
extern const std::array<std::string_view, 7> CLEARED_COLUMNS;

// The path input's faults, first failing check wins: EF1000-1 (blank), EF1000-2 (more than
// MAX_PATH code points), EF1000-3 (several paths), EF1000-4 (not .xlsx in any case), EF2000-1
// (no regular file at the path). Only the last one touches the file system.
std::optional<std::string_view> check_xlsx_path(std::string_view input);

// What the number test makes of a cell: a number (NUMERIC_REGEX on the trimmed text), a
// number written with a leading "-" (NUMERIC_REGEX but not POSITIVE_NUMERIC_REGEX), or not a
// number. The words nan, inf and infinity never count as numbers, and a text passes only when
// the exact decimal reader reads it too, so that every text that passes can be summed.
enum class NumberCheck : std::uint8_t { NUMBER, NEGATIVE, NOT_NUMERIC };
NumberCheck check_number(std::string_view text);

// CodeAnswer's pieces between "," sorted by code point and joined again; a blank text comes
// back unchanged. Pieces are not trimmed and empty pieces take part.
std::string normalize_code_answer(std::string_view text);

// The sheet as read (all text) turned into DF_CIVIL: the thirteen required columns in order,
// the seven cleared columns, every missing cell as empty text, CodeAnswer normalised. Gives
// EF3000-1 when a required column is absent and EF3001-1 when the sheet has no data row
// (checked in that order), and then no table.
struct PreparedSheet {
  CivilTable df_civil;
  std::optional<std::string_view> code;
};
PreparedSheet prepare_df_civil(Table sheet);

// Every check of convert on a prepared DF_CIVIL, in the order the log shows them: the
// file-level codes, the row codes and the cross-row codes, each recorded under `file_name`;
// then each row's codes into its ErrorCode cell. `df_cwts` is the tree code as the civil run
// hands it over (management numbers L0 to L3 as whole-number text).
void check_df_civil(CivilTable& df_civil, const CodedataTable& df_cwts, std::string_view code_version,
                    DICT_ERROR& error_dict, const std::string& file_name);

// The distinct CodeL1 texts of DF_CIVIL.
std::set<std::string> l1_codes(const CivilTable& df_civil);

}  // namespace zn::civil::excel
