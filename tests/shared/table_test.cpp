/*
 * Checks the column table: building it from records, and adding or replacing columns. It also
 * covers tables whose columns come from a ColumnSource and are built only when first read. A lazy
 * table must match, cell for cell, a table built at once under each change tried, and must never
 * ask its source for the same column twice.
 */
#include "shared/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace zn {
namespace {

TEST(Table, FromRecordsTakesKeysInOrderOfFirstAppearance) {
  std::vector<Record> records = {
      {{"a", Cell{std::int64_t{1}}}, {"b", Cell{std::string("x")}}},
      {{"c", Cell{2.5}}, {"a", Cell{std::int64_t{3}}}},
      {{"b", Cell{true}}},
  };
  // Columns follow the order in which keys are first seen across all records. A record lacking a
  // key gets Missing in that column.
  Table t = table_from_records(records);
  EXPECT_EQ(t.column_names(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(t.row_count(), 3u);
  EXPECT_EQ(t.column("a"), (std::vector<Cell>{std::int64_t{1}, std::int64_t{3}, Missing{}}));
  EXPECT_EQ(t.column("b"), (std::vector<Cell>{std::string("x"), Missing{}, true}));
  EXPECT_EQ(t.column("c"), (std::vector<Cell>{Missing{}, 2.5, Missing{}}));
}

TEST(Table, EmptyListGivesNoColumnsAndNoRows) {
  Table t = table_from_records({});
  EXPECT_EQ(t.column_count(), 0u);
  EXPECT_EQ(t.row_count(), 0u);
  EXPECT_TRUE(t.empty());
}

TEST(Table, SetColumnOverwritesInPlaceOrAppends) {
  Table t;
  t.add_column("x", {Cell{std::int64_t{1}}});
  t.add_column("y", {Cell{std::int64_t{2}}});
  t.set_column("x", {Cell{std::string("a")}});
  t.set_column("z", {Cell{std::string("b")}});
  EXPECT_EQ(t.column_names(), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(t.at(0, 0), Cell{std::string("a")});
  // The table already has one row, so adding a column with no cells fails on the length mismatch.
  EXPECT_THROW(t.add_column("w", {}), std::invalid_argument);
  EXPECT_THROW(t.column("missing"), std::out_of_range);
}

// Builds column i as i, i + 1, ... and counts what it was asked for.
class CountingSource : public ColumnSource {
 public:
  explicit CountingSource(std::size_t rows) : rows_(rows) {}
  // Declaring this mutable lets the const build() record each request, so tests can see which
  // columns were built and in what order.
  mutable std::vector<std::size_t> built;
  std::vector<Cell> build(std::size_t i) const override {
    built.push_back(i);
    std::vector<Cell> cells;
    for (std::size_t r = 0; r < rows_; ++r) cells.emplace_back(static_cast<std::int64_t>(i + r));
    return cells;
  }

 private:
  std::size_t rows_;
};

// This is the eager reference: the same cells a CountingSource table would hold, made by calling
// build directly and adding each column.
Table built_at_once(std::size_t columns, std::size_t rows) {
  Table t;
  CountingSource s(rows);
  for (std::size_t i = 0; i < columns; ++i) t.add_column("c" + std::to_string(i), s.build(i));
  return t;
}

TEST(Table, ColumnsFromASourceAreBuiltOnceWhenFirstUsed) {
  auto source = std::make_shared<CountingSource>(3);
  const Table t({"c0", "c1", "c2"}, 3, source);
  EXPECT_EQ(t.column_count(), 3u);
  EXPECT_EQ(t.row_count(), 3u);
  EXPECT_TRUE(source->built.empty());
  // at takes the row, then the column. This read builds only column 1, and its cell at row 2 is 1
  // + 2 = 3.
  EXPECT_EQ(t.at(2, 1), Cell{std::int64_t{3}});
  EXPECT_EQ(t.column("c1"), built_at_once(3, 3).column(1));
  EXPECT_EQ(source->built, std::vector<std::size_t>{1});
  // Equality looks at every cell, so it builds what is left.
  EXPECT_EQ(t, built_at_once(3, 3));
  // Equality walks the columns in order, building 0 and then 2. Column 1 was built earlier and is
  // reused, not built again.
  EXPECT_EQ(source->built, (std::vector<std::size_t>{1, 0, 2}));
}

TEST(Table, ATableFromASourceChangesAsOneBuiltAtOnce) {
  // Each change is made to both tables; they must stay equal and no column is built twice.
  const std::vector<std::function<void(Table&)>> changes = {
      [](Table& t) { t.set_column("c1", {Cell{true}, Cell{}}); },  // replaced before it is built
      [](Table& t) { t.set_column("new", {Cell{1.5}, Cell{}}); },
      [](Table& t) { t.add_column("added", {Cell{}, Cell{std::string("x")}}); },
      [](Table& t) { t.add_row(); },
      [](Table& t) { t.reserve_rows(10); },
      [](Table& t) { t.column(0)[1] = Cell{std::string("y")}; },
      [](Table& t) { t.at(0, 2) = Cell{}; },
  };
  for (std::size_t k = 0; k < changes.size(); ++k) {
    SCOPED_TRACE(k);
    auto source = std::make_shared<CountingSource>(2);
    Table lazy({"c0", "c1", "c2"}, 2, source);
    Table eager = built_at_once(3, 2);
    changes[k](lazy);
    changes[k](eager);
    // The copy is taken after the change. Comparing both tables must still build each column at
    // most once across the shared source.
    Table copy = lazy;  // a copy shares what is not built yet
    EXPECT_EQ(lazy, eager);
    std::vector<std::size_t> sorted = source->built;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(copy, eager);
  }
}

}  // namespace
}  // namespace zn
