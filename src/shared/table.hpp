// The table type shared by the readers and the writers: named columns in order, rows of
// typed cells. Column-major, because every consumer works column by column (kind decisions,
// joined codes, sums) and a column of cells is one allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zn {

// A cell: missing, whole number, floating-point number, text or truth value.
using Missing = std::monostate;
using Cell = std::variant<Missing, std::int64_t, double, std::string, bool>;

enum class CellKind { MISSING = 0, INTEGER = 1, REAL = 2, TEXT = 3, BOOLEAN = 4 };

inline CellKind kind_of(const Cell& c) { return static_cast<CellKind>(c.index()); }
inline bool is_missing(const Cell& c) { return c.index() == 0; }

// A record: field name to value, fields in the order they were set.
using Record = std::vector<std::pair<std::string, Cell>>;

// Builds the columns of a table that holds them in a compact form until they are used. A
// table read back from a cache file is checked whole when it is read, but a column becomes
// cells (tens of bytes each, in memory the process has never touched) only when a caller
// first looks at it: a run reads fewer than half of the tree code's columns.
class ColumnSource {
 public:
  virtual ~ColumnSource() = default;
  // The cells of column `i`, exactly `rows` of them; never fails but for want of memory.
  virtual std::vector<Cell> build(std::size_t i) const = 0;
};

class Table {
 public:
  Table() = default;
  // A table of these columns and rows whose cells `source` builds, column by column, when a
  // column is first used. Every operation behaves as on a table built at once.
  Table(std::vector<std::string> names, std::size_t rows, std::shared_ptr<const ColumnSource> source);

  std::size_t column_count() const { return names_.size(); }
  std::size_t row_count() const { return rows_; }
  bool empty() const { return names_.empty() || rows_ == 0; }

  const std::vector<std::string>& column_names() const { return names_; }
  // Index of the first column of that name, if any.
  std::optional<std::size_t> find_column(std::string_view name) const;

  const std::vector<Cell>& column(std::size_t i) const { return built(i); }
  std::vector<Cell>& column(std::size_t i) { return built(i); }
  // The column of that name; throws std::out_of_range naming the column when there is none.
  const std::vector<Cell>& column(std::string_view name) const;
  std::vector<Cell>& column(std::string_view name);

  const Cell& at(std::size_t row, std::size_t col) const { return built(col)[row]; }
  Cell& at(std::size_t row, std::size_t col) { return built(col)[row]; }

  // Appends a column; its length must equal the row count (or set it when the table has no column).
  void add_column(std::string name, std::vector<Cell> cells);
  // Sets the column of that name in place when present, else appends it.
  void set_column(std::string_view name, std::vector<Cell> cells);
  // Appends a row of missing cells and returns its index.
  std::size_t add_row();
  void reserve_rows(std::size_t n);

  bool operator==(const Table& other) const;

 private:
  std::vector<Cell>& built(std::size_t i) const {
    if (source_ && !ready_[i]) build(i);
    return columns_[i];
  }
  void build(std::size_t i) const;
  void settle(std::size_t i) const;
  void build_all() const;

  std::vector<std::string> names_;
  // Columns not yet built are empty; `ready_` says which are, while a source remains.
  mutable std::vector<std::vector<Cell>> columns_;
  std::size_t rows_ = 0;
  mutable std::shared_ptr<const ColumnSource> source_;
  mutable std::vector<unsigned char> ready_;
  mutable std::size_t waiting_ = 0;  // columns not yet built
};

// The loaded work-type tree code: the 23 tree-code columns in their fixed order.
using CodedataTable = Table;

// One row per record; the columns are the union of the record keys in order of first
// appearance, record by record and field by field. A key a record lacks is a missing cell.
// No records give a table with no columns and no rows.
Table table_from_records(const std::vector<Record>& records);

}  // namespace zn
