// xlsx-dump as a user runs it: the first worksheet as JSON lines, and exit status 2 with one
// line on stderr for a file the reader refuses.
#include <gtest/gtest.h>

#include <fstream>

#include "fixtures/run_tool.hpp"
#include "fixtures/temp_dir.hpp"
#include "xlsx/fixtures/workbook_fixture.hpp"

namespace zn {
namespace {

namespace fs = std::filesystem;
using zn::test::TempDir;

using Outcome = zn::test::ToolOutcome;

Outcome run_dump(const TempDir& dir, const std::vector<std::string>& args) {
  return zn::test::run_tool(std::string("'") + XLSX_DUMP + "'", args, dir.path());
}

// Codes of twenty digits (beyond the whole-number range), quantities of both kinds, a text
// with a quote and a tab next to a missing-value marker, and truth values.
const char* kSheet =
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>code</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>qty</t></is></c>"
    "<c r=\"C1\" t=\"inlineStr\"><is><t>name</t></is></c><c r=\"D1\" t=\"inlineStr\"><is><t>ok</t></is></c></row>"
    "<row r=\"2\"><c r=\"A2\"><v>10055010010000000001</v></c><c r=\"B2\"><v>42</v></c>"
    "<c r=\"C2\" t=\"inlineStr\"><is><t>say \"hi\"\there</t></is></c><c r=\"D2\" t=\"b\"><v>1</v></c></row>"
    "<row r=\"3\"><c r=\"A3\"><v>10055010010000000002</v></c><c r=\"B3\"><v>2.5</v></c>"
    "<c r=\"C3\" t=\"inlineStr\"><is><t>NA</t></is></c><c r=\"D3\" t=\"b\"><v>0</v></c></row>";

TEST(XlsxDump, PrintsTheFirstSheetAsJsonLinesWithLongCodesExact) {
  TempDir dir;
  const fs::path book = dir.path() / "book.xlsx";
  zn::test::write_zip(book, zn::test::workbook_parts(kSheet));

  const Outcome typed = run_dump(dir, {book.string()});
  EXPECT_EQ(typed.status, 0) << typed.err;
  EXPECT_EQ(typed.out,
            "{\"columns\":[\"code\",\"qty\",\"name\",\"ok\"],\"kinds\":[\"text\",\"float\",\"text\",\"boolean\"]}\n"
            "[\"10055010010000000001\",42.0,\"say \\\"hi\\\"\\u0009here\",true]\n"
            "[\"10055010010000000002\",2.5,null,false]\n");

  const Outcome text = run_dump(dir, {"--text", book.string()});
  EXPECT_EQ(text.status, 0) << text.err;
  std::istringstream lines(text.out);
  std::string header, first;
  std::getline(lines, header);
  std::getline(lines, first);
  EXPECT_TRUE(first.starts_with("[\"10055010010000000001\",\"42\",")) << first;
}

TEST(XlsxDump, RefusedFilesAndWrongArgumentsExitWithTwoAndOneLine) {
  TempDir dir;
  const fs::path not_a_workbook = dir.path() / "notes.xlsx";
  std::ofstream(not_a_workbook) << "plain text";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{not_a_workbook.string()}, std::vector<std::string>{}, {"--csv", "a.xlsx"}}) {
    const Outcome o = run_dump(dir, args);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
}

}  // namespace
}  // namespace zn
