#include "shared/table.hpp"

#include <stdexcept>
#include <unordered_map>

namespace zn {

std::optional<std::size_t> Table::find_column(std::string_view name) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return i;
  return std::nullopt;
}

const std::vector<Cell>& Table::column(std::string_view name) const {
  if (auto i = find_column(name)) return columns_[*i];
  throw std::out_of_range("no column named " + std::string(name));
}

std::vector<Cell>& Table::column(std::string_view name) {
  if (auto i = find_column(name)) return columns_[*i];
  throw std::out_of_range("no column named " + std::string(name));
}

void Table::add_column(std::string name, std::vector<Cell> cells) {
  if (names_.empty() && rows_ == 0) rows_ = cells.size();
  if (cells.size() != rows_)
    throw std::invalid_argument("column " + name + " has " + std::to_string(cells.size()) +
                                " cells for " + std::to_string(rows_) + " rows");
  names_.push_back(std::move(name));
  columns_.push_back(std::move(cells));
}

void Table::set_column(std::string_view name, std::vector<Cell> cells) {
  if (auto i = find_column(name)) {
    if (cells.size() != rows_) throw std::invalid_argument("column " + std::string(name) + " has the wrong length");
    columns_[*i] = std::move(cells);
  } else {
    add_column(std::string(name), std::move(cells));
  }
}

std::size_t Table::add_row() {
  for (auto& c : columns_) c.emplace_back();
  return rows_++;
}

void Table::reserve_rows(std::size_t n) {
  for (auto& c : columns_) c.reserve(n);
}

Table table_from_records(const std::vector<Record>& records) {
  Table t;
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::string> names;
  for (const auto& r : records)
    for (const auto& [k, v] : r)
      if (index.emplace(k, names.size()).second) names.push_back(k);
  std::vector<std::vector<Cell>> cols(names.size(), std::vector<Cell>(records.size()));
  for (std::size_t row = 0; row < records.size(); ++row)
    for (const auto& [k, v] : records[row]) cols[index.at(k)][row] = v;
  for (std::size_t i = 0; i < names.size(); ++i) t.add_column(std::move(names[i]), std::move(cols[i]));
  return t;
}

}  // namespace zn
