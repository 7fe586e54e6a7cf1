// The civil row table DF_CIVIL that both civil readers make and the civil builder consumes,
// and the small records the civil code shares.
//
// DF_CIVIL is a Table of twenty text columns in the order of civil_columns(). Every cell
// holds text, except that the J-LandXML reader leaves ProjectName, CrossSectName and
// CrossSectSta missing when the attribute is absent (such a row always carries an error).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shared/enum.hpp"
#include "shared/table.hpp"

namespace zn::civil {

// The columns of DF_CIVIL in table order (which differs from DFCivilColumn's member order).
inline constexpr std::array<DFCivilColumn::Member, DFCivilColumn::COUNT> DF_CIVIL_COLUMNS = {
    DFCivilColumn::PROJECT_NAME, DFCivilColumn::CROSS_SECT_NAME, DFCivilColumn::CROSS_SECT_STA,
    DFCivilColumn::SIDE,         DFCivilColumn::LENGTH_AREA,     DFCivilColumn::ACCOUNTING_LENGTH,
    DFCivilColumn::CODE_CRITERION, DFCivilColumn::CODE_L0,       DFCivilColumn::CODE_L1,
    DFCivilColumn::CODE_L2,      DFCivilColumn::CODE_L3,         DFCivilColumn::CODE_L4,
    DFCivilColumn::CODE_ANSWER,  DFCivilColumn::NAME_L0,         DFCivilColumn::NAME_L1,
    DFCivilColumn::NAME_L2,      DFCivilColumn::NAME_L3,         DFCivilColumn::NAME_L4,
    DFCivilColumn::QUESTION_ANSWER, DFCivilColumn::ERROR_CODE};

// The column names of DF_CIVIL in table order ("ProjectName", "CrossSectName", ...).
std::vector<std::string> civil_columns();

// One row of DF_CIVIL, cells in table order; nullopt is a missing cell.
using DfCivil = std::array<std::optional<std::string>, DFCivilColumn::COUNT>;

// The index of a column in table order.
std::size_t civil_column_index(DFCivilColumn::Member column);

// The table of the rows; no rows give a table with no columns and no rows.
Table make_df_civil(const std::vector<DfCivil>& rows);

// A one-value field of a Feature: unset (no Property with that label, or more than one),
// missing (the one Property has no "value"), or its text.
struct Unset {
  bool operator==(const Unset&) const = default;
};
inline constexpr Unset UNSET{};
struct Missing {
  bool operator==(const Missing&) const = default;
};
using FeatureValue = std::variant<Unset, Missing, std::string>;

// The values gathered from the one quantity Feature of a cross-section surface.
struct FeatureData {
  FeatureValue length = UNSET;
  FeatureValue accountingLength = UNSET;
  FeatureValue codeCriterion = UNSET;
  FeatureValue codeL0 = UNSET, codeL1 = UNSET, codeL2 = UNSET, codeL3 = UNSET, codeL4 = UNSET;
  // One entry per Property so labelled, in document order; nullopt where it has no "value".
  std::vector<std::optional<std::string>> itemAnswer;
};

// The error-code prefix that belongs to each label of FeatureData, field by field.
struct FeatureDataWithErrorCode {
  std::string length, accountingLength, codeCriterion, codeL0, codeL1, codeL2, codeL3, codeL4, itemAnswer;
};

// The attributes of one "行" of a record sheet, in their order: 工区番号, 測点, 区間長, 幅面積,
// 横断位置, 数量.
struct RowAttribute {
  std::string section_number, station, section_length, width_area, position, quantity;
};

}  // namespace zn::civil
