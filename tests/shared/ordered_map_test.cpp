// The registers' map: first-insertion order, lookups through its own index as it grows.
#include "shared/ordered_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zn {
namespace {

TEST(OrderedMap, KeepsFirstInsertionOrderAndFindsEveryKeyAsItGrows) {
  OrderedMap<std::string, int> map;
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find("a"), nullptr);
  EXPECT_FALSE(map.contains(""));
  EXPECT_THROW((void)map.at("a"), std::out_of_range);

  // Keys in an order no hash keeps, through many growths of the index; "" is a key too.
  std::vector<std::string> keys{""};
  for (int i = 0; i < 20000; ++i) keys.push_back(std::to_string((i * 7919) % 20011));
  for (std::size_t i = 0; i < keys.size(); ++i) map[keys[i]] = static_cast<int>(i);
  map[keys[5]] += 100;  // an existing key keeps its place
  ASSERT_EQ(map.size(), keys.size());
  std::size_t i = 0;
  for (const auto& [key, value] : map) {
    EXPECT_EQ(key, keys[i]);
    EXPECT_EQ(value, static_cast<int>(i) + (i == 5 ? 100 : 0));
    ++i;
  }
  for (std::size_t k = 0; k < keys.size(); k += 97) {
    ASSERT_NE(map.find(keys[k]), nullptr);
    EXPECT_TRUE(map.contains(keys[k]));
  }
  EXPECT_EQ(map.at(""), 0);
  EXPECT_FALSE(map.contains("x"));

  // A copy finds its own entries; equality is by entries in order.
  OrderedMap<std::string, int> copy = map;
  copy["x"] = 1;
  EXPECT_EQ(*copy.find(keys[7]), 7);
  EXPECT_FALSE(copy == map);
  OrderedMap<std::string, int> other;
  other["b"] = 1;
  other["a"] = 2;
  OrderedMap<std::string, int> reversed;
  reversed["a"] = 2;
  reversed["b"] = 1;
  EXPECT_FALSE(other == reversed);
}

}  // namespace
}  // namespace zn
