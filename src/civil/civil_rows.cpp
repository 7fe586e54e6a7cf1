/*
 * Turns DF_CIVIL_COLUMNS into column names and table positions, and builds DF_CIVIL from rows of
 * optional texts, one column at a time.
 */
#include "civil/civil_rows.hpp"

namespace zn::civil {

std::vector<std::string> civil_columns() {
  std::vector<std::string> names;
  names.reserve(DF_CIVIL_COLUMNS.size());
  for (DFCivilColumn::Member m : DF_CIVIL_COLUMNS) names.emplace_back(DFCivilColumn::value(m).value);
  return names;
}

std::size_t civil_column_index(DFCivilColumn::Member column) {
  for (std::size_t i = 0; i < DF_CIVIL_COLUMNS.size(); ++i)
    if (DF_CIVIL_COLUMNS[i] == column) return i;
  // A column absent from DF_CIVIL_COLUMNS gets COUNT, one past the last index.
  return DF_CIVIL_COLUMNS.size();
}

Table make_df_civil(const std::vector<DfCivil>& rows) {
  Table table;
  if (rows.empty()) return table;
  const std::vector<std::string> names = civil_columns();
  for (std::size_t c = 0; c < names.size(); ++c) {
    std::vector<Cell> cells;
    cells.reserve(rows.size());
    for (const DfCivil& row : rows) {
      cells.emplace_back();
      // A nullopt cell stays a default Cell; row[c] lines up with names[c] because both follow
      // table order.
      if (row[c]) cells.back().emplace<std::string>(*row[c]);
    }
    table.add_column(names[c], std::move(cells));
  }
  return table;
}

}  // namespace zn::civil
