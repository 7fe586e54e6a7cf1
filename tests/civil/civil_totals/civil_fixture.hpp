// A small tree code and civil row tables for the builder's tests. The tree code is shaped as
// the civil run hands it over: the code columns "L0体系管理番号".."L3体系管理番号", "属性",
// "区分", "設問" and "回答" as integer text ("nan" for an empty cell); "L4体系管理番号",
// "回答番号" and the name columns as loaded (text, an empty cell missing).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "civil/civil_rows.hpp"
#include "shared/enum.hpp"
#include "shared/table.hpp"

namespace zn::civil::test {

inline std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "_" : "") + parts[i];
  return out;
}

// One tree-code row: the five codes and names, the estimation unit, and the answer columns
// (empty texts stand for empty cells; property and classification as the run leaves them).
struct TreeRow {
  std::vector<std::string> codes, names;  // five each
  std::string unit;
  std::string property, classification, question, question_name, answer, answer_code, answer_name, answer_unit;
};

// 1_2_3_4_5 掘削 (m3): 施工数量 5,000m3未満 / 5,000m3以上 (R_1_1, R_1_2) and 土質 (R_2_1).
// 1_2_3_4_6 法面整形 (m2) without answers.
// 1_7_3_4_8 ブロック張 (m2): ブロック種類 連節ブロック (R_3_2), an empty 属性 ("nan").
inline std::vector<TreeRow> tree_rows() {
  const std::vector<std::string> dig = {"1", "2", "3", "4", "5"};
  const std::vector<std::string> dig_names = {"河川", "築堤・護岸", "河川土工", "掘削工", "掘削"};
  const std::vector<std::string> slope = {"1", "2", "3", "4", "6"};
  const std::vector<std::string> slope_names = {"河川", "築堤・護岸", "河川土工", "掘削工", "法面整形"};
  const std::vector<std::string> block = {"1", "7", "3", "4", "8"};
  const std::vector<std::string> block_names = {"河川", "護岸", "法覆護岸工", "コンクリートブロック工", "ブロック張"};
  return {
      {dig, dig_names, "m3", "1", "2", "1", "施工数量", "1", "R_1_1", "5,000m3未満", "m3"},
      {dig, dig_names, "m3", "1", "2", "1", "施工数量", "2", "R_1_2", "5,000m3以上", "m3"},
      {dig, dig_names, "m3", "1", "3", "2", "土質", "1", "R_2_1", "普通土30,000m3未満又は湿地軟弱土", ""},
      {slope, slope_names, "m2", "nan", "nan", "nan", "", "nan", "", "", ""},
      {block, block_names, "m2", "nan", "4", "3", "ブロック種類", "2", "R_3_2", "連節ブロック", ""},
  };
}

inline CodedataTable tree_code(const std::vector<TreeRow>& rows = tree_rows()) {
  namespace col = PreprocessedCodedataColumn;
  CodedataTable table;
  for (const EnumText& c : col::members) {
    std::vector<Cell> cells;
    cells.reserve(rows.size());
    // Cells are made in place: g++ 12 warns falsely on variants returned by a lambda.
    auto text = [&cells](const std::string& t) {
      cells.emplace_back();
      if (!t.empty()) cells.back().emplace<std::string>(t);
    };
    for (const TreeRow& r : rows) {
      std::size_t level = 0;
      for (; level < 5; ++level) {
        if (c == col::CODES[level].value) text(r.codes[level]);
        if (c == col::NAMES[level].value) text(r.names[level]);
        if (c == col::CODES[level].value || c == col::NAMES[level].value) break;
      }
      if (level < 5) continue;
      const std::string_view n = c.value;
      if (n == col::CONTINUOUS_CODE.value) text(join(r.codes));
      else if (n == col::CONTINUOUS_NAME.value) text(join(r.names));
      else if (n == col::UNIT_FOR_ESTIMATION.value) text(r.unit);
      else if (n == col::PROPERTY.value) text(r.property);
      else if (n == col::CLASSIFICATION.value) text(r.classification);
      else if (n == col::QUESTION.value) text(r.question);
      else if (n == col::QUESTION_NAME.value) text(r.question_name);
      else if (n == col::ANSWER.value) text(r.answer);
      else if (n == col::ANSWER_CODE.value) text(r.answer_code);
      else if (n == col::ANSWER_NAME.value) text(r.answer_name);
      else if (n == col::ANSWER_UNIT.value) text(r.answer_unit);
      else cells.emplace_back();  // 総括表用単位, 設問番号: not read by the builder
    }
    table.add_column(std::string(c.value), std::move(cells));
  }
  return table;
}

// One row of DF_CIVIL as a reader leaves it: the codes given as "L0_L1_L2_L3_L4", names,
// QuestionAnswer and ErrorCode empty.
struct CivilRow {
  std::string cross_sect_name, sta, side, length_area, accounting_length, code, code_answer;
  std::string project_name = "〇〇川築堤工事";
};

inline Table df_civil(const std::vector<CivilRow>& rows) {
  std::vector<DfCivil> out;
  for (const CivilRow& r : rows) {
    DfCivil row;
    row.fill(std::string());
    auto set = [&](DFCivilColumn::Member m, const std::string& v) { row[civil_column_index(m)] = v; };
    set(DFCivilColumn::PROJECT_NAME, r.project_name);
    set(DFCivilColumn::CROSS_SECT_NAME, r.cross_sect_name);
    set(DFCivilColumn::CROSS_SECT_STA, r.sta);
    set(DFCivilColumn::SIDE, r.side);
    set(DFCivilColumn::LENGTH_AREA, r.length_area);
    set(DFCivilColumn::ACCOUNTING_LENGTH, r.accounting_length);
    set(DFCivilColumn::CODE_CRITERION, "202504_01");
    std::size_t from = 0;
    for (auto m : {DFCivilColumn::CODE_L0, DFCivilColumn::CODE_L1, DFCivilColumn::CODE_L2, DFCivilColumn::CODE_L3,
                   DFCivilColumn::CODE_L4}) {
      const std::size_t at = r.code.find('_', from);
      set(m, r.code.substr(from, at == std::string::npos ? std::string::npos : at - from));
      from = at == std::string::npos ? r.code.size() : at + 1;
    }
    set(DFCivilColumn::CODE_ANSWER, r.code_answer);
    out.push_back(row);
  }
  return make_df_civil(out);
}

}  // namespace zn::civil::test
