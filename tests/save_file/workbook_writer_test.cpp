/*
 * Tests the workbook writer's helpers: XML escaping of cell text, spreadsheet column letters, the
 * filter names in the workbook part, and the ZIP writer. ZIP output is checked by reading it back
 * with the workbook reader's archive code.
 */
#include "workbook_writer.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "xlsx/zip_archive.hpp"

namespace zn::workbook_writer {
namespace {

// Markup characters become entities. Tab and newline pass through. NUL, CR and other control
// characters become _xHHHH_ escapes.
TEST(WorkbookWriter, EscapesWhatXmlCannotHoldAsIs) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"壁 W-1", "壁 W-1"},
      {"a<b>&c", "a&lt;b&gt;&amp;c"},
      {"\"quoted\" 'x'", "\"quoted\" 'x'"},  // quotes are fine in element text
      {"tab\tand\nline", "tab\tand\nline"},
      {std::string("nul\0end", 7), "nul_x0000_end"},
      {"\r\x1f", "_x000D__x001F_"},
  };
  for (const auto& c : cases) {
    std::string out = "<t>";
    append_cell_text(out, c.text);
    EXPECT_EQ(out, "<t>" + c.expected) << c.text;
  }
}

// Letters count in bijective base 26: one letter covers 0 to 25 and two letters cover the next
// 676, so 26 is AA and 702 is AAA.
TEST(WorkbookWriter, NamesColumnsByLetters) {
  EXPECT_EQ(column_name(0), "A");
  EXPECT_EQ(column_name(25), "Z");
  EXPECT_EQ(column_name(26), "AA");
  EXPECT_EQ(column_name(701), "ZZ");
  EXPECT_EQ(column_name(702), "AAA");
  EXPECT_EQ(column_name(16383), "XFD");  // the last column of a sheet
}

TEST(WorkbookWriter, NamesEachFilteredRangeAsItsSheetsFilterDatabase) {
  // An empty range means that sheet gets no filter name. localSheetId counts sheets from zero,
  // while sheet names count from one.
  const std::string part = workbook_part({"A1:C10", "", "A1:AB1"});
  EXPECT_NE(part.find("<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">"
                      "Sheet1!$A$1:$C$10</definedName>"),
            std::string::npos);
  EXPECT_EQ(part.find("localSheetId=\"1\""), std::string::npos);  // a sheet without columns has no filter
  EXPECT_NE(part.find("Sheet3!$A$1:$AB$1<"), std::string::npos);
}

// Both containers, several entries and a part larger than one deflate buffer read back whole
// through the workbook reader's own archive code.
TEST(WorkbookWriter, ArchivesReadBackEntryByEntryWithAndWithoutLargeFileFields) {
  std::string big;
  // The loop runs until the part reaches 3 MiB (3u << 20).
  for (int i = 0; big.size() < (3u << 20); ++i) big += "<row r=\"" + std::to_string(i) + "\"><c><v>1.5</v></c></row>";
  for (const bool zip64 : {false, true}) {
    zn::test::TempDir dir;
    const auto path = dir.path() / "a.zip";
    {
      // The inner scope ends the writer's life before the archive is read back.
      ZipWriter zip(path, zip64);
      zip.begin_entry("first.xml");
      zip.write("<a/>");
      zip.begin_entry("empty.xml");
      // No write follows, so this entry stays zero-length.
      zip.begin_entry("xl/worksheets/sheet1.xml");
      // Two writes check that chunks join into one entry.
      zip.write(std::string_view(big).substr(0, 1000));
      zip.write(std::string_view(big).substr(1000));
      zip.close();
    }
    const auto archive = xlsx_detail::ZipArchive::open_file(path, 1 << 24);
    EXPECT_EQ(archive.read_all("first.xml"), "<a/>") << zip64;
    EXPECT_EQ(archive.read_all("empty.xml"), "") << zip64;
    EXPECT_EQ(archive.read_all("xl/worksheets/sheet1.xml"), big) << zip64;
  }
}

}  // namespace
}  // namespace zn::workbook_writer
