#include "shared/table.hpp"

#include <gtest/gtest.h>

namespace zn {
namespace {

TEST(Table, FromRecordsTakesKeysInOrderOfFirstAppearance) {
  std::vector<Record> records = {
      {{"a", Cell{std::int64_t{1}}}, {"b", Cell{std::string("x")}}},
      {{"c", Cell{2.5}}, {"a", Cell{std::int64_t{3}}}},
      {{"b", Cell{true}}},
  };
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
  EXPECT_THROW(t.add_column("w", {}), std::invalid_argument);
  EXPECT_THROW(t.column("missing"), std::out_of_range);
}

}  // namespace
}  // namespace zn
