/*
 * Checks the civil workbook generator: the rows it lays out for each cross-section, that equal
 * options give equal rows, and that a written workbook is read by CivilXlsxProcessor, passes
 * check_df_civil and converts into XML. These checks need a tree code that holds the generator's
 * codes. generated_tree rebuilds one in memory from codedata_gen with the same row count and seed,
 * and loaded_tree reads a workbook written by codedata_gen. Both turn the tree's numbers into
 * whole-number text, the form the civil run hands over.
 */
#include "civil_gen.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "xlsx/fixtures/workbook_fixture.hpp"
#include "civil/civil_sheet/civil_xlsx_checks.hpp"
#include "civil/civil_sheet/civil_xlsx_processor.hpp"
#include "civil/fixtures/civil_sheet_fixture.hpp"
#include "codedata/codedata_loader.hpp"
#include "codedata_gen.hpp"
#include "shared/error_register.hpp"

namespace zn {
namespace {

// The tree code that codedata_gen generates, as the civil run hands it over: management
// numbers as whole-number text, answer codes as text (missing for work types without questions).
CodedataTable generated_tree(std::size_t rows, std::uint32_t seed) {
  namespace col = PreprocessedCodedataColumn;
  // rows and seed must equal the civil options' codedata_rows and codedata_seed, or the workbook's
  // codes need not appear in this tree.
  codedata_gen::Options o;
  o.rows = rows;
  o.seed = seed;
  std::vector<std::vector<Cell>> cells;
  for (const codedata_gen::Row& r : codedata_gen::generate_rows(o)) {
    std::vector<Cell> row;
    // Each management number becomes decimal text, so 100001 gives "100001".
    for (std::int64_t c : r.codes) row.emplace_back(std::to_string(c));
    // An empty answer code becomes a missing cell, not an empty text, matching the tree code the
    // civil run hands over.
    row.push_back(r.answer_code.empty() ? Cell() : Cell(r.answer_code));
    cells.push_back(std::move(row));
  }
  std::vector<std::string> names;
  for (const EnumText& c : col::CODES) names.emplace_back(c.value);
  names.emplace_back(col::ANSWER_CODE.value);
  return test::table_of(names, cells);
}

TEST(CivilGen, CrossSectionsEveryTwentyMetresWithItemsOnBothSides) {
  civil_gen::Options o;
  o.sections = 3;
  const std::vector<civil_gen::Row> rows = civil_gen::generate_rows(o);
  // With the default items per section, each cross-section holds four rows, so 3 sections give 12.
  // For example, i = 9 is section 2, named No.2 at station 40, in slot 1 on the left.
  ASSERT_EQ(rows.size(), 12u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t section = i / 4;
    EXPECT_EQ(rows[i].cross_sect_name, "No." + std::to_string(section)) << i;
    EXPECT_EQ(rows[i].cross_sect_sta, 20.0 * static_cast<double>(section)) << i;
    EXPECT_EQ(rows[i].side, i % 4 < 2 ? "left" : "right") << i;
    EXPECT_EQ(rows[i].accounting_length, 20.0) << i;
    EXPECT_EQ(rows[i].code_criterion, "202501_01") << i;
    EXPECT_EQ(rows[i].codes[0], rows[0].codes[0]) << i;
    EXPECT_GT(rows[i].length_area, 0.0) << i;
    // The same slot carries the same item at every cross-section.
    EXPECT_EQ(rows[i].codes, rows[i % 4].codes) << i;
    EXPECT_EQ(rows[i].code_answer, rows[i % 4].code_answer) << i;
  }
  EXPECT_NE(rows[0].codes, rows[1].codes);  // area and slope items differ
}

TEST(CivilGen, SameOptionsSameRows) {
  civil_gen::Options o;
  o.sections = 5;
  o.items_per_section = 7;
  const std::vector<civil_gen::Row> a = civil_gen::generate_rows(o), b = civil_gen::generate_rows(o);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].length_area, b[i].length_area);
    EXPECT_EQ(a[i].code_answer, b[i].code_answer);
  }
}

TEST(CivilGen, AGeneratedWorkbookPassesEveryCheckAgainstItsTreeCode) {
  test::TempDir dir;
  civil_gen::Options o;
  o.sections = 40;
  o.items_per_section = 10;
  o.codedata_rows = 500;
  o.codedata_seed = 3;
  const auto path = dir / "road.xlsx";
  civil_gen::write_workbook(path, o);

  const CodedataTable table = generated_tree(o.codedata_rows, o.codedata_seed);
  DICT_ERROR reg;
  CivilXlsxProcessor p("202501_01", path.string(), table, reg);
  p.open_file();
  // 40 sections times 10 items give 400 rows.
  ASSERT_EQ(p.df_civil.row_count(), 400u);
  DICT_ERROR errors;
  civil::excel::check_df_civil(p.df_civil, table, p.code_version, errors, "road.xlsx");
  EXPECT_TRUE(errors.empty());
  // Some items carry answers, and the written quantities read back as short decimals.
  bool answers = false;
  // std::get throws if any CodeAnswer cell is not text, so this loop also requires every cell to
  // come back as text.
  for (const Table t = p.df_civil.to_table(); const Cell& c : t.column("CodeAnswer")) answers = answers || !std::get<std::string>(c).empty();
  EXPECT_TRUE(answers);
  // Row 10 is the first row of section 1 (10 items per section), whose station 20.0 must read back
  // as "20".
  EXPECT_EQ(std::get<std::string>(p.df_civil.to_table().column("CrossSectSta")[10]), "20");
  EXPECT_EQ(std::get<std::string>(p.df_civil.to_table().column("AccountingLength")[0]), "20");
}

// The tree code as the civil run hands it over: loaded from the workbook, with its L0 to L3
// management numbers and its attribute, classification, question and answer numbers as
// whole-number text ("nan" where empty).
CodedataTable loaded_tree(const std::filesystem::path& workbook) {
  namespace col = PreprocessedCodedataColumn;
  // The loader's console output is captured and thrown away to keep the test output quiet.
  testing::internal::CaptureStdout();
  CodedataLoadResult loaded = open_codedata_file(workbook.string());
  testing::internal::GetCapturedStdout();
  if (!loaded.ok()) throw std::runtime_error("the generated tree code did not load");
  CodedataTable table = std::move(*loaded.data);
  for (const EnumText& c : {col::CODE_L0, col::CODE_L1, col::CODE_L2, col::CODE_L3, col::PROPERTY,
                            col::CLASSIFICATION, col::QUESTION, col::ANSWER})
    for (Cell& cell : table.column(c.value)) {
      // Integers are tried before doubles. A double is truncated, so 3.0 gives "3", and a missing
      // cell becomes the text "nan".
      if (const auto* i = std::get_if<std::int64_t>(&cell)) cell = std::to_string(*i);
      else if (const auto* d = std::get_if<double>(&cell)) cell = std::to_string(static_cast<std::int64_t>(*d));
      else if (is_missing(cell)) cell = std::string("nan");
    }
  return table;
}

TEST(CivilGen, AGeneratedWorkbookConvertsIntoTheEstimationXml) {
  test::TempDir dir;
  codedata_gen::Options co;
  co.rows = 800;
  co.seed = 5;
  codedata_gen::write_workbook(dir / "codedata_202501_01.xlsx", co);
  civil_gen::Options o;
  o.sections = 30;
  // The civil workbook draws its codes from the same rows and seed as the tree code written above.
  o.codedata_rows = co.rows;
  o.codedata_seed = co.seed;
  civil_gen::write_workbook(dir / "road.xlsx", o);

  const CodedataTable table = loaded_tree(dir / "codedata_202501_01.xlsx");
  DICT_ERROR reg;
  CivilXlsxProcessor p("202501_01", (dir / "road.xlsx").string(), table, reg);
  p.open_file();
  CivilConvertResult result = p.convert();
  EXPECT_TRUE(reg.empty());
  ASSERT_TRUE(result.xml);
  // 30 sections times the default four items give 120 rows.
  ASSERT_EQ(result.df_civil.row_count(), 120u);
  // Every row got a non-empty L0 name, so each row found its codes in the loaded tree.
  for (const Table t = result.df_civil.to_table(); const Cell& c : t.column("NameL0")) EXPECT_FALSE(std::get<std::string>(c).empty());
}

}  // namespace
}  // namespace zn
