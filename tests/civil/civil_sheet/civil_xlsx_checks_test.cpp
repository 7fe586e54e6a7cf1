/*
 * Tests the civil Excel checks, from the path the user gives to the rows of the prepared sheet:
 * which code check_xlsx_path gives first, the number grammar of check_number, how
 * normalize_code_answer sorts answer codes, how prepare_df_civil picks and orders columns, and
 * what check_df_civil records. For the last of these, row() builds a row that passes every check
 * against small_tree, with a few cells changed. check() runs check_df_civil on such rows and
 * collects the register's codes with their counts along with the ErrorCode column. run_cases
 * compares both with each case and requires that nothing is recorded outside FILE_NAME.
 */
#include "civil/civil_sheet/civil_xlsx_checks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "xlsx/fixtures/workbook_fixture.hpp"
#include "civil/civil_rows.hpp"
#include "civil/fixtures/civil_sheet_fixture.hpp"
#include "shared/const.hpp"
#include "shared/enum.hpp"
#include "shared/error_code.hpp"
#include "shared/error_register.hpp"

namespace zn::civil::excel {
namespace {

using M = DFCivilColumn::Member;
using Codes = std::vector<std::pair<std::string, std::int64_t>>;

// Every code that check() accepts must sit under this name. VERSION equals the CodeCriterion of
// row(), so an unchanged row passes the criterion check.
const std::string FILE_NAME = "model.xlsx";
const std::string VERSION = "202501_01";

// ---- the path input ------------------------------------------------------------------------

TEST(CivilXlsxPath, FirstFailingCheckGivesItsCode) {
  test::TempDir dir;
  const std::string existing = (dir / "model.XLSX").string();
  // One byte is enough for the file to exist. Its upper-case extension shows that the extension
  // comparison ignores case.
  std::ofstream(existing) << "x";
  std::filesystem::create_directory(dir / "folder.xlsx");
  // A folder with a workbook's name must still give NO_FILE.
  const std::string folder_path = (dir / "folder.xlsx").string();
  // Padded so that the whole path has exactly `n` code points and ends in ".xlsx".
  auto path_of_length = [](std::size_t n, const std::string& fill) {
    // Adds fill until the text plus ".xlsx" reaches n code points; for n = 261 and fill "a", p
    // grows from 5 to 256 code points. With a three-byte fill, the same 260 code points still
    // pass, so the limit counts code points, not bytes.
    std::string p = "C:/m/";
    while (code_point_count(p) + 5 < n) p += fill;
    return p + ".xlsx";
  };
  struct Case {
    std::string name, input;
    std::optional<std::string_view> code;
  };
  const std::vector<Case> cases = {
      {"empty", "", code::EMPTY_PATH},
      {"blanks and a full-width space", " \t\u3000", code::EMPTY_PATH},
      {"261 characters", path_of_length(261, "a"), code::PATH_TOO_LONG},
      {"261 characters beat two paths", path_of_length(261, "a") + ";b.xlsx", code::PATH_TOO_LONG},
      {"260 characters pass the length check", path_of_length(260, "a"), code::NO_FILE},
      {"260 multi-byte characters pass", path_of_length(260, "\u6a2a"), code::NO_FILE},
      {"two paths", "C:/m/a.xlsx;C:/m/b.xlsx", code::SEVERAL_PATHS},
      {"a trailing semicolon stays in the extension", "C:/m/a.xlsx;", code::NOT_XLSX},
      {"other extension", "C:/m/model.csv", code::NOT_XLSX},
      {"blank after the extension", "C:/m/model.xlsx ", code::NOT_XLSX},
      {"ends in a dot", "C:/m/model.", code::NOT_XLSX},
      {"dot first in the name", "C:/m/.xlsx", code::NOT_XLSX},
      {"dot in a folder name only", "C:/m.xlsx/model", code::NOT_XLSX},
      {"backslash separates components", "C:\\m.xlsx\\model", code::NOT_XLSX},
      {"no such file", (dir / "absent.xlsx").string(), code::NO_FILE},
      {"a folder is no file", folder_path, code::NO_FILE},
      {"an existing file in upper case passes", existing, std::nullopt},
  };
  // nullopt means the path passed every check.
  for (const Case& c : cases) EXPECT_EQ(check_xlsx_path(c.input), c.code) << c.name;
}

TEST(CivilXlsxPath, ExtensionIsTakenFromTheLastComponent) {
  // The extension runs from the last dot of the last component and keeps its case. It is empty
  // when there is no dot, and base_name splits at either separator.
  EXPECT_EQ(path_extension("C:/m/a.b.xlsx"), ".xlsx");
  EXPECT_EQ(path_extension("C:/m/..xlsx"), ".xlsx");
  EXPECT_EQ(path_extension("C:\\m\\model.Xlsx"), ".Xlsx");
  EXPECT_EQ(path_extension("model"), "");
  EXPECT_EQ(base_name("C:/m\\x/model.xlsx"), "model.xlsx");
}

// ---- numbers -------------------------------------------------------------------------------

TEST(CivilXlsxNumber, NumericGrammarWithUnicodeDigitsAndNoWords) {
  struct Case {
    std::string text;
    NumberCheck expected;
  };
  // Surrounding blanks, the full-width space included, are trimmed, and full-width digits count as
  // digits. A leading minus gives NEGATIVE even for zero. Thousands separators, hex, a bare dot or
  // exponent, and the words nan and inf in any case are NOT_NUMERIC.
  const std::vector<Case> cases = {
      {"12", NumberCheck::NUMBER},       {"1.", NumberCheck::NUMBER},         {".5", NumberCheck::NUMBER},
      {"+2", NumberCheck::NUMBER},       {"1e3", NumberCheck::NUMBER},        {"1.5E-3", NumberCheck::NUMBER},
      {"\uff11\uff12", NumberCheck::NUMBER}, {" 12 ", NumberCheck::NUMBER},  {"\u300012.5\t", NumberCheck::NUMBER},
      {"0", NumberCheck::NUMBER},        {"+0", NumberCheck::NUMBER},         {"-3", NumberCheck::NEGATIVE},
      {"-0", NumberCheck::NEGATIVE},     {"-0.0", NumberCheck::NEGATIVE},     {" -.5e2", NumberCheck::NEGATIVE},
      {"", NumberCheck::NOT_NUMERIC},    {"  ", NumberCheck::NOT_NUMERIC},    {".", NumberCheck::NOT_NUMERIC},
      {"1,000", NumberCheck::NOT_NUMERIC}, {"1 000", NumberCheck::NOT_NUMERIC}, {"1_000", NumberCheck::NOT_NUMERIC},
      {"0x1A", NumberCheck::NOT_NUMERIC}, {"e5", NumberCheck::NOT_NUMERIC},   {"abc", NumberCheck::NOT_NUMERIC},
      {"--1", NumberCheck::NOT_NUMERIC}, {"1e", NumberCheck::NOT_NUMERIC},
      // Words a float reader would take as numbers are never quantities.
      {"nan", NumberCheck::NOT_NUMERIC}, {"NaN", NumberCheck::NOT_NUMERIC}, {"-nan", NumberCheck::NOT_NUMERIC},
      {"+NAN", NumberCheck::NOT_NUMERIC}, {"inf", NumberCheck::NOT_NUMERIC}, {"-Inf", NumberCheck::NOT_NUMERIC},
      {"+inf", NumberCheck::NOT_NUMERIC}, {"Infinity", NumberCheck::NOT_NUMERIC},
      {"-INFINITY", NumberCheck::NOT_NUMERIC}, {" inf ", NumberCheck::NOT_NUMERIC},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_number(c.text), c.expected) << "[" << c.text << "]";
    // A number is negative exactly when the positive pattern refuses it.
    if (c.expected != NumberCheck::NOT_NUMERIC) {
      // For every numeric case, the positive pattern matches the trimmed text exactly when
      // check_number says NUMBER; for example, "-0" is numeric but fails the pattern.
      EXPECT_EQ(matches_positive_numeric(trim(c.text)), c.expected == NumberCheck::NUMBER) << "[" << c.text << "]";
    }
  }
}

// ---- CodeAnswer ----------------------------------------------------------------------------

TEST(CivilXlsxCodeAnswer, PiecesSortByCodePointUntrimmed) {
  // The pieces between commas are sorted as text by code point, neither trimmed nor compared as
  // numbers. So "10,9" stays as it is because "1" precedes "9", " 2" comes before "1" because a
  // blank is U+0020, and the kanji piece follows "a".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2,1", "1,2"},
      {"10,9", "10,9"},
      {"100001_2_1,100001_1_3", "100001_1_3,100001_2_1"},
      {"b,,a", ",a,b"},
      {"100001_1_1,,", ",,100001_1_1"},  // empty answers keep their place
      {"1, 2", " 2,1"},  // a blank sorts before a digit
      {"1", "1"},
      {"", ""},
      {"   ", "   "},
      {"\u3000", "\u3000"},
      {"\u6a2a,a", "a,\u6a2a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_code_answer(in), out) << "[" << in << "]";
}

// ---- preparing the sheet -------------------------------------------------------------------

using test::table_of;

// The thirteen required names in their order, copied so a test can edit them.
std::vector<std::string> required_names() {
  return {REQUIRED_COLUMNS.begin(), REQUIRED_COLUMNS.end()};
}

TEST(CivilXlsxPrepare, MissingColumnComesBeforeNoDataRow) {
  std::vector<std::string> without_side = required_names();
  // Drops the fourth required column, so the sheet lacks one required name.
  without_side.erase(without_side.begin() + 3);
  std::vector<std::string> lower_case = required_names();
  // Only the case of the first letter differs, yet the sheet still counts as missing a column, so
  // names are matched case-sensitively.
  lower_case[0] = "projectName";
  struct Case {
    std::string name;
    Table sheet;
    std::optional<std::string_view> code;
  };
  // A missing column outranks the lack of rows: a sheet with neither gives MISSING_COLUMN, while
  // the full header alone gives NO_DATA_ROW.
  const std::vector<Case> cases = {
      {"empty sheet", Table(), code::MISSING_COLUMN},
      {"no Side, no row", table_of(without_side, {}), code::MISSING_COLUMN},
      {"header case matters", table_of(lower_case, {std::vector<Cell>(13, Cell(std::string("x")))}),
       code::MISSING_COLUMN},
      {"header only", table_of(required_names(), {}), code::NO_DATA_ROW},
      {"one row", table_of(required_names(), {std::vector<Cell>(13)}), std::nullopt},
  };
  for (const Case& c : cases) {
    PreparedSheet p = prepare_df_civil(c.sheet);
    EXPECT_EQ(p.code, c.code) << c.name;
    // Whenever a code is returned, the prepared table stays empty.
    if (p.code) {
      EXPECT_TRUE(p.df_civil.empty()) << c.name;
    }
  }
}

TEST(CivilXlsxPrepare, KeepsTheThirteenInOrderAndEmptiesTheSeven) {
  // Shuffled, with an extra column and two of the seven already filled.
  const std::vector<std::string> names = {"CodeAnswer", "ErrorCode", "CodeL4", "CodeL3", "CodeL2", "CodeL1", "Memo",
                                          "CodeL0", "CodeCriterion", "AccountingLength", "LengthArea", "Side",
                                          "CrossSectSta", "NameL0", "CrossSectName", "ProjectName"};
  auto s = [](const char* t) { return Cell(std::string(t)); };
  // The first row carries CodeAnswer "2,10,1", an ErrorCode, a NameL0 and a Memo; the second
  // leaves Side filled but CodeAnswer, ErrorCode, Memo and NameL0 missing.
  const Table input = table_of(names, {{s("2,10,1"), s("EF3102-1"), s("1"), s("2"), s("3"), s("4"), s("note"), s("5"),
                                     s("202501_01"), s("20"), s("12.5"), Cell(), s("0"), s("道路"), s("No.0"),
                                     s("工事")},
                                    {Cell(), Cell(), s("1"), s("2"), s("3"), s("4"), Cell(), s("5"), s("202501_01"),
                                     s("20"), s("3"), s("left"), s("0"), Cell(), s("No.0"), s("工事")}});
  PreparedSheet p = prepare_df_civil(input);
  ASSERT_FALSE(p.code);
  std::vector<DfCivil> expected(2);
  // The expected rows hold the thirteen columns in required order, then seven empty ones.
  // CodeAnswer comes out sorted as "1,10,2", the old ErrorCode and NameL0 are cleared, Memo is
  // dropped, and a missing cell becomes an empty text.
  const std::vector<std::vector<std::string>> rows = {
      {"工事", "No.0", "0", "", "12.5", "20", "202501_01", "5", "4", "3", "2", "1", "1,10,2", "", "", "", "", "", "", ""},
      {"工事", "No.0", "0", "left", "3", "20", "202501_01", "5", "4", "3", "2", "1", "", "", "", "", "", "", "", ""},
  };
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t c = 0; c < 20; ++c) expected[r][c] = rows[r][c];
  // On failure, the prepared sheet is printed as rows of text.
  EXPECT_EQ(p.df_civil.to_table(), make_df_civil(expected)) << testing::PrintToString(test::texts_of(p.df_civil));
}

// ---- the checks of convert -----------------------------------------------------------------

using Changes = std::initializer_list<std::pair<M, const char*>>;

// A row that passes every check, with some cells changed.
DfCivil row(Changes changes = {}) {
  DfCivil r;
  // Every cell starts as an empty text rather than a default cell, so columns left unset are still
  // text.
  for (auto& c : r) c = std::string();
  auto set = [&](M m, const char* v) { r[civil_column_index(m)] = std::string(v); };
  set(M::PROJECT_NAME, "道路改良工事");
  set(M::CROSS_SECT_NAME, "No.0");
  set(M::CROSS_SECT_STA, "0");
  set(M::SIDE, "left");
  set(M::LENGTH_AREA, "12.5");
  set(M::ACCOUNTING_LENGTH, "20");
  set(M::CODE_CRITERION, "202501_01");
  // Codes 1_1_1_1_1 with answer 100001_1_1 form a path in small_tree, so the unchanged row passes
  // the tree check.
  for (M m : {M::CODE_L0, M::CODE_L1, M::CODE_L2, M::CODE_L3, M::CODE_L4}) set(m, "1");
  set(M::CODE_ANSWER, "100001_1_1");
  // Changes are applied last and in order, so a later change to the same column wins.
  for (const auto& [m, v] : changes) set(m, v);
  return r;
}

struct Checked {
  Codes codes;                          // the register's codes under the file name, in order
  std::vector<std::string> error_code;  // the ErrorCode column
  bool only_file_name = true;           // nothing under another name, no locations
};

// The register maps file names to codes, each with a count and locations, and every code found
// must also be known to error_code_data.
Checked check(const std::vector<DfCivil>& rows) {
  CivilTable df = CivilTable::from_table(make_df_civil(rows));
  DICT_ERROR errors;
  check_df_civil(df, test::small_tree(), VERSION, errors, FILE_NAME);
  Checked out;
  for (const auto& [file, codes] : errors) {
    if (file != FILE_NAME) out.only_file_name = false;
    for (const auto& [c, e] : codes) {
      out.codes.emplace_back(c, e.count);
      if (!e.occurrence_location.empty()) out.only_file_name = false;
      EXPECT_NO_THROW(error_code_data(c)) << c;
    }
  }
  // ErrorCode holds a row's codes joined by commas, or an empty text for a clean row.
  for (const Table t = df.to_table(); const Cell& c : t.column("ErrorCode")) out.error_code.push_back(std::get<std::string>(c));
  return out;
}

struct CheckCase {
  std::string name;
  std::vector<DfCivil> rows;
  Codes codes;
  std::vector<std::string> error_code;
};

void run_cases(const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    const Checked got = check(c.rows);
    EXPECT_EQ(got.codes, c.codes) << c.name;
    EXPECT_EQ(got.error_code, c.error_code) << c.name;
    EXPECT_TRUE(got.only_file_name) << c.name;
  }
}

// Disagreements in project name and L0 are file-level: they are counted once however many rows
// differ, compared exactly (a trailing blank makes another name), and never written to ErrorCode.
// EF3100-2 comes only when no row has a name beyond blanks. An L0 of 2 is also absent from
// small_tree, so that row alone gets EF3202-1.
TEST(CivilXlsxChecks, FileLevelCodesAreCountedOnceAndStayOutOfTheRows) {
  run_cases({
      {"clean", {row(), row({{M::CODE_ANSWER, "100001_1_2"}})}, {}, {"", ""}},
      {"two project names", {row({{M::PROJECT_NAME, "A"}}), row({{M::PROJECT_NAME, "B"}})}, {{"EF3100-1", 1}}, {"", ""}},
      {"three project names count once",
       {row({{M::PROJECT_NAME, "A"}}), row({{M::PROJECT_NAME, "B"}}), row({{M::PROJECT_NAME, "C"}})},
       {{"EF3100-1", 1}},
       {"", "", ""}},
      {"project names differ only by a blank", {row(), row({{M::PROJECT_NAME, "道路改良工事 "}})}, {{"EF3100-1", 1}},
       {"", ""}},
      {"every project name empty", {row({{M::PROJECT_NAME, ""}}), row({{M::PROJECT_NAME, ""}})}, {{"EF3100-2", 1}},
       {"", ""}},
      {"empty and blank project names",
       {row({{M::PROJECT_NAME, ""}}), row({{M::PROJECT_NAME, " "}})},
       {{"EF3100-1", 1}, {"EF3100-2", 1}},
       {"", ""}},
      {"one empty project name beside a name", {row(), row({{M::PROJECT_NAME, ""}})}, {{"EF3100-1", 1}}, {"", ""}},
      {"two L0 codes", {row(), row({{M::CODE_L0, "2"}})}, {{"EF3101-1", 1}, {"EF3202-1", 1}}, {"", "EF3202-1"}},
  });
}

// Each quantity has its own codes. A station may be negative. AccountingLength and LengthArea
// accept zero but refuse any leading minus with -2 and non-numbers with -1. A LengthArea of 1e27
// is refused, while 1e26, and an AccountingLength of 1e27, pass.
TEST(CivilXlsxChecks, NumberFieldsGiveTheirOwnCodes) {
  struct Case {
    M field;
    const char* text;
    std::string code;  // empty when the text passes
  };
  const std::vector<Case> cases = {
      {M::CROSS_SECT_STA, "1.", ""},           {M::CROSS_SECT_STA, "-20", ""},
      {M::CROSS_SECT_STA, "\uff12\uff10", ""}, {M::CROSS_SECT_STA, "", "EF3103-1"},
      {M::CROSS_SECT_STA, "No.1", "EF3103-1"}, {M::CROSS_SECT_STA, "nan", "EF3103-1"},
      {M::CROSS_SECT_STA, "INF", "EF3103-1"},  {M::CROSS_SECT_STA, "-infinity", "EF3103-1"},
      {M::ACCOUNTING_LENGTH, " 20 ", ""},      {M::ACCOUNTING_LENGTH, "+0", ""},
      {M::ACCOUNTING_LENGTH, "0", ""},         {M::ACCOUNTING_LENGTH, "-0", "EF3104-2"},
      {M::ACCOUNTING_LENGTH, "-0.0", "EF3104-2"}, {M::ACCOUNTING_LENGTH, "-20", "EF3104-2"},
      {M::ACCOUNTING_LENGTH, "1,000", "EF3104-1"}, {M::ACCOUNTING_LENGTH, "1 000", "EF3104-1"},
      {M::ACCOUNTING_LENGTH, "Infinity", "EF3104-1"}, {M::ACCOUNTING_LENGTH, "-inf", "EF3104-1"},
      {M::ACCOUNTING_LENGTH, "NaN", "EF3104-1"},
      {M::LENGTH_AREA, ".5", ""},              {M::LENGTH_AREA, "1e3", ""},
      {M::LENGTH_AREA, "-1e3", "EF3105-2"},    {M::LENGTH_AREA, "", "EF3105-1"},
      {M::LENGTH_AREA, "inf", "EF3105-1"},     {M::LENGTH_AREA, "+Inf", "EF3105-1"},
      {M::LENGTH_AREA, "-nan", "EF3105-1"},    {M::LENGTH_AREA, "INFINITY", "EF3105-1"},
      {M::LENGTH_AREA, "12m2", "EF3105-1"},
      // a number, but beyond what the totals can round to one place: the build would fail
      {M::LENGTH_AREA, "12.E+995", "EF3105-1"}, {M::LENGTH_AREA, "1e26", ""},
      {M::LENGTH_AREA, "1e27", "EF3105-1"},     {M::ACCOUNTING_LENGTH, "1e27", ""},
  };
  for (const Case& c : cases) {
    DfCivil r = row();
    r[civil_column_index(c.field)] = std::string(c.text);
    const Checked got = check({r});
    // There is one row, so a code counts once, and the ErrorCode column holds just that code or an
    // empty text.
    const Codes codes = c.code.empty() ? Codes{} : Codes{{c.code, 1}};
    EXPECT_EQ(got.codes, codes) << DFCivilColumn::value(c.field).value << " [" << c.text << "]";
    EXPECT_EQ(got.error_code, std::vector<std::string>{c.code}) << DFCivilColumn::value(c.field).value << " ["
                                                                << c.text << "]";
  }
}

// Row codes count rows, and the register orders codes by kind, not by the first row that shows
// them: EF3104-1 precedes EF3104-2 even though a negative row comes first. A row's own codes are
// joined in code order. A default row beside a full one adds both file-level codes.
TEST(CivilXlsxChecks, RowCodesCountRowsAndKeepTheirOrder) {
  run_cases({
      {"blank cross-section name", {row({{M::CROSS_SECT_NAME, "\u3000"}}), row({{M::CROSS_SECT_NAME, ""}})},
       {{"EF3102-1", 2}}, {"EF3102-1", "EF3102-1"}},
      {"code criterion is exact",
       {row({{M::CODE_CRITERION, " 202501_01"}}), row({{M::CODE_CRITERION, "202502_01"}}), row()},
       {{"EF3106-1", 2}},
       {"EF3106-1", "EF3106-1", ""}},
      {"not a number is recorded before negative, whatever the row order",
       {row({{M::ACCOUNTING_LENGTH, "-1"}, {M::CROSS_SECT_NAME, "No.1"}}),
        row({{M::ACCOUNTING_LENGTH, "x"}, {M::CROSS_SECT_NAME, "No.2"}}),
        row({{M::ACCOUNTING_LENGTH, "-2"}, {M::CROSS_SECT_NAME, "No.3"}})},
       {{"EF3104-1", 1}, {"EF3104-2", 2}},
       {"EF3104-2", "EF3104-1", "EF3104-2"}},
      {"negative length and area in one row",
       {row({{M::ACCOUNTING_LENGTH, "-20"}, {M::LENGTH_AREA, "-1"}})},
       {{"EF3104-2", 1}, {"EF3105-2", 1}},
       {"EF3104-2,EF3105-2"}},
      {"an empty row beside a full one",
       {row(), DfCivil{}},
       {{"EF3100-1", 1},
        {"EF3101-1", 1},
        {"EF3102-1", 1},
        {"EF3103-1", 1},
        {"EF3104-1", 1},
        {"EF3105-1", 1},
        {"EF3106-1", 1},
        {"EF3202-1", 1}},
       {"", "EF3102-1,EF3103-1,EF3104-1,EF3105-1,EF3106-1,EF3202-1"}},
  });
}

// Stations and names are compared as text, so "100" and "100.0", or "100" and " 100", disagree. A
// disagreement counts once per cross-section and marks each of its rows: EF3200-1 for the station
// and EF3201-1 for AccountingLength. A blank name anywhere turns off both checks, while a bad
// station or length turns off only its own check.
TEST(CivilXlsxChecks, CrossSectionsAgreeOnStationAndAccountingLength) {
  run_cases({
      {"100 and 100.0 are two stations",
       {row({{M::CROSS_SECT_STA, "100"}}), row({{M::CROSS_SECT_STA, "100.0"}}),
        row({{M::CROSS_SECT_NAME, "No.1"}, {M::CROSS_SECT_STA, "120"}})},
       {{"EF3200-1", 1}},
       {"EF3200-1", "EF3200-1", ""}},
      {"a leading blank makes another station",
       {row({{M::CROSS_SECT_STA, "100"}}), row({{M::CROSS_SECT_STA, " 100"}})},
       {{"EF3200-1", 1}},
       {"EF3200-1", "EF3200-1"}},
      {"two cross-sections count two",
       {row({{M::CROSS_SECT_STA, "0"}}), row({{M::CROSS_SECT_STA, "1"}}),
        row({{M::CROSS_SECT_NAME, "No.1"}, {M::ACCOUNTING_LENGTH, "20"}}),
        row({{M::CROSS_SECT_NAME, "No.1"}, {M::CROSS_SECT_STA, "20"}, {M::ACCOUNTING_LENGTH, "10"}}),
        row({{M::CROSS_SECT_NAME, "No.2"}, {M::CROSS_SECT_STA, "40"}, {M::ACCOUNTING_LENGTH, "10"}})},
       {{"EF3200-1", 2}, {"EF3201-1", 1}},
       {"EF3200-1", "EF3200-1", "EF3200-1,EF3201-1", "EF3200-1,EF3201-1", ""}},
      {"names are exact", {row({{M::CROSS_SECT_STA, "0"}}), row({{M::CROSS_SECT_NAME, "No.0 "}, {M::CROSS_SECT_STA, "1"}})},
       {}, {"", ""}},
      {"one blank name suppresses both",
       {row({{M::CROSS_SECT_STA, "0"}}), row({{M::CROSS_SECT_STA, "1"}, {M::ACCOUNTING_LENGTH, "10"}}),
        row({{M::CROSS_SECT_NAME, " "}})},
       {{"EF3102-1", 1}},
       {"", "", "EF3102-1"}},
      {"a bad station suppresses the station check only",
       {row({{M::CROSS_SECT_STA, "0"}}), row({{M::CROSS_SECT_STA, ""}, {M::ACCOUNTING_LENGTH, "10"}}),
        row({{M::CROSS_SECT_STA, "5"}})},
       {{"EF3103-1", 1}, {"EF3201-1", 1}},
       {"EF3201-1", "EF3103-1,EF3201-1", "EF3201-1"}},
      {"a bad accounting length suppresses the accounting check only",
       {row({{M::CROSS_SECT_STA, "0"}}), row({{M::CROSS_SECT_STA, "1"}, {M::ACCOUNTING_LENGTH, "-10"}})},
       {{"EF3104-2", 1}, {"EF3200-1", 1}},
       {"EF3200-1", "EF3104-2,EF3200-1"}},
  });
}

// Against small_tree, an empty CodeAnswer passes for a work type with or without answers. Every
// piece must stand under the same codes, so 100004_1_1 fails under 1_1_1_1_1, and one unknown or
// empty piece fails the row. A number or a missing cell in the tree matches no text, and codes
// match exactly, so "01" is not "1".
TEST(CivilXlsxChecks, CodesMustStandInTheTreeCode) {
  run_cases({
      {"codes without answers", {row({{M::CODE_L4, "2"}, {M::CODE_ANSWER, ""}})}, {}, {""}},
      {"codes of a work type with questions, no answer", {row({{M::CODE_ANSWER, ""}})}, {}, {""}},
      {"every answer of the work type", {row({{M::CODE_ANSWER, "100001_1_1,100001_2_1"}})}, {}, {""}},
      {"unknown codes", {row({{M::CODE_L4, "9"}, {M::CODE_ANSWER, ""}})}, {{"EF3202-1", 1}}, {"EF3202-1"}},
      {"answer of another work type", {row({{M::CODE_ANSWER, "100004_1_1"}})}, {{"EF3202-1", 1}}, {"EF3202-1"}},
      {"one of two answers unknown", {row({{M::CODE_ANSWER, "100001_1_1,100001_9_9"}})}, {{"EF3202-1", 1}},
       {"EF3202-1"}},
      {"an empty answer never passes", {row({{M::CODE_ANSWER, "100001_1_1,,100001_1_2"}})}, {{"EF3202-1", 1}},
       {"EF3202-1"}},
      {"blanks are an answer code", {row({{M::CODE_ANSWER, "  "}})}, {{"EF3202-1", 1}}, {"EF3202-1"}},
      // Found by the fuzz target: empty answer codes of a work type without questions never
      // match its empty answer cell, so they cannot reach the totals.
      {"empty answers of a work type without questions", {row({{M::CODE_L4, "2"}, {M::CODE_ANSWER, ",,"}})},
       {{"EF3202-1", 1}}, {"EF3202-1"}},
      {"a number in the tree code matches no text", {row({{M::CODE_L4, "3"}, {M::CODE_ANSWER, "7"}})},
       {{"EF3202-1", 1}}, {"EF3202-1"}},
      {"a missing answer code matches no text", {row({{M::CODE_L4, "2"}, {M::CODE_ANSWER, "nan"}})},
       {{"EF3202-1", 1}}, {"EF3202-1"}},
      {"codes are exact", {row({{M::CODE_L3, "01"}})}, {{"EF3202-1", 1}}, {"EF3202-1"}},
      {"counts rows", {row({{M::CODE_L4, "9"}}), row(), row({{M::CODE_L2, "9"}})}, {{"EF3202-1", 2}},
       {"EF3202-1", "", "EF3202-1"}},
  });
}

TEST(CivilXlsxChecks, L1CodesAreTheDistinctTexts) {
  const CivilTable df = CivilTable::from_table(make_df_civil({row(), row({{M::CODE_L1, "2"}}), row()}));
  // l1_codes collects the distinct CodeL1 texts, so two rows of "1" give one entry.
  EXPECT_EQ(l1_codes(df), (std::set<std::string>{"1", "2"}));
}

}  // namespace
}  // namespace zn::civil::excel
