#include "codedata/codedata_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>


#include "codedata/codedata_loader.hpp"
#include "codedata/fixtures/messagepack_cache.hpp"
#include "codedata_gen.hpp"
#include "xlsx/fixtures/workbook_fixture.hpp"

namespace zn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct QuietStdout {
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  ~QuietStdout() { std::cout.rdbuf(old); }
};

CodedataTable sample_table() {
  CodedataTable t;
  t.add_column("whole", {Cell(std::int64_t{0}), Cell(std::numeric_limits<std::int64_t>::min()),
                         Cell(std::numeric_limits<std::int64_t>::max()), Cell(), Cell(std::int64_t{-1})});
  t.add_column("floating", {Cell(12.0), Cell(-0.0), Cell(), Cell(5e-324), Cell(1e300)});
  t.add_column("repeated text", {Cell(std::string("道路")), Cell(std::string("道路")), Cell(std::string("")),
                                 Cell(std::string("道路")), Cell(std::string("河川"))});
  t.add_column("mixed", {Cell(true), Cell(false), Cell(std::string("道路")), Cell(2.5), Cell(std::int64_t{7})});
  t.add_column("all missing", std::vector<Cell>(5));
  return t;
}

TEST(CodedataCacheCodec, RoundTripKeepsEveryValueAndKindAndStoresRepeatedTextsOnce) {
  const CodedataTable t = sample_table();
  const WorkbookStamp stamp{123456, -5, 999'999'999};
  const std::string bytes = encode_codedata_cache(t, stamp);
  WorkbookStamp back_stamp;
  auto back = parse_codedata_cache(bytes, &back_stamp);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);
  EXPECT_EQ(back_stamp, stamp);
  EXPECT_TRUE(std::signbit(std::get<double>(back->at(1, 1))));

  // A long text repeated in every row is stored once.
  CodedataTable many;
  many.add_column("name", std::vector<Cell>(10000, Cell(std::string(200, 'x'))));
  const std::string compact = encode_codedata_cache(many, stamp);
  EXPECT_LT(compact.size(), 10000u + 1000u);
  EXPECT_EQ(parse_codedata_cache(compact), std::optional<CodedataTable>(many));
}

TEST(CodedataCacheCodec, EveryTruncationAndEveryFlippedByteIsRefusedOrReadsAsATableOfItsLength) {
  const std::string bytes = encode_codedata_cache(sample_table(), WorkbookStamp{1, 2, 3});
  for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(parse_codedata_cache(bytes.substr(0, n))) << n;
  EXPECT_FALSE(parse_codedata_cache(bytes + '\0'));
  for (std::size_t i = 0; i < bytes.size(); ++i)
    for (unsigned char flip : {0x01, 0x80, 0xff}) {
      std::string damaged = bytes;
      damaged[i] = static_cast<char>(static_cast<unsigned char>(damaged[i]) ^ flip);
      if (auto t = parse_codedata_cache(damaged)) {
        for (std::size_t c = 0; c < t->column_count(); ++c) ASSERT_EQ(t->column(c).size(), t->row_count()) << i;
      }
    }
}

TEST(CodedataCacheCodec, CountsBeyondWhatTheFileCanHoldAreRefused) {
  std::string bytes = encode_codedata_cache(sample_table(), WorkbookStamp{});
  // Row count at offset 16, text count at offset 48: claims of billions in a file of a few
  // hundred bytes.
  for (std::size_t at : {16u, 48u, 56u}) {
    std::string damaged = bytes;
    const std::uint64_t huge = std::uint64_t{1} << 40;
    std::memcpy(damaged.data() + at, &huge, 8);
    EXPECT_FALSE(parse_codedata_cache(damaged)) << at;
  }
  // Billions of columns in a table of no rows: the column count at offset 12.
  CodedataTable no_rows;
  no_rows.add_column("a", {});
  std::string damaged = encode_codedata_cache(no_rows, WorkbookStamp{});
  const std::uint32_t columns = 0xffffffffu;
  std::memcpy(damaged.data() + 12, &columns, 4);
  EXPECT_FALSE(parse_codedata_cache(damaged));
}

// A cache of `columns` columns of `rows` missing cells each, padded with one long text to
// `file_size` bytes: each column costs the file nine bytes (its name's index and its mode
// byte), whatever its height.
std::string missing_columns_cache(std::uint32_t columns, std::uint64_t rows, std::size_t file_size) {
  auto put = [](std::string& out, auto v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  const std::size_t fixed = 64 + 3 * 8 + 1 + std::size_t{9} * columns;
  const std::string padding(file_size - fixed, 'x');
  std::string out = "ZNCODE\r\n";
  put(out, std::uint32_t{3});
  put(out, columns);
  put(out, rows);
  for (std::int64_t v : {0, 0, 0}) put(out, v);  // the workbook's stamp
  put(out, std::uint64_t{2});                     // texts: the name "a" and the padding
  put(out, std::uint64_t{1 + padding.size()});
  for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1 + padding.size()}}) put(out, offset);
  out += "a" + padding;
  for (std::uint32_t c = 0; c < columns; ++c) put(out, std::uint64_t{0});
  out.append(columns, '\0');  // every column all missing
  return out;
}

TEST(CodedataCacheCodec, TheCellsDeclaredAreBoundedByTheFilesSizeNotRowsAndColumnsOneByOne) {
  // 32 KB that would make 75 million cells (3 GB of table): each count alone fits the file.
  const std::string hostile = missing_columns_cache(2500, 30000, 32 << 10);
  ASSERT_EQ(hostile.size(), 32u << 10);
  EXPECT_FALSE(parse_codedata_cache(hostile));
  // The same counts one at a time, within what 32 KB may declare, are read.
  for (auto [columns, rows] : {std::pair<std::uint32_t, std::uint64_t>{2500, 200}, {17, 30000}}) {
    auto t = parse_codedata_cache(missing_columns_cache(columns, rows, 32 << 10));
    ASSERT_TRUE(t) << columns << " x " << rows;
    EXPECT_EQ(t->column_count(), columns);
    EXPECT_EQ(t->row_count(), rows);
    EXPECT_EQ(t->column(columns - 1), std::vector<Cell>(rows));
  }
}

TEST(CodedataCacheCodec, LoaderRebuildsAnEarlierLayoutAStaleCacheAndADamagedOneOnce) {
  TempDir dir;
  const fs::path book = dir / "codedata_202501_01.xlsx";
  const fs::path cache = dir / "codedata_202501_01.pkl";
  codedata_gen::Options o;
  o.rows = 40;
  codedata_gen::write_workbook(book, o);
  QuietStdout quiet;
  const CodedataTable good = *open_codedata_file(book.string()).data;
  const std::string good_bytes = test::read_bytes(cache);
  ASSERT_EQ(std::memcmp(good_bytes.data(), "ZNCODE", 6), 0);

  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"the MessagePack layout",
       [&] {
         const WorkbookStamp stamp = *workbook_stamp(book);
         test::write_messagepack_cache(cache, good, &stamp);
       }},
      {"a stale stamp", [&] { write_codedata_cache(cache, good, WorkbookStamp{1, 2, 3}); }},
      {"truncated", [&] { test::write_bytes(cache, good_bytes.substr(0, good_bytes.size() / 2)); }},
      {"a text index out of range", [&] {
         std::string b = good_bytes;
         std::memset(b.data() + b.size() - 8, 0xff, 8);
         test::write_bytes(cache, b);
       }},
  };
  for (const Case& c : cases) {
    c.spoil();
    quiet.out.str("");
    auto r = open_codedata_file(book.string());
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(*r.data, good) << c.name;
    EXPECT_NE(quiet.out.str().find(".xlsx"), std::string::npos) << c.name;  // read from the workbook
    EXPECT_EQ(test::read_bytes(cache), good_bytes) << c.name;               // and the cache rebuilt
    quiet.out.str("");
    EXPECT_EQ(*open_codedata_file(book.string()).data, good) << c.name;
    EXPECT_NE(quiet.out.str().find(".pkl"), std::string::npos) << c.name;  // then used
  }
}

}  // namespace
}  // namespace zn
