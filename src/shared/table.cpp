/*
 * Implements Table's lazy columns. A table given a source keeps each column empty until built()
 * asks source_ for it. Building marks the column in ready_ and counts down waiting_, and at zero
 * the source and flags are dropped, so later lookups skip the check. Row-wide operations (add_row,
 * reserve_rows, operator==) build every column first.
 */
#include "shared/table.hpp"

#include <stdexcept>
#include <unordered_map>

namespace zn {

Table::Table(std::vector<std::string> names, std::size_t rows, std::shared_ptr<const ColumnSource> source)
    : names_(std::move(names)), columns_(names_.size()), rows_(rows) {
  // With no names or no source the table is eager: source_ stays empty and built() never calls
  // build.
  if (!names_.empty() && source) {
    source_ = std::move(source);
    ready_.assign(names_.size(), 0);
    waiting_ = names_.size();
  }
}

void Table::build(std::size_t i) const {
  std::vector<Cell> cells = source_->build(i);
  // On a wrong cell count nothing is stored, and the column stays unbuilt and waiting.
  if (cells.size() != rows_)
    throw std::logic_error("column " + names_[i] + " was built with " + std::to_string(cells.size()) + " cells for " +
                           std::to_string(rows_) + " rows");
  columns_[i] = std::move(cells);
  settle(i);
}

void Table::settle(std::size_t i) const {
  ready_[i] = 1;
  if (--waiting_ == 0) {  // nothing left to build: the compact form is let go
    source_.reset();
    ready_.clear();
  }
}

void Table::build_all() const {
  // source_ is rechecked each pass because settling the last waiting column resets it.
  for (std::size_t i = 0; source_ && i < columns_.size(); ++i) built(i);
}

bool Table::operator==(const Table& other) const {
  if (names_ != other.names_ || rows_ != other.rows_) return false;
  // Names and row counts are compared first, so unequal shapes are refused without building
  // anything.
  build_all();
  other.build_all();
  return columns_ == other.columns_;
}

std::optional<std::size_t> Table::find_column(std::string_view name) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return i;
  return std::nullopt;
}

const std::vector<Cell>& Table::column(std::string_view name) const {
  if (auto i = find_column(name)) return built(*i);
  throw std::out_of_range("no column named " + std::string(name));
}

std::vector<Cell>& Table::column(std::string_view name) {
  if (auto i = find_column(name)) return built(*i);
  throw std::out_of_range("no column named " + std::string(name));
}

void Table::add_column(std::string name, std::vector<Cell> cells) {
  // The first column of an empty table sets the row count; a 5-cell column makes rows_ 5.
  if (names_.empty() && rows_ == 0) rows_ = cells.size();
  if (cells.size() != rows_)
    throw std::invalid_argument("column " + name + " has " + std::to_string(cells.size()) +
                                " cells for " + std::to_string(rows_) + " rows");
  names_.push_back(std::move(name));
  columns_.push_back(std::move(cells));
  // ready_ stays parallel to columns_; waiting_ is untouched, since nothing new waits.
  if (source_) ready_.push_back(1);
}

void Table::set_column(std::string_view name, std::vector<Cell> cells) {
  if (auto i = find_column(name)) {
    if (cells.size() != rows_) throw std::invalid_argument("column " + std::string(name) + " has the wrong length");
    // Settling counts the replaced column as done, so its source cells are never built and
    // waiting_ still reaches zero.
    if (source_ && !ready_[*i]) settle(*i);  // replaced before it was ever built
    columns_[*i] = std::move(cells);
  } else {
    add_column(std::string(name), std::move(cells));
  }
}

std::size_t Table::add_row() {
  build_all();
  for (auto& c : columns_) c.emplace_back();
  return rows_++;
}

void Table::reserve_rows(std::size_t n) {
  build_all();
  for (auto& c : columns_) c.reserve(n);
}

Table table_from_records(const std::vector<Record>& records) {
  Table t;
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::string> names;
  for (const auto& r : records)
    for (const auto& [k, v] : r)
      if (index.emplace(k, names.size()).second) names.push_back(k);
  // Cells start Missing, which is what a record lacking a key leaves.
  std::vector<std::vector<Cell>> cols(names.size(), std::vector<Cell>(records.size()));
  for (std::size_t row = 0; row < records.size(); ++row)
    for (const auto& [k, v] : records[row]) cols[index.at(k)][row] = v;
  for (std::size_t i = 0; i < names.size(); ++i) t.add_column(std::move(names[i]), std::move(cols[i]));
  return t;
}

}  // namespace zn
