/*
 * Tests CivilXlsxProcessor, which is built from a code version, a path, a tree-code table and an
 * error register that it fills. open_file checks the path and then the sheet. On a fault it counts
 * the code once in the register and throws CivilXlsxReadError carrying that code; otherwise it
 * reads the sheet into the twenty text columns of df_civil. convert must come after open_file: it
 * runs the row checks, writes codes into ErrorCode and counts them in the register. Path faults
 * are filed under the empty name and sheet faults under the file's base name.
 */
#include "civil/civil_sheet/civil_xlsx_processor.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "xlsx/fixtures/workbook_fixture.hpp"
#include "civil/civil_rows.hpp"
#include "civil/civil_sheet/civil_xlsx_checks.hpp"
#include "civil/fixtures/civil_sheet_fixture.hpp"
#include "shared/error_register.hpp"
#include "xlsx/xlsx_error.hpp"

namespace zn {
namespace {

using test::SheetRow;
using test::SheetValue;

// The same text that good_row puts in CodeCriterion.
const std::string VERSION = "202501_01";

// Each call copies small_tree into a new shared table, so no case shares a table with another.
std::shared_ptr<const CodedataTable> tree() { return std::make_shared<const CodedataTable>(test::small_tree()); }

SheetValue t(const char* text) { return std::string(text); }

// A row under required_header() that passes every check against small_tree().
SheetRow good_row(const char* name = "No.0", double station = 0) {
  // Thirteen cells in required_header's order: project, section name, station, side, length/area,
  // accounting length, criterion, CodeL0..CodeL4 (index 7 to 11), answer code.
  return {t("国道改良工事"), t(name), station, t("left"), 12.5, 20.0, t("202501_01"),
          1.0,               1.0,     1.0,     1.0,       1.0,  t("100001_1_1")};
}

// The register's content: file name, then each code with its count; no locations.
using Register = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::int64_t>>>>;
// Flattens the register in its own iteration order into file, then code with count, so whole
// registers compare with one EXPECT_EQ.
Register contents(const DICT_ERROR& errors) {
  Register out;
  for (const auto& [file, codes] : errors) {
    out.emplace_back(file, std::vector<std::pair<std::string, std::int64_t>>{});
    for (const auto& [code, e] : codes) {
      out.back().second.emplace_back(code, e.count);
      // Faults in these tests carry no locations, so any recorded location fails the test and
      // names the code.
      EXPECT_TRUE(e.occurrence_location.empty()) << code;
    }
  }
  return out;
}

// Runs open_file and returns the code it threw, or nothing.
std::optional<std::string> open(CivilXlsxProcessor& p) {
  // Only CivilXlsxReadError is caught; any other exception, such as XlsxReadError, leaves the test
  // body.
  try {
    p.open_file();
  } catch (const CivilXlsxReadError& e) {
    // The message of the thrown error is exactly the fault code.
    return std::string(e.what());
  }
  return std::nullopt;
}

TEST(CivilXlsxProcessor, PathFaultsAreRecordedUnderTheEmptyNameAndStopTheReading) {
  test::TempDir dir;
  // The directory makes the "a folder" case an existing path with an .xlsx name, which still gets
  // the absent-file code EF2000-1.
  std::filesystem::create_directory(dir / "folder.xlsx");
  struct Case {
    std::string name, input, code;
  };
  // The too-long path is "C:/" plus 260 letters plus ".xlsx", 268 characters in all. Paths joined
  // by ';' count as two.
  const std::vector<Case> cases = {
      {"blank", "  ", "EF1000-1"},
      {"too long", "C:/" + std::string(260, 'a') + ".xlsx", "EF1000-2"},
      {"two paths", (dir / "a.xlsx").string() + ";" + (dir / "b.xlsx").string(), "EF1000-3"},
      {"not xlsx", (dir / "model.xls").string(), "EF1000-4"},
      {"absent", (dir / "absent.xlsx").string(), "EF2000-1"},
      {"a folder", (dir / "folder.xlsx").string(), "EF2000-1"},
  };
  for (const Case& c : cases) {
    // A new table and register per case, so counts from one case never add to the next.
    const auto table = tree();
    DICT_ERROR reg;
    CivilXlsxProcessor p(VERSION, c.input, *table, reg);
    EXPECT_EQ(open(p), c.code) << c.name;
    EXPECT_EQ(contents(reg), (Register{{"", {{c.code, 1}}}})) << c.name;
  }
}

TEST(CivilXlsxProcessor, SheetFaultsAreRecordedUnderTheFileName) {
  test::TempDir dir;
  SheetRow without_code_l4 = test::required_header();
  // Dropping index 11 removes CodeL4 from the header while good_row still has thirteen cells; a
  // missing column gets the same code as an empty sheet.
  without_code_l4.erase(without_code_l4.begin() + 11);
  struct Case {
    std::string name;
    std::vector<SheetRow> rows;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"empty sheet", {}, "EF3000-1"},
      {"a column missing", {without_code_l4, good_row()}, "EF3000-1"},
      {"header only", {test::required_header()}, "EF3001-1"},
  };
  for (const Case& c : cases) {
    const auto path = dir / "model.xlsx";
    test::write_sheet(path, c.rows);
    const auto table = tree();
    DICT_ERROR reg;
    CivilXlsxProcessor p(VERSION, path.string(), *table, reg);
    EXPECT_EQ(open(p), c.code) << c.name;
    // The key is the base name "model.xlsx", not the full temporary path.
    EXPECT_EQ(contents(reg), (Register{{"model.xlsx", {{c.code, 1}}}})) << c.name;
  }
}

TEST(CivilXlsxProcessor, AFileThatIsNoWorkbookIsNotAFaultOfTheModel) {
  test::TempDir dir;
  // Bytes that are not a zip archive fail in the workbook reader, so XlsxReadError escapes and
  // nothing is recorded.
  test::write_bytes(dir / "model.xlsx", "not a zip archive");
  const auto table = tree();
  DICT_ERROR reg;
  CivilXlsxProcessor p(VERSION, (dir / "model.xlsx").string(), *table, reg);
  EXPECT_THROW(p.open_file(), XlsxReadError);
  EXPECT_TRUE(reg.empty());
}

TEST(CivilXlsxProcessor, ReadsTheSheetAsTextIntoTheTwentyColumns) {
  test::TempDir dir;
  // Columns shuffled, an extra one, and two of the cleared columns already filled; the value
  // kinds of the sheet: numbers, a truth value, a missing-value marker, texts that look like
  // numbers (a whole number however large is its digits), an unsorted answer list.
  const SheetRow header = {t("Memo"),       t("CodeAnswer"),    t("ErrorCode"), t("ProjectName"), t("CrossSectName"),
                           t("CrossSectSta"), t("Side"),         t("LengthArea"), t("AccountingLength"),
                           t("CodeCriterion"), t("CodeL0"),      t("CodeL1"),   t("CodeL2"),      t("CodeL3"),
                           t("CodeL4"),     t("NameL0")};
  const std::vector<SheetRow> rows = {
      header,
      {t("note"), t("100001_2_1,100001_1_1"), t("EF3102-1"), t("国道改良工事"), t("No.0"), 0.0, t("left"), 12.25,
       20.0, t("202501_01"), 1.0, 1.0, 1.0, 1.0, 1.0, t("道路")},
      {{}, {}, {}, t("国道改良工事"), t("No.1"), t("20.0"), t("NA"), 0.00001, t("20"), t("202501_01"), 1.0, 1.0,
       1.0, 1.0, 2.0, {}},
      {{}, t("100001_1_2"), {}, t("国道改良工事"), t("No.2"), 40.0, true, 1e20, 20.0, t("202501_01"), t("01"), 1.0,
       1.0, 1.0, 1.0, {}},
  };
  test::write_sheet(dir / "model.xlsx", rows);
  const auto table = tree();
  DICT_ERROR reg;
  CivilXlsxProcessor p(VERSION, (dir / "model.xlsx").string(), *table, reg);
  ASSERT_EQ(open(p), std::nullopt);
  EXPECT_TRUE(reg.empty());

  // Columns come back in civil_columns order and Memo is dropped. ErrorCode and NameL0 are
  // cleared, and the answer list is sorted. 0.0 gives "0", 20.0 gives "20", 0.00001 gives "1e-05"
  // and 1e20 gives "100000000000000000000". true gives "True" and "NA" gives "". Texts such as
  // "20.0" and "01" are kept as written.
  const std::vector<std::vector<std::string>> expected_rows = {
      {"国道改良工事", "No.0", "0", "left", "12.25", "20", "202501_01", "1", "1", "1", "1", "1",
       "100001_1_1,100001_2_1", "", "", "", "", "", "", ""},
      {"国道改良工事", "No.1", "20.0", "", "1e-05", "20", "202501_01", "1", "1", "1", "1", "2", "", "", "", "", "", "",
       "", ""},
      {"国道改良工事", "No.2", "40", "True", "100000000000000000000", "20", "202501_01", "01", "1", "1", "1", "1", "100001_1_2", "",
       "", "", "", "", "", ""},
  };
  // The first row of texts_of is the header.
  std::vector<std::vector<std::string>> expected = {civil::civil_columns()};
  expected.insert(expected.end(), expected_rows.begin(), expected_rows.end());
  EXPECT_EQ(test::texts_of(p.df_civil), expected);
}

TEST(CivilXlsxProcessor, AValidSheetPassesEveryCheck) {
  test::TempDir dir;
  // No.1 appears twice, so a duplicate row is not a fault.
  test::write_sheet(dir / "model.xlsx", {test::required_header(), good_row("No.0", 0), good_row("No.1", 20),
                                         good_row("No.1", 20)});
  const auto table = tree();
  DICT_ERROR reg;
  CivilXlsxProcessor p(VERSION, (dir / "model.xlsx").string(), *table, reg);
  ASSERT_EQ(open(p), std::nullopt);
  DICT_ERROR errors;
  // The checks are run directly into a separate register, using the code version the processor
  // exposes.
  civil::excel::check_df_civil(p.df_civil, *table, p.code_version, errors, "model.xlsx");
  EXPECT_TRUE(errors.empty());
  // Every good_row has CodeL1 1.0, read as "1", so the set has one member.
  EXPECT_EQ(civil::excel::l1_codes(p.df_civil), (std::set<std::string>{"1"}));
}

// Texts that a float reader takes for numbers (nan, inf, infinity) are no quantities: each
// gets its column's not-a-number code, and no XML is made.
TEST(CivilXlsxProcessor, NanAndInfinityAreNotNumbers) {
  test::TempDir dir;
  SheetRow inf_area = good_row("No.0", 0);
  inf_area[4] = t("inf");
  SheetRow infinity_length = good_row("No.1", 20);
  infinity_length[5] = t("-Infinity");
  SheetRow nan_station = good_row("No.2");
  // Station is index 2. good_row's default station 0 is overwritten here.
  nan_station[2] = t("nan ");  // not the marker "nan", which reads as an empty cell
  SheetRow marker_area = good_row("No.3", 60);
  marker_area[4] = t("NaN");
  test::write_sheet(dir / "model.xlsx",
                    {test::required_header(), inf_area, infinity_length, nan_station, marker_area, good_row("No.4", 80)});
  const auto table = tree();
  DICT_ERROR reg;
  CivilXlsxProcessor p(VERSION, (dir / "model.xlsx").string(), *table, reg);
  ASSERT_EQ(open(p), std::nullopt);
  CivilConvertResult result = p.convert();
  // With any fault, no XML is produced.
  EXPECT_FALSE(result.xml);
  EXPECT_EQ(contents(reg),
            (Register{{"model.xlsx", {{"EF3103-1", 1}, {"EF3104-1", 1}, {"EF3105-1", 2}}}}));
  std::vector<std::string> error_codes;
  // The init-statement keeps the table alive while its column is iterated.
  for (const Table t = result.df_civil.to_table(); const Cell& c : t.column("ErrorCode")) error_codes.push_back(std::get<std::string>(c));
  // The codes per row follow the column: LengthArea gives EF3105-1 (rows No.0 and No.3, hence the
  // count of 2), AccountingLength gives EF3104-1 and station gives EF3103-1.
  EXPECT_EQ(error_codes, (std::vector<std::string>{"EF3105-1", "EF3104-1", "EF3103-1", "EF3105-1", ""}));
  // Apart from ErrorCode the table is the one open_file read.
  EXPECT_EQ(std::get<std::string>(result.df_civil.to_table().column("LengthArea")[0]), "inf");
  EXPECT_EQ(std::get<std::string>(result.df_civil.to_table().column("NameL0")[0]), "");
}

TEST(CivilXlsxProcessor, AnEmptyRowBetweenDataRowsIsARowOfEmptyTexts) {
  test::TempDir dir;
  test::write_sheet(dir / "model.xlsx", {test::required_header(), good_row("No.0", 0), SheetRow{}, good_row("No.1", 20)});
  const auto table = tree();
  DICT_ERROR reg;
  CivilXlsxProcessor p(VERSION, (dir / "model.xlsx").string(), *table, reg);
  ASSERT_EQ(open(p), std::nullopt);
  CivilConvertResult result = p.convert();
  EXPECT_FALSE(result.xml);
  // EF3100-1 and EF3101-1 are counted in the register but do not appear in the empty row's
  // ErrorCode.
  EXPECT_EQ(contents(reg), (Register{{"model.xlsx",
                                      {{"EF3100-1", 1},
                                       {"EF3101-1", 1},
                                       {"EF3102-1", 1},
                                       {"EF3103-1", 1},
                                       {"EF3104-1", 1},
                                       {"EF3105-1", 1},
                                       {"EF3106-1", 1},
                                       {"EF3202-1", 1}}}}));
  std::vector<std::string> error_codes;
  for (const Table t = result.df_civil.to_table(); const Cell& c : t.column("ErrorCode")) error_codes.push_back(std::get<std::string>(c));
  // Only the empty middle row gets codes, joined by commas in ascending order; the good rows on
  // either side stay "".
  EXPECT_EQ(error_codes,
            (std::vector<std::string>{"", "EF3102-1,EF3103-1,EF3104-1,EF3105-1,EF3106-1,EF3202-1", ""}));
}

TEST(CivilXlsxProcessor, ApplicableYearMonthIsTheVersionBeforeItsFirstUnderscore) {
  const auto table = tree();
  DICT_ERROR reg;
  CivilXlsxProcessor a("202501_01", "a.xlsx", *table, reg);
  CivilXlsxProcessor b("202501", "a.xlsx", *table, reg);
  CivilXlsxProcessor c("2025_01_02", "a.xlsx", *table, reg);
  // The text before the first underscore is taken, or the whole version when there is none. For
  // example, "2025_01_02" gives "2025".
  EXPECT_EQ(a.applicable_ym(), "202501");
  EXPECT_EQ(b.applicable_ym(), "202501");
  EXPECT_EQ(c.applicable_ym(), "2025");
}

TEST(CivilXlsxProcessor, ConvertBeforeOpenFileIsAProgramFault) {
  const auto table = tree();
  DICT_ERROR reg;
  CivilXlsxProcessor p(VERSION, "model.xlsx", *table, reg);
  // convert checks that open_file has run before touching the path, so "model.xlsx" need not
  // exist.
  EXPECT_THROW(p.convert(), std::logic_error);
}

}  // namespace
}  // namespace zn
