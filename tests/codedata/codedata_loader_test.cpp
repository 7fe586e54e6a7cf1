/*
 * Tests open_codedata_file and the cache functions around it, using workbooks built by
 * codedata_gen or by write_table through libxlsxwriter. load captures standard output so the
 * console lines can be compared with golden files, and other_files shows what the loader left
 * beside the workbook. The first load reads the workbook and writes a .pkl cache next to it. Later
 * loads use that cache for as long as the workbook's size and modification time match the stamp it
 * recorded. Faults in the sheet's shape come back as results with a code, while sheets that do not
 * form a code tree throw; unusable caches are deleted or replaced, and a replaced workbook is read
 * again.
 */
#include "codedata/codedata_loader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "codedata/fixtures/messagepack_cache.hpp"
#include "codedata_gen.hpp"
#include "shared/enum.hpp"
#include "shared/messages.hpp"
#include "shared/util.hpp"
#include "xlsx/fixtures/workbook_fixture.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace zn {
namespace {

namespace fs = std::filesystem;
namespace col = PreprocessedCodedataColumn;
using test::TempDir;

// The cache beside it is named codedata_202501_01.pkl, the same name with its extension replaced.
constexpr const char* WORKBOOK = "codedata_202501_01.xlsx";

std::string golden(const char* name) { return test::read_bytes(fs::path(ZN_SOURCE_DIR) / "tests/codedata/golden" / name); }

// Sends standard output into a buffer for as long as it lives.
struct CaptureStdout {
  std::ostringstream out;
  // Members are initialized in declaration order, so out exists before its buffer is handed to
  // cout here.
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  // Restoring in the destructor puts cout back even when a fatal assertion or an exception leaves
  // the scope.
  ~CaptureStdout() { std::cout.rdbuf(old); }
};

// Runs the loader with standard output captured.
struct Load {
  CodedataLoadResult result;
  std::string console;
};
Load load(const fs::path& path) {
  CaptureStdout capture;
  CodedataLoadResult r = open_codedata_file(path.string());
  // The captured text is taken in the return expression, before capture's destructor restores
  // cout.
  return {std::move(r), capture.out.str()};
}

// Runs the loader expecting a thrown failure; returns its text.
template <class E>
std::string load_fails(const fs::path& path) {
  CaptureStdout capture;
  try {
    open_codedata_file(path.string());
  } catch (const E& e) {
    return e.what();
  }
  // Reached only when the load returned normally.
  ADD_FAILURE() << "no failure of the expected type for " << path;
  return {};
}

// Gives the first n column names in the declared order. All 23 is the full output set; 21 leaves
// off the two joined columns that the loader writes itself.
std::vector<std::string> member_names(std::size_t n = 23) {
  std::vector<std::string> v;
  for (std::size_t i = 0; i < n; ++i) v.emplace_back(col::members[i].value);
  return v;
}

// Files in the folder other than the workbook: the cache, and nothing half-written.
std::vector<std::string> other_files(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != WORKBOOK) v.push_back(e.path().filename().string());
  // Sorted so that comparisons do not depend on directory order.
  std::sort(v.begin(), v.end());
  return v;
}

// A workbook with exactly these header cells and data rows (missing cells left empty).
void write_table(const fs::path& path, const std::vector<std::string>& header, const std::vector<std::vector<Cell>>& rows) {
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  for (std::size_t c = 0; c < header.size(); ++c)
    if (!header[c].empty()) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), header[c].c_str(), nullptr);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const Cell& v = rows[r][c];
      auto row = static_cast<lxw_row_t>(r + 1);
      auto cc = static_cast<lxw_col_t>(c);
      if (auto* i = std::get_if<std::int64_t>(&v)) worksheet_write_number(ws, row, cc, static_cast<double>(*i), nullptr);
      else if (auto* d = std::get_if<double>(&v)) worksheet_write_number(ws, row, cc, *d, nullptr);
      else if (auto* s = std::get_if<std::string>(&v)) worksheet_write_string(ws, row, cc, s->c_str(), nullptr);
      else if (auto* b = std::get_if<bool>(&v)) worksheet_write_boolean(ws, row, cc, *b, nullptr);
    }
  // Closing is what writes the file, so a failure here would leave no workbook to load.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

// A valid 21-column row: management numbers base..base+4, names N0..N4 of the row.
std::vector<Cell> tree_row(std::int64_t base, int n) {
  std::vector<Cell> r;
  for (int l = 0; l < 5; ++l) {
    r.emplace_back(base + l);
    r.emplace_back(fmt::format("名{}_{}", n, l));
  }
  for (const char* t : {"m3", "m3"}) r.emplace_back(std::string(t));
  r.insert(r.end(), {Cell(std::int64_t{1}), Cell(std::int64_t{2}), Cell(std::int64_t{1}), Cell(std::int64_t{101}),
                     Cell(std::string("土質")), Cell(std::int64_t{1}), Cell(std::string("9_1_1")),
                     Cell(std::string("土砂")), Cell()});
  return r;
}

std::vector<std::string> continuous_codes(const CodedataTable& t) {
  std::vector<std::string> v;
  // std::get throws if a cell is not text, so this also requires the loader to have stored every
  // continuous code as a string.
  for (const Cell& c : t.column(col::CONTINUOUS_CODE.value)) v.push_back(std::get<std::string>(c));
  return v;
}

// ---- the normal road, its console lines, and the cache ---------------------------------

TEST(OpenCodedataFile, LoadsThenReusesTheCacheWithoutTouchingTheWorkbook) {
  // Covers the loader's four situations in turn: a fresh read, a cache hit, a cache hit against a
  // changed workbook with an unchanged stamp, and a missing workbook.
  TempDir dir;
  const fs::path book = dir / WORKBOOK;
  codedata_gen::Options o;
  o.rows = 30;
  codedata_gen::write_workbook(book, o);

  Load first = load(book);
  EXPECT_EQ(first.console, golden("from_workbook.txt"));
  ASSERT_TRUE(first.result.ok());
  EXPECT_EQ(first.result.status, "ok");
  EXPECT_FALSE(first.result.code);
  const CodedataTable& t = *first.result.data;
  EXPECT_EQ(t.column_names(), member_names());
  EXPECT_EQ(t.row_count(), 30u);
  EXPECT_EQ(t.at(0, 22), Cell(std::string("道路_道路改良_道路土工_掘削工_掘削")));
  // Exactly one file is added beside the workbook: the cache, with no temporary left over.
  EXPECT_EQ(other_files(dir.path()), std::vector<std::string>{"codedata_202501_01.pkl"});

  Load second = load(book);
  EXPECT_EQ(second.console, golden("from_cache.txt"));
  ASSERT_TRUE(second.result.ok());
  EXPECT_EQ(*second.result.data, t);  // cell by cell and kind by kind

  // While the workbook's size and modification time are those the cache recorded, the cache
  // stands for it: the workbook is not opened.
  const auto mtime = fs::last_write_time(book);
  // Writing content of the same size changes the bytes but not the size.
  test::write_bytes(book, std::string(fs::file_size(book), 'x'));
  // Writing moved the modification time, so it is set back; the stamp then matches and the cache
  // is trusted over the changed content.
  fs::last_write_time(book, mtime);
  Load third = load(book);
  EXPECT_EQ(third.console, golden("from_cache.txt"));
  ASSERT_TRUE(third.result.ok());
  EXPECT_EQ(*third.result.data, t);

  // Without the workbook the load fails, and the cache goes with it.
  fs::remove(book);
  Load gone = load(book);
  EXPECT_EQ(gone.console, golden("no_workbook.txt"));
  EXPECT_EQ(gone.result.status, "error");
  EXPECT_EQ(gone.result.code, std::optional<std::string>("EC2000-1"));
  EXPECT_FALSE(gone.result.data);
  // Even the cache is deleted when the workbook is gone.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(OpenCodedataFile, ManagementNumbersTakeTheTextFormOfTheirColumnsKind) {
  struct Case {
    const char* name;
    std::function<void(codedata_gen::Options&)> set;
    std::function<std::string(const codedata_gen::Row&, std::size_t)> expected;
  };
  // Each case builds the expected codes from the generator's own rows, so a change in codedata_gen
  // does not need matching numbers here.
  const std::vector<Case> cases = {
      {"whole numbers", [](auto&) {},
       [](const auto& r, std::size_t) { return fmt::format("{}_{}_{}_{}_{}", r.codes[0], r.codes[1], r.codes[2], r.codes[3], r.codes[4]); }},
      // A blank does not make the level's other codes "5.0": whole numbers stay whole.
      {"one empty L4 cell", [](auto& o) { o.empty_l4_row = 3; },
       [](const auto& r, std::size_t i) {
         // o.empty_l4_row = 3 puts the blank at index 2. That row's code ends in "nan", while the
         // others keep their whole L4 number, for example "5" and not "5.0".
         return fmt::format("{}_{}_{}_{}_{}", r.codes[0], r.codes[1], r.codes[2], r.codes[3],
                            i == 2 ? std::string("nan") : std::to_string(r.codes[4]));
       }},
      {"numeric texts such as 01", [](auto& o) { o.numeric_text = true; },
       [](const auto& r, std::size_t) { return fmt::format("{}_{}_{}_{}_{}", r.codes[0], r.codes[1], r.codes[2], r.codes[3], r.codes[4]); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    codedata_gen::Options o;
    o.rows = 12;
    c.set(o);
    codedata_gen::write_workbook(dir / WORKBOOK, o);
    Load l = load(dir / WORKBOOK);
    ASSERT_TRUE(l.result.ok()) << c.name;
    const auto rows = codedata_gen::generate_rows(o);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < rows.size(); ++i) expected.push_back(c.expected(rows[i], i));
    EXPECT_EQ(continuous_codes(*l.result.data), expected) << c.name;
    // Whatever kind of cell a management number came in as, the loader stores every
    // management-number column as text.
    for (const auto& code : col::CODES)
      for (const Cell& cell : l.result.data->column(code.value)) EXPECT_EQ(kind_of(cell), CellKind::TEXT) << c.name;
  }
}

TEST(OpenCodedataFile, MixedManagementNumberColumnsKeepEachCellsForm) {
  TempDir dir;
  std::vector<std::vector<Cell>> rows = {tree_row(1, 0), tree_row(1, 1), tree_row(1, 2)};
  rows[1][0] = Cell(std::string("A-1"));  // any text that is not a number keeps the column as it came
  rows[2][0] = Cell();
  // Rows 1 and 2 keep the whole L4 number 5, which then prints as "5.0", while the text in L0
  // leaves the 1 in row 0 as "1" and the blank as "nan".
  rows[0][8] = Cell(2.5);                 // a fraction: the L4 column becomes floating point
  write_table(dir / WORKBOOK, member_names(21), rows);
  Load l = load(dir / WORKBOOK);
  ASSERT_TRUE(l.result.ok());
  EXPECT_EQ(continuous_codes(*l.result.data), (std::vector<std::string>{"1_2_3_4_2.5", "A-1_2_3_4_5.0", "nan_2_3_4_5.0"}));
}

// A 23-column sheet whose last two cells hold stale text. The loader recomputes both: the code
// from numbers 10 to 14, and the name from the five level names joined with "_".
TEST(OpenCodedataFile, JoinedColumnsAreOverwrittenWhereTheyStand) {
  TempDir dir;
  std::vector<std::vector<Cell>> rows = {tree_row(10, 0), tree_row(20, 1)};
  for (auto& r : rows) {
    r.emplace_back(std::string("stale code"));
    r.emplace_back(std::string("stale name"));
  }
  write_table(dir / WORKBOOK, member_names(23), rows);
  Load l = load(dir / WORKBOOK);
  ASSERT_TRUE(l.result.ok());
  EXPECT_EQ(l.result.data->column_names(), member_names());
  EXPECT_EQ(continuous_codes(*l.result.data), (std::vector<std::string>{"10_11_12_13_14", "20_21_22_23_24"}));
  EXPECT_EQ(l.result.data->at(1, 22), Cell(std::string("名1_0_名1_1_名1_2_名1_3_名1_4")));

  // In place means in place: the two joined columns in swapped order fail the column check.
  auto swapped = member_names(23);
  // Only the header order changes and the rows stay the same, so the column check alone gives
  // EC3000-1.
  std::swap(swapped[21], swapped[22]);
  TempDir dir2;
  write_table(dir2 / WORKBOOK, swapped, rows);
  EXPECT_EQ(load(dir2 / WORKBOOK).result.code, std::optional<std::string>("EC3000-1"));
}

// ---- results with a code ---------------------------------------------------------------

TEST(OpenCodedataFile, ShapeFaultsAreResultsAndWriteNoCache) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
    const char* code;
  };
  // Header and rows are captured by value, so each returned writer outlives the local vectors it
  // was built from.
  auto header_then = [](std::vector<std::string> header, std::vector<std::vector<Cell>> rows) {
    return [=](const fs::path& p) { write_table(p, header, rows); };
  };
  auto extra = member_names(21);
  extra.push_back("備考");
  auto reordered = member_names(21);
  std::swap(reordered[10], reordered[11]);
  const std::vector<Case> cases = {
      {"an extra column", header_then(extra, {tree_row(1, 0)}), "EC3000-1"},
      {"columns out of order", header_then(reordered, {tree_row(1, 0)}), "EC3000-1"},
      {"a generated extra column",
       [](const fs::path& p) {
         codedata_gen::Options o;
         o.rows = 5;
         o.extra_columns = {"備考"};
         codedata_gen::write_workbook(p, o);
       },
       "EC3000-1"},
      {"a header and no data", header_then(member_names(21), {}), "EC3001-1"},
      {"no data comes before the column check", header_then({"wrong", "header"}, {}), "EC3001-1"},
      {"an empty first sheet", header_then({}, {}), "EC3001-1"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.write(dir / WORKBOOK);
    Load l = load(dir / WORKBOOK);
    EXPECT_EQ(l.result.status, "error") << c.name;
    EXPECT_EQ(l.result.code, std::optional<std::string>(c.code)) << c.name;
    EXPECT_FALSE(l.result.data) << c.name;
    EXPECT_EQ(l.console, golden("failed_after_reading.txt")) << c.name;
    EXPECT_TRUE(other_files(dir.path()).empty()) << c.name;
  }
}

// ---- failures that are not results -------------------------------------------------------

TEST(OpenCodedataFile, SheetsThatAreNoTreeCodeFailWithoutLeavingACache) {
  struct Case {
    const char* name;
    std::vector<std::string> header;
    std::vector<std::vector<Cell>> rows;
    const char* message_part;
  };
  // Each column-missing case also drops cell index 1 from its row (short_row), so the row's width
  // matches the shortened header.
  auto without = [](std::size_t i) {
    auto h = member_names(21);
    h.erase(h.begin() + static_cast<long>(i));
    return h;
  };
  // Replaces one cell of a valid row. Index 3 is the L1 name, 5 is the L2 name and 9 is the L4
  // name, by tree_row's layout.
  auto row_with = [](std::size_t c, Cell v) {
    auto r = tree_row(1, 0);
    r[c] = std::move(v);
    return r;
  };
  auto short_row = [](std::vector<Cell> r) {
    r.erase(r.begin() + 1);
    return r;
  };
  // Sheet rows count the header as row 1, so the first data row is "sheet row 2" and the second is
  // "sheet row 3". A text "NA" in a name column is reported as an empty cell.
  const std::vector<Case> cases = {
      {"a name column missing", without(1), {short_row(tree_row(1, 0))}, "no column \"L0体系名称\""},
      {"a management-number column missing", without(8), {short_row(tree_row(1, 0))}, "no column \"L4体系管理番号\""},
      {"a number in a name column", member_names(21), {tree_row(1, 0), row_with(3, Cell(std::int64_t{7}))}, "sheet row 3 of column \"L1体系名称\" holds a number"},
      {"an empty name cell", member_names(21), {row_with(9, Cell())}, "sheet row 2 of column \"L4体系名称\" holds an empty cell"},
      {"a marker text in a name column", member_names(21), {row_with(5, Cell(std::string("NA")))}, "holds an empty cell"},
      {"an empty row between data rows", member_names(21), {tree_row(1, 0), std::vector<Cell>(21), tree_row(1, 2)}, "sheet row 3"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_table(dir / WORKBOOK, c.header, c.rows);
    EXPECT_THAT(load_fails<CodedataTableError>(dir / WORKBOOK), ::testing::HasSubstr(c.message_part)) << c.name;
    EXPECT_TRUE(other_files(dir.path()).empty()) << c.name;
  }
}

TEST(OpenCodedataFile, UnreadableWorkbookFailsAndAnUnusableCacheIsGoneAfterwards) {
  TempDir dir;
  // The bytes begin like a zip archive but end at once, so reading fails inside the xlsx reader. A
  // cache that cannot be used is placed beside it as well.
  test::write_bytes(dir / WORKBOOK, "PK\x03\x04 but nothing more");
  test::write_bytes(dir / "codedata_202501_01.pkl", "not a cache");
  EXPECT_THAT(load_fails<XlsxReadError>(dir / WORKBOOK), ::testing::HasSubstr(WORKBOOK));
  // The failed read still deletes the cache beside the workbook.
  EXPECT_TRUE(other_files(dir.path()).empty());
}

// ---- caches that cannot be used ----------------------------------------------------------

TEST(OpenCodedataFile, UnusableCachesAreDeletedAndTheWorkbookIsRead) {
  TempDir src;
  codedata_gen::Options o;
  o.rows = 8;
  codedata_gen::write_workbook(src / WORKBOOK, o);
  // A valid table and its cache bytes, made once and then damaged in different ways by each case
  // below.
  const CodedataTable good = *load(src / WORKBOOK).result.data;
  const std::string good_bytes = test::read_bytes(src / "codedata_202501_01.pkl");

  // Writes a cache with the correct stamp for the workbook beside it, so that only the altered
  // table can be the reason for rejecting it.
  auto table_with = [&](std::function<void(CodedataTable&)> change) {
    return [=](const fs::path& p) {
      CodedataTable t = good;
      change(t);
      // Made from the workbook as it is, so that only the table is at fault.
      write_codedata_cache(p, t, *workbook_stamp(fs::path(p).replace_extension(".xlsx")));
    };
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
  };
  const std::vector<Case> cases = {
      {"garbage", [](const fs::path& p) { test::write_bytes(p, "garbage"); }},
      {"an empty file", [](const fs::path& p) { test::write_bytes(p, ""); }},
      {"a truncated cache", [&](const fs::path& p) { test::write_bytes(p, good_bytes.substr(0, good_bytes.size() - 3)); }},
      {"trailing bytes", [&](const fs::path& p) { test::write_bytes(p, good_bytes + "x"); }},
      {"columns in a wrong order",
       table_with([](CodedataTable& t) {
         CodedataTable r;
         // i-- > 0 visits column_count - 1 down to 0, reversing the order of the columns.
         for (std::size_t i = t.column_count(); i-- > 0;) r.add_column(t.column_names()[i], t.column(i));
         t = r;
       })},
      {"a column missing",
       table_with([](CodedataTable& t) {
         CodedataTable r;
         for (std::size_t i = 0; i + 1 < t.column_count(); ++i) r.add_column(t.column_names()[i], t.column(i));
         t = r;
       })},
      {"no rows",
       table_with([](CodedataTable& t) {
         CodedataTable r;
         for (const auto& n : t.column_names()) r.add_column(n, {});
         t = r;
       })},
      {"no columns", table_with([](CodedataTable& t) { t = CodedataTable(); })},
      {"the earlier layout, which recorded no workbook stamp",
       [&](const fs::path& p) { test::write_messagepack_cache(p, good, nullptr); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::copy_file(src / WORKBOOK, dir / WORKBOOK);
    c.write(dir / "codedata_202501_01.pkl");
    Load l = load(dir / WORKBOOK);
    // Every damaged cache leads to the workbook being read, and the cache is rewritten to match it
    // exactly.
    EXPECT_EQ(l.console, golden("from_workbook.txt")) << c.name;
    ASSERT_TRUE(l.result.ok()) << c.name;
    EXPECT_EQ(*l.result.data, good) << c.name;
    EXPECT_EQ(read_codedata_cache(dir / "codedata_202501_01.pkl"), std::optional<CodedataTable>(good)) << c.name;
  }
}

// A cache that cannot even be looked at, deleted or replaced: the load still reads the
// workbook and returns its table. One that cannot be written is reported in one line on
// standard error naming the file and why.
TEST(OpenCodedataFile, ACacheThatCannotBeReadDeletedOrWrittenNeverFailsTheLoad) {
  TempDir src;
  codedata_gen::Options o;
  o.rows = 8;
  codedata_gen::write_workbook(src / WORKBOOK, o);
  const CodedataTable good = *load(src / WORKBOOK).result.data;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    // False means the path cannot be deleted or replaced, so the loader must report the failure on
    // standard error.
    bool written;  // whether the new cache can take its place
  };
  const std::vector<Case> cases = {
      // Looking at it fails (too many levels of links); the link itself is replaced.
      {"a link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, true},
      // Neither deleted nor replaced by a file.
      {"a folder holding a file",
       [](const fs::path& p) {
         fs::create_directory(p);
         test::write_bytes(p / "inside", "x");
       },
       false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::copy_file(src / WORKBOOK, dir / WORKBOOK);
    const fs::path cache = dir / "codedata_202501_01.pkl";
    c.make(cache);
    std::ostringstream err;
    // Standard error is redirected by hand around the load, and put back before the checks run.
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    Load l = load(dir / WORKBOOK);
    std::cerr.rdbuf(old);
    EXPECT_EQ(l.console, golden("from_workbook.txt")) << c.name;
    ASSERT_TRUE(l.result.ok()) << c.name;
    EXPECT_EQ(*l.result.data, good) << c.name;
    if (c.written) {
      EXPECT_EQ(err.str(), "") << c.name;
      EXPECT_EQ(read_codedata_cache(cache), std::optional<CodedataTable>(good)) << c.name;
    } else {
      const std::string line = err.str();
      EXPECT_EQ(line.rfind(messages::diagnostic::CODEDATA_CACHE_NOT_WRITTEN, 0), 0u) << line;
      EXPECT_THAT(line, ::testing::HasSubstr("codedata_202501_01.pkl: ")) << line;
      // The report is one line: it starts with the diagnostic text, names the cache file followed
      // by ": " and a reason, and ends with a single newline.
      EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
      EXPECT_TRUE(fs::is_directory(cache)) << c.name;
      EXPECT_EQ(other_files(dir.path()), std::vector<std::string>{"codedata_202501_01.pkl"}) << c.name;  // no temporary left
    }
  }
}

// ---- a workbook replaced under the same name ----------------------------------------------

// Pads a workbook to `size` bytes with an archive comment, which readers pass over: two
// workbooks of different content and the same size.
void pad_to(const fs::path& book, std::uintmax_t size) {
  ASSERT_LE(fs::file_size(book), size);
  // Rewriting the archive may itself change its size a little: measure and set again.
  for (int attempt = 0; attempt < 3 && fs::file_size(book) != size; ++attempt) {
    int err = 0;
    zip_t* z = zip_open(book.c_str(), 0, &err);
    ASSERT_NE(z, nullptr) << err;
    int have = 0;
    const char* old = zip_get_archive_comment(z, &have, ZIP_FL_ENC_RAW);
    // The old comment's length is counted in because setting a comment replaces it rather than
    // adding to it.
    const std::uintmax_t comment = (old ? static_cast<std::uintmax_t>(have) : 0) + size - fs::file_size(book);
    ASSERT_LT(comment, 65536u);
    const std::string text(static_cast<std::size_t>(comment), ' ');
    ASSERT_EQ(zip_set_archive_comment(z, text.data(), static_cast<zip_uint16_t>(text.size())), 0);
    ASSERT_EQ(zip_close(z), 0);
  }
  ASSERT_EQ(fs::file_size(book), size);
}

// issue1 (8 rows) is padded to the size of issue2 (9 rows), while issue3 (10 rows) differs in
// size. Each case loads issue1 twice, so the second load comes from the cache, then copies a
// replacement over it with a shifted modification time, and expects a fresh read. The 1 ms case
// shows that time stamps are compared more finely than whole seconds.
TEST(OpenCodedataFile, AWorkbookReplacedUnderTheSameNameIsReadAgain) {
  TempDir src;
  codedata_gen::Options o;
  o.rows = 8;
  codedata_gen::write_workbook(src / "issue1.xlsx", o);
  o.rows = 9;  // a corrected issue: one more work type
  codedata_gen::write_workbook(src / "issue2.xlsx", o);
  o.rows = 10;
  codedata_gen::write_workbook(src / "issue3.xlsx", o);
  ASSERT_NO_FATAL_FAILURE(pad_to(src / "issue1.xlsx", fs::file_size(src / "issue2.xlsx")));
  ASSERT_NE(fs::file_size(src / "issue3.xlsx"), fs::file_size(src / "issue1.xlsx"));
  const CodedataTable first = *load(src / "issue1.xlsx").result.data;
  ASSERT_EQ(first.row_count(), 8u);

  using namespace std::chrono_literals;
  // One shared base time a day back, so each offset, the -1 h one included, gives a known time in
  // the past.
  const fs::file_time_type when = fs::file_time_type::clock::now() - 24h;
  struct Case {
    const char* name;
    const char* replacement;
    fs::file_time_type::duration moved;  // the replacement's modification time against the first's
  };
  const Case cases[] = {
      {"another size, the same modification time", "issue3.xlsx", 0s},
      {"the same size, a later modification time", "issue2.xlsx", 1s},
      {"the same size, an earlier modification time (an older copy put back)", "issue2.xlsx", -1h},
      {"the same size, a modification time a millisecond later", "issue2.xlsx", 1ms},
  };
  for (const Case& c : cases) {
    const CodedataTable replacement = *load(src / c.replacement).result.data;
    ASSERT_NE(replacement, first) << c.name;
    TempDir dir;
    const fs::path book = dir / WORKBOOK;
    fs::copy_file(src / "issue1.xlsx", book);
    fs::last_write_time(book, when);
    ASSERT_EQ(*load(book).result.data, first) << c.name;
    // A second load of the unchanged workbook, to show the cache was written and is used.
    ASSERT_EQ(load(book).console, golden("from_cache.txt")) << c.name;

    // Overwriting gives the copy the current time, so it is set explicitly on the next line.
    fs::copy_file(src / c.replacement, book, fs::copy_options::overwrite_existing);
    fs::last_write_time(book, when + c.moved);
    Load l = load(book);
    EXPECT_EQ(l.console, golden("from_workbook.txt")) << c.name;
    ASSERT_TRUE(l.result.ok()) << c.name;
    EXPECT_EQ(*l.result.data, replacement) << c.name;

    // The cache was rewritten for the replacement, and stands for it from now on.
    Load again = load(book);
    EXPECT_EQ(again.console, golden("from_cache.txt")) << c.name;
    EXPECT_EQ(*again.result.data, replacement) << c.name;
    EXPECT_EQ(other_files(dir.path()), std::vector<std::string>{"codedata_202501_01.pkl"}) << c.name;
  }
}

// Each column tests a kind: int64 extremes and a blank; floating values -0.0, the smallest
// subnormal and 1e300; text of 70000 bytes, more than a 16-bit length holds, plus texts that look
// like numbers; and a mixed column whose cells must keep their own kinds.
TEST(CodedataCache, RoundTripKeepsEveryValueAndKind) {
  TempDir dir;
  CodedataTable t;
  t.add_column("whole", {Cell(std::int64_t{0}), Cell(std::int64_t{-1}), Cell(std::numeric_limits<std::int64_t>::max()),
                         Cell(std::numeric_limits<std::int64_t>::min()), Cell()});
  t.add_column("floating", {Cell(12.0), Cell(0.1), Cell(-0.0), Cell(1e300), Cell(5e-324)});
  t.add_column("text", {Cell(std::string("")), Cell(std::string("道路_道路改良")), Cell(std::string(70000, 'x')),
                        Cell(std::string("12")), Cell(std::string("nan"))});
  t.add_column("mixed", {Cell(true), Cell(false), Cell(std::int64_t{1}), Cell(1.0), Cell(std::string("1"))});
  const fs::path cache = dir / "t.pkl";
  // Extreme values in every field: 2^40 in the first, a negative time in the second and
  // 999'999'999 in the third.
  const WorkbookStamp stamp{std::uint64_t{1} << 40, -86400, 999'999'999};  // dated before 1970
  write_codedata_cache(cache, t, stamp);
  WorkbookStamp made_from;
  auto back = read_codedata_cache(cache, &made_from);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);
  // Row 2 of column 1 is -0.0. Since -0.0 == 0.0 compares true, the table comparison alone cannot
  // show that the sign survived.
  EXPECT_TRUE(std::signbit(std::get<double>(back->at(2, 1))));
  EXPECT_EQ(made_from, stamp);

  // Rewriting replaces the file whole, through a temporary name that does not stay behind.
  write_codedata_cache(cache, t, WorkbookStamp{7, 1'700'000'000, 0});
  ASSERT_TRUE(read_codedata_cache(cache, &made_from));
  EXPECT_EQ(made_from, (WorkbookStamp{7, 1'700'000'000, 0}));
  // The one entry left is the cache itself: the temporary used for the rewrite has been renamed
  // away.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(CodedataCache, PathIsTheWorkbooksWithTheExtensionReplaced) {
  // Only the last extension is replaced, as with "code.data.xlsx", and a name with no extension
  // gets ".pkl" added.
  EXPECT_EQ(codedata_cache_path("data/codedata_202501_01.xlsx"), fs::path("data/codedata_202501_01.pkl"));
  EXPECT_EQ(codedata_cache_path("data/code.data.xlsx"), fs::path("data/code.data.pkl"));
  EXPECT_EQ(codedata_cache_path("data/codedata"), fs::path("data/codedata.pkl"));
}

}  // namespace
}  // namespace zn
