// What a sheet of the data-check workbook is written from. A table of cells is one source; a
// source may also keep its rows sparse (the IFC object sheet has hundreds of columns, most of
// them empty in any row) and hand over only the cells a row has, without a grid of cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shared/table.hpp"

namespace zn {

// A cell borrowed from its source: valid until the source's next read_row.
struct CellView {
  CellKind kind = CellKind::MISSING;
  std::int64_t integer = 0;
  double real = 0;
  std::string_view text;
  bool boolean = false;

  static CellView of(const Cell& cell) {
    CellView v;
    v.kind = kind_of(cell);
    switch (v.kind) {
      case CellKind::MISSING: break;
      case CellKind::INTEGER: v.integer = std::get<std::int64_t>(cell); break;
      case CellKind::REAL: v.real = std::get<double>(cell); break;
      case CellKind::TEXT: v.text = std::get<std::string>(cell); break;
      case CellKind::BOOLEAN: v.boolean = std::get<bool>(cell); break;
    }
    return v;
  }
};

// A row's cells as (column, cell), in increasing column order; missing cells may be left out.
using RowCells = std::vector<std::pair<std::size_t, CellView>>;

class SheetSource {
 public:
  virtual ~SheetSource() = default;
  virtual std::size_t column_count() const = 0;
  virtual std::size_t row_count() const = 0;
  virtual std::string_view column_name(std::size_t column) const = 0;
  // Replaces `cells` with the cells of data row `row` (0-based; the header is not a row).
  virtual void read_row(std::size_t row, RowCells& cells) const = 0;
  // A source whose cells are all texts, repeated from row to row, may hand each column's
  // distinct texts to `each` (column, text) once, which is all the column widths need, and
  // return true; false: the rows are to be read.
  virtual bool each_distinct_text(const std::function<void(std::size_t, std::string_view)>& /*each*/) const {
    return false;
  }
};

// A table of cells as a sheet; owns a share of the table when made from a shared one.
class TableSheet final : public SheetSource {
 public:
  explicit TableSheet(const Table& table) : table_(table) {}
  explicit TableSheet(std::shared_ptr<const Table> table) : owner_(std::move(table)), table_(*owner_) {}

  std::size_t column_count() const override { return table_.column_count(); }
  std::size_t row_count() const override { return table_.row_count(); }
  std::string_view column_name(std::size_t column) const override { return table_.column_names()[column]; }
  void read_row(std::size_t row, RowCells& cells) const override {
    cells.clear();
    for (std::size_t c = 0; c < table_.column_count(); ++c) {
      const Cell& cell = table_.at(row, c);
      if (!is_missing(cell)) cells.emplace_back(c, CellView::of(cell));
    }
  }

 private:
  std::shared_ptr<const Table> owner_;
  const Table& table_;
};

}  // namespace zn
