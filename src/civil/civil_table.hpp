// DF_CIVIL held compactly: every cell is the number of a text stored once for the whole table.
// A model of hundreds of thousands of surfaces repeats its project name, cross-section names,
// sides, codes, names and answers on row after row; as numbers, a row costs 80 bytes whatever
// its texts, and comparing or grouping cells compares numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "civil/civil_rows.hpp"
#include "shared/table.hpp"

namespace zn::civil {

// Texts stored once each, numbered in the order they were first met. A text's bytes never
// move once stored, so the views it hands out stay valid for the pool's life.
class TextPool {
 public:
  using Id = std::uint32_t;

  TextPool() = default;
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;
  TextPool(TextPool&&) noexcept = default;
  TextPool& operator=(TextPool&&) noexcept = default;

  Id intern(std::string_view text);
  std::string_view text(Id id) const { return views_[id]; }
  std::size_t size() const { return views_.size(); }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
  std::vector<std::string_view> views_;
  std::unordered_map<std::string_view, Id> ids_;
};

class CivilTable {
 public:
  using Id = TextPool::Id;
  static constexpr std::size_t COLUMNS = DF_CIVIL_COLUMNS.size();
  // A missing cell (the J-LandXML reader leaves ProjectName, CrossSectName and CrossSectSta so
  // when the attribute is absent).
  static constexpr Id MISSING = std::numeric_limits<Id>::max();

  // The position of a column in table order.
  static std::size_t column(DFCivilColumn::Member m) { return civil_column_index(m); }

  std::size_t row_count() const { return cells_.size() / COLUMNS; }
  bool empty() const { return cells_.empty(); }
  void reserve_rows(std::size_t rows) { cells_.reserve(rows * COLUMNS); }
  // Appends a row of missing cells and returns its index.
  std::size_t add_row();

  Id id(std::size_t row, std::size_t col) const { return cells_[row * COLUMNS + col]; }
  bool missing(std::size_t row, std::size_t col) const { return id(row, col) == MISSING; }
  // The cell's text; a missing cell reads as empty text.
  std::string_view text(std::size_t row, std::size_t col) const {
    const Id i = id(row, col);
    return i == MISSING ? std::string_view() : pool_.text(i);
  }
  std::optional<std::string_view> cell(std::size_t row, std::size_t col) const {
    const Id i = id(row, col);
    if (i == MISSING) return std::nullopt;
    return pool_.text(i);
  }

  Id intern(std::string_view text) { return pool_.intern(text); }
  // How many distinct texts the table holds: every number is below it.
  std::size_t text_count() const { return pool_.size(); }
  // The text of a number; MISSING reads as empty text.
  std::string_view text_of(Id i) const { return i == MISSING ? std::string_view() : pool_.text(i); }
  // Rows repeat the cells of the row before (a cross-section's name and station, a side, a
  // code), so the text last set in the column is tried before the pool is searched.
  void set(std::size_t row, std::size_t col, std::string_view text) {
    Id& last = last_set_[col];
    if (last == MISSING || pool_.text(last) != text) last = intern(text);
    cells_[row * COLUMNS + col] = last;
  }
  void set_id(std::size_t row, std::size_t col, Id i) { cells_[row * COLUMNS + col] = i; }

  // The rows in the order given: row i of the result is row order[i] of this table.
  void reorder(const std::vector<std::size_t>& order);

  // As a table of cells with the columns of civil_columns(); no rows give an empty table.
  Table to_table() const;
  // From a table that holds every DF_CIVIL column by name (others are ignored); every cell
  // must be text or missing. Throws std::runtime_error naming the column (and row) otherwise.
  static CivilTable from_table(const Table& table);

 private:
  TextPool pool_;
  std::vector<Id> cells_;  // row by row
  std::array<Id, COLUMNS> last_set_ = [] {
    std::array<Id, COLUMNS> ids{};
    ids.fill(MISSING);
    return ids;
  }();
};

}  // namespace zn::civil
