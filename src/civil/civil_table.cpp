/*
 * Implements the text pool and the compact DF_CIVIL's row operations. intern copies each new text
 * once into blocks and numbers it; add_row and reorder work on the flat row-by-row cell vector;
 * to_table and from_table convert by column name, keeping missing cells missing.
 */
#include "civil/civil_table.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zn::civil {

namespace {
// Texts are copied into blocks of this size; a longer text gets a block of its own.
constexpr std::size_t BLOCK = 64 * 1024;
}  // namespace

TextPool::Id TextPool::intern(std::string_view text) {
  if (const auto found = ids_.find(text); found != ids_.end()) return found->second;
  // The limit keeps every number below MISSING, so a stored text can never be taken for a missing
  // cell.
  if (views_.size() >= std::numeric_limits<Id>::max() - 1) throw std::length_error("too many distinct texts");
  // A text that does not fit starts a new block, and the old block's rest is left unused. A text
  // over 64 KiB gets a block of exactly its size.
  if (text.size() > left_) {
    const std::size_t size = std::max(BLOCK, text.size());
    blocks_.push_back(std::make_unique<char[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
  }
  // An empty text needs no block, so free_ may still be null here.
  if (!text.empty()) std::memcpy(free_, text.data(), text.size());
  const std::string_view stored(free_, text.size());
  free_ += text.size();
  left_ -= text.size();
  const auto id = static_cast<Id>(views_.size());
  views_.push_back(stored);
  // The key views the pool's copy, not the caller's text, so it stays valid after the call.
  ids_.emplace(stored, id);
  return id;
}

std::size_t CivilTable::add_row() {
  cells_.resize(cells_.size() + COLUMNS, MISSING);
  return row_count() - 1;
}

void CivilTable::reorder(const std::vector<std::size_t>& order) {
  std::vector<Id> cells;
  cells.reserve(order.size() * COLUMNS);
  // The result has order.size() rows, so an order that omits or repeats rows changes the row
  // count.
  for (std::size_t r : order) cells.insert(cells.end(), cells_.begin() + r * COLUMNS, cells_.begin() + (r + 1) * COLUMNS);
  cells_ = std::move(cells);
}

Table CivilTable::to_table() const {
  Table table;
  if (empty()) return table;
  const std::vector<std::string> names = civil_columns();
  const std::size_t rows = row_count();
  for (std::size_t c = 0; c < COLUMNS; ++c) {
    std::vector<Cell> cells(rows);
    for (std::size_t r = 0; r < rows; ++r)
      if (const auto text = cell(r, c)) cells[r].emplace<std::string>(*text);
    table.add_column(names[c], std::move(cells));
  }
  return table;
}

CivilTable CivilTable::from_table(const Table& table) {
  CivilTable out;
  if (table.row_count() == 0) return out;
  const std::vector<std::string> names = civil_columns();
  std::vector<const std::vector<Cell>*> columns;
  for (const std::string& name : names) {
    const auto at = table.find_column(name);
    if (!at) throw std::runtime_error("civil table without column " + name);
    columns.push_back(&table.column(*at));
  }
  const std::size_t rows = table.row_count();
  // Every cell starts MISSING, so the missing input cells skipped below stay missing.
  out.cells_.assign(rows * COLUMNS, MISSING);
  for (std::size_t c = 0; c < COLUMNS; ++c) {
    const std::vector<Cell>& cells = *columns[c];
    for (std::size_t r = 0; r < rows; ++r) {
      if (is_missing(cells[r])) continue;
      const auto* text = std::get_if<std::string>(&cells[r]);
      if (!text)
        throw std::runtime_error("civil table: no text in column " + names[c] + ", row " + std::to_string(r + 1));
      out.set(r, c, *text);
    }
  }
  return out;
}

}  // namespace zn::civil
