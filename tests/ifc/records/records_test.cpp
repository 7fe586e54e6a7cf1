/*
 * Tests RecordList and TextPool. A record is opened with start(), filled by set_* calls addressed
 * by key index, and closed with commit() or dropped with discard(). key() maps a name to its index
 * and appends names not among the initial keys. Texts live in the TextPool the list shares.
 */
#include "ifc/records.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace zn::ifc {
namespace {

constexpr std::array<std::string_view, 2> KEYS = {"a", "b"};

// key("c") appends index 2. The record lists its fields in the order they were first set (a, c,
// b), and setting a again replaces its value without moving it.
TEST(RecordList, AKeySetAgainKeepsItsPlaceAndTakesTheNewValue) {
  RecordList list(std::make_shared<TextPool>(), KEYS);
  list.start();
  list.set_text(0, "x");
  list.set_integer(list.key("c"), 1);
  list.set_absent(1);
  list.set_real(0, 2.5);
  list.commit();
  EXPECT_EQ(list.record(0), (MaterializedRecord{{"a", 2.5}, {"c", std::int64_t{1}}, {"b", Absent{}}}));
}

TEST(RecordList, RecordsStayWholeAcrossChunksAndOversizedRecords) {
  RecordList list(std::make_shared<TextPool>(), KEYS);
  // 5,000 records of 20 fields pass several chunks; one record holds more fields than a chunk.
  for (int r = 0; r < 5000; ++r) {
    list.start();
    for (int f = 0; f < 20; ++f) list.set_integer(list.key("k" + std::to_string(f)), r * 100 + f);
    list.commit();
  }
  list.start();
  for (int f = 0; f < 70000; ++f) list.set_integer(list.key("k" + std::to_string(f)), f);
  list.commit();
  ASSERT_EQ(list.size(), 5001u);
  // Checks the first, a middle and the last of the ordinary records, each with all 20 values
  // intact.
  for (std::size_t r : {std::size_t{0}, std::size_t{3276}, std::size_t{4999}}) {
    const auto fields = list.fields(r);
    ASSERT_EQ(fields.size(), 20u);
    for (int f = 0; f < 20; ++f) EXPECT_EQ(fields[f].integer(), static_cast<std::int64_t>(r) * 100 + f) << r;
  }
  const auto big = list.fields(5000);
  ASSERT_EQ(big.size(), 70000u);
  EXPECT_EQ(big[69999].integer(), 69999);
}

TEST(RecordList, DiscardAndTruncateTakeRecordsBack) {
  RecordList list(std::make_shared<TextPool>(), KEYS);
  for (int r = 0; r < 3; ++r) {
    list.start();
    list.set_integer(0, r);
    list.commit();
  }
  list.start();
  list.set_integer(0, 99);
  list.discard();
  EXPECT_EQ(list.size(), 3u);
  // truncate(1) keeps only record 0, so the next commit becomes record 1. A materialized record
  // holds only the fields that were set.
  list.truncate(1);
  list.start();
  list.set_integer(1, 7);
  list.commit();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.record(0), (MaterializedRecord{{"a", std::int64_t{0}}}));
  EXPECT_EQ(list.record(1), (MaterializedRecord{{"b", std::int64_t{7}}}));
}

TEST(TextPool, LongAndShortTextsReadBackAndInternedTextsAreShared) {
  TextPool pool;
  // Two texts of 5 MiB and 9 MiB sit among short and empty ones, and each must read back exactly.
  std::vector<std::string> texts = {"短い", std::string(5 << 20, 'x'), "b", std::string(9 << 20, 'y'), "", "c"};
  std::vector<TextRef> refs;
  for (const std::string& t : texts) refs.push_back(pool.add(t));
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(pool.view(refs[i]), texts[i]) << i;
  const TextRef a = pool.intern("構造物"), b = pool.intern("構造物");
  // Interning equal text twice returns the same reference bits.
  EXPECT_EQ(a.bits, b.bits);
  EXPECT_EQ(pool.view(a), "構造物");
}

}  // namespace
}  // namespace zn::ifc
