// The civil data-check sheet written straight from the compact table gives the workbook that
// its table of cells gives: the same cells, and the same column widths although they come
// from each column's distinct texts rather than from every row.
#include "run/civil_sheet.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "civil/civil_table.hpp"
#include "fixtures/temp_dir.hpp"
#include "output/output_writer.hpp"
#include "xlsx/fixtures/workbook_fixture.hpp"

namespace zn {
namespace {

TEST(CivilSheet, WritesTheWorkbookItsTableOfCellsWrites) {
  auto table = std::make_shared<civil::CivilTable>();
  const std::string texts[] = {"No.1", "左", "測点ＮＯ．１２３４５６７８９０", "12.5", "", "x", std::string(300, 'w')};
  for (std::size_t r = 0; r < 40; ++r) {
    const std::size_t row = table->add_row();
    for (std::size_t c = 0; c < civil::CivilTable::COLUMNS; ++c) {
      if ((r + c) % 5 == 4) continue;  // a missing cell
      table->set(row, c, texts[(r * 3 + c) % std::size(texts)]);
    }
  }
  test::TempDir dir;
  {
    BackgroundWorkbook workbook(dir.path() / "compact.xlsx", 1);
    workbook.add_source(std::make_shared<const CivilSheet>(table));
    workbook.commit();
  }
  {
    BackgroundWorkbook workbook(dir.path() / "cells.xlsx", 1);
    workbook.add(std::make_shared<const Table>(table->to_table()));
    workbook.commit();
  }
  const std::string compact = test::read_bytes(dir.path() / "compact.xlsx");
  EXPECT_FALSE(compact.empty());
  EXPECT_EQ(compact, test::read_bytes(dir.path() / "cells.xlsx"));
}

}  // namespace
}  // namespace zn
