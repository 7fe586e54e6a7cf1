// DF_CIVIL as a sheet of the data-check workbook, written straight from the compact table:
// every cell a text, a missing cell left out, the columns of civil_columns(). A table without
// rows is a sheet without columns, as an empty table of cells is.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "civil/civil_table.hpp"
#include "output/sheet_source.hpp"

namespace zn {

class CivilSheet final : public SheetSource {
 public:
  explicit CivilSheet(const civil::CivilTable& table) : table_(table), names_(civil::civil_columns()) {}
  // Owns a share of the table, for a workbook written on another thread.
  explicit CivilSheet(std::shared_ptr<const civil::CivilTable> table)
      : owner_(std::move(table)), table_(*owner_), names_(civil::civil_columns()) {}

  std::size_t column_count() const override { return table_.empty() ? 0 : names_.size(); }
  std::size_t row_count() const override { return table_.row_count(); }
  std::string_view column_name(std::size_t column) const override { return names_[column]; }
  void read_row(std::size_t row, RowCells& cells) const override {
    cells.clear();
    for (std::size_t c = 0; c < civil::CivilTable::COLUMNS; ++c) {
      const auto text = table_.cell(row, c);
      if (!text) continue;
      CellView view;
      view.kind = CellKind::TEXT;
      view.text = *text;
      cells.emplace_back(c, view);
    }
  }
  bool each_distinct_text(const std::function<void(std::size_t, std::string_view)>& each) const override {
    // One flag per column and text, the rows read in their order.
    const std::size_t texts = table_.text_count();
    std::vector<bool> seen(civil::CivilTable::COLUMNS * texts);
    for (std::size_t r = 0; r < table_.row_count(); ++r) {
      for (std::size_t c = 0; c < civil::CivilTable::COLUMNS; ++c) {
        const civil::CivilTable::Id id = table_.id(r, c);
        if (id == civil::CivilTable::MISSING || seen[c * texts + id]) continue;
        seen[c * texts + id] = true;
        each(c, table_.text_of(id));
      }
    }
    return true;
  }

 private:
  std::shared_ptr<const civil::CivilTable> owner_;
  const civil::CivilTable& table_;
  std::vector<std::string> names_;
};

}  // namespace zn
