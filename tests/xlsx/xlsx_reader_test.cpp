/*
 * Tests for the workbook reader: each test builds workbook parts with the fixture helpers, zips
 * them into a temporary file, reads them back through read_xlsx and compares the resulting Table
 * against expected Cells. Most cases go through read_parts, which also reads the same bytes from
 * memory and requires both results to be equal. The tests cover how each stored cell type becomes
 * a Cell, placement by cell reference, header naming, column kinds in TYPED mode, text forms and
 * dates in TEXT mode, and the edges of number and date ranges. Bad, damaged or oversized inputs
 * must throw XlsxReadError with an expected Kind and a fragment of its message.
 */
#include "xlsx/xlsx_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "codedata_gen.hpp"
#include "shared/enum.hpp"
#include "xlsx/fixtures/workbook_fixture.hpp"

namespace zn {
namespace {

using test::Parts;
using test::TempDir;
using test::workbook_parts;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

Cell T(const char* s) { return Cell(std::string(s)); }
Cell I(std::int64_t v) { return Cell(v); }
Cell R(double v) { return Cell(v); }
const Cell M{};

// Reads the parts as a workbook from a file and from memory; both must agree.
Table read_parts(const Parts& parts, XlsxReadMode mode = XlsxReadMode::TYPED) {
  // Each call makes its own temporary directory, so the cases of a loop never see one another's
  // files.
  TempDir dir;
  auto path = dir / "book.xlsx";
  test::write_zip(path, parts);
  XlsxReadOptions o;
  o.mode = mode;
  Table from_file = read_xlsx(path, o);
  // A mismatch between file and memory reading fails the test but still returns the file's Table,
  // so the caller's own checks still run.
  std::string bytes = test::read_bytes(path);
  EXPECT_EQ(read_xlsx_memory(bytes.data(), bytes.size(), o), from_file);
  return from_file;
}

// The sheet data goes inside the fixture's standard workbook. Each entry of shared is the inner
// XML of one shared-string item, counted from 0 by cells with t="s".
Table read_sheet(const std::string& sheet_data, const std::vector<std::string>& shared = {},
                 XlsxReadMode mode = XlsxReadMode::TYPED) {
  return read_parts(workbook_parts(sheet_data, shared), mode);
}

// Copies the cells of column i into a vector so that ElementsAre and EXPECT_EQ can match them.
std::vector<Cell> column(const Table& t, std::size_t i) { return t.column(i); }

// ---- cell values -------------------------------------------------------------------------

TEST(XlsxReader, CellValuesOfEveryKindAsStored) {
  // One text column (A) keeps every cell as it came; each row shows one kind of cell.
  const std::vector<std::string> shared = {
      "<t>v</t>",
      "<r><rPr><b/></rPr><t>道路</t></r><r><t xml:space=\"preserve\"> 改良</t></r>",  // rich text runs joined
      "<t>掘削</t><rPh sb=\"0\" eb=\"2\"><t>クッサク</t></rPh><phoneticPr fontId=\"1\"/>",  // phonetic guide left out
      "<t>line_x000D__x000A_two</t>",
      "<t>NA</t>",
      "<t></t>",
  };
  // Row 1 gives the column name "v", so the 15 expected cells are rows 2 to 16. Row 4's
  // _x000D__x000A_ escapes come back as CR LF, and rows 7, 8, 14 and 15 read as missing. Because
  // the column also holds texts, 42 and 3.0 stay whole numbers beside 2.5.
  Table t = read_sheet(
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c></row>"
      "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>2</v></c></row>"
      "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>3</v></c></row>"
      "<row r=\"5\"><c r=\"A5\" t=\"inlineStr\"><is><t>inline</t></is></c></row>"
      "<row r=\"6\"><c r=\"A6\" t=\"str\"><f>A5&amp;\"!\"</f><v>formula text</v></c></row>"
      "<row r=\"7\"><c r=\"A7\"><f>1/0</f></c></row>"                         // formula without stored result
      "<row r=\"8\"><c r=\"A8\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c></row>"   // error cell
      "<row r=\"9\"><c r=\"A9\"><v>42</v></c></row>"
      "<row r=\"10\"><c r=\"A10\"><v>2.5</v></c></row>"
      "<row r=\"11\"><c r=\"A11\"><v>3.0</v></c></row>"                       // integral: a whole number
      "<row r=\"12\"><c r=\"A12\"><v>1E-3</v></c></row>"
      "<row r=\"13\"><c r=\"A13\" t=\"b\"><v>1</v></c></row>"
      "<row r=\"14\"><c r=\"A14\" t=\"s\"><v>4</v></c></row>"                 // marker text
      "<row r=\"15\"><c r=\"A15\" t=\"s\"><v>5</v></c></row>"                 // empty text
      "<row r=\"16\"><c r=\"A16\" t=\"n\"><v>-7</v></c></row>",
      shared);
  ASSERT_EQ(t.column_names(), std::vector<std::string>{"v"});
  EXPECT_THAT(column(t, 0), ElementsAre(T("道路 改良"), T("掘削"), T("line\r\ntwo"), T("inline"), T("formula text"), M,
                                        M, I(42), R(2.5), I(3), R(0.001), Cell(true), M, M, I(-7)));
}

// Markers match only as the exact whole text. Case, a leading or trailing space, or an extra
// character each turn the text into an ordinary value, as the second loop shows.
TEST(XlsxReader, MissingValueMarkersAreExactWholeTexts) {
  const std::vector<std::string> markers = {"#N/A", "#N/A N/A", "#NA",  "-1.#IND", "-1.#QNAN", "-NaN",
                                            "-nan", "1.#IND",   "1.#QNAN", "<NA>", "N/A",     "NA",
                                            "NULL", "NaN",      "None", "n/a",    "nan",     "null", ""};
  for (const auto& m : markers) EXPECT_TRUE(is_missing_marker(m)) << m;
  for (const char* text : {"na", " NA", "NA ", "Null", "NONE", "nan.", "#N/A N/A "}) EXPECT_FALSE(is_missing_marker(text)) << text;

  // In a sheet a marker is missing in data rows but stays a name in the header row.
  Table t = read_sheet(
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>NA</t></is></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>&lt;NA&gt;</t></is></c></row>"
      "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t> NA</t></is></c></row>");
  // Row 1's "NA" stays the column name. Row 2's escaped &lt;NA&gt; decodes to the marker and reads
  // as missing, while row 3's leading space keeps it a text.
  EXPECT_EQ(t.column_names(), std::vector<std::string>{"NA"});
  EXPECT_THAT(column(t, 0), ElementsAre(M, T(" NA")));
}

// ---- placement, empty rows, header -----------------------------------------------------

TEST(XlsxReader, CellsArePlacedByReferenceAndTrailingEmptinessIsDropped) {
  // The sheet spans columns A to D because D4, the cell with no reference after C4, is the
  // rightmost value. F6 (styled only) and G9 (empty text) hold no value, so they add neither
  // columns nor rows.
  Table t = read_sheet(
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>c</t></is></c></row>"
      "<row r=\"2\"><c r=\"B2\"><v>1</v></c></row>"
      // row 3 absent: an inner empty row
      "<row r=\"4\"><c r=\"C4\" t=\"inlineStr\"><is><t>x</t></is></c><c><v>5</v></c></row>"  // no reference: next column (D)
      "<row><c r=\"A5\"><v>6</v></c></row>"                                                   // no row number: the next row
      "<row r=\"6\"><c r=\"F6\" s=\"1\"/></row>"                                              // styled but empty
      "<row r=\"9\"><c r=\"G9\" t=\"inlineStr\"><is><t></t></is></c></row>");                 // empty text only
  // Blank header cells are named "Unnamed: " plus the zero-based column index, so B becomes 1 and
  // D becomes 3.
  EXPECT_EQ(t.column_names(), (std::vector<std::string>{"a", "Unnamed: 1", "c", "Unnamed: 3"}));
  ASSERT_EQ(t.row_count(), 4u);  // rows 2 to 5; rows 6 to 9 hold no value
  // Column A holds only the 6 from the row without a number, which follows row 4 and so is row 5.
  // With three missing cells beside it, the column turns floating.
  EXPECT_THAT(column(t, 0), ElementsAre(M, M, M, R(6)));
  EXPECT_THAT(column(t, 1), ElementsAre(R(1), M, M, M));  // a number column with missing cells: floating point
  EXPECT_THAT(column(t, 2), ElementsAre(M, M, T("x"), M));
  EXPECT_THAT(column(t, 3), ElementsAre(M, M, R(5), M));
}

TEST(XlsxReader, RowsOutOfOrderStillLandWhereTheirReferencesSay) {
  // Rows are placed by their r attribute, not by document order. Row 1 becomes the header although
  // it comes second, and rows 2 and 3 come out in number order.
  Table t = read_sheet(
      "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>n</t></is></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>");
  EXPECT_THAT(column(t, 0), ElementsAre(I(2), I(3)));
}

// The second A1 text would become ".1", but C1 already holds that name, so it takes ".2". D1 is
// blank, so it would be "Unnamed: 3", but F1 holds that text, so D takes "Unnamed: 3.1". The
// number in E1 becomes the name "2024", the spaces around G1's text are kept, and column H, which
// exists only through H2, gets "Unnamed: 7".
TEST(XlsxReader, BlankAndRepeatedHeaderCellsGetNamesNoHeaderCanClashWith) {
  Table t = read_sheet(
      "<row r=\"1\">"
      "<c r=\"A1\" t=\"inlineStr\"><is><t>L0体系管理番号</t></is></c>"
      "<c r=\"B1\" t=\"inlineStr\"><is><t>L0体系管理番号</t></is></c>"
      "<c r=\"C1\" t=\"inlineStr\"><is><t>L0体系管理番号.1</t></is></c>"
      "<c r=\"E1\"><v>2024</v></c>"
      "<c r=\"F1\" t=\"inlineStr\"><is><t>Unnamed: 3</t></is></c>"
      "<c r=\"G1\" t=\"inlineStr\"><is><t> x </t></is></c>"
      "</row>"
      "<row r=\"2\"><c r=\"H2\"><v>1</v></c></row>");
  EXPECT_EQ(t.column_names(), (std::vector<std::string>{"L0体系管理番号", "L0体系管理番号.2", "L0体系管理番号.1",
                                                        "Unnamed: 3.1", "2024", "Unnamed: 3", " x ", "Unnamed: 7"}));
}

// The workbook lists a chartsheet first, then Second (sheet2.xml), then First (sheet1.xml). The
// reader must skip the chartsheet and take Second by its place in the sheets list, even though
// sheet1.xml exists. rId2's target is absolute and holds a ".." segment, which must resolve to
// xl/worksheets/sheet2.xml.
TEST(XlsxReader, FirstWorksheetByWorkbookOrderNotByPartName) {
  Parts parts = workbook_parts("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>first part</t></is></c></row>");
  test::replace_part(parts, "xl/workbook.xml",
                     std::string("<workbook xmlns=\"") + test::MAIN_NS + "\" xmlns:rel=\"" + test::REL_NS +
                         "\"><sheets><sheet name=\"Chart\" sheetId=\"3\" rel:id=\"rId9\"/>"
                         "<sheet name=\"Second\" sheetId=\"2\" rel:id=\"rId2\"/>"
                         "<sheet name=\"First\" sheetId=\"1\" rel:id=\"rId1\"/></sheets></workbook>");
  test::replace_part(parts, "xl/_rels/workbook.xml.rels",
                     std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
                         "<Relationship Id=\"rId1\" Type=\"" + test::REL_NS + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
                         "<Relationship Id=\"rId2\" Type=\"" + test::REL_NS + "/worksheet\" Target=\"/xl/worksheets/../worksheets/sheet2.xml\"/>" +
                         "<Relationship Id=\"rId9\" Type=\"" + test::REL_NS + "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>" +
                         "</Relationships>");
  // The sheet part uses a prefix for its namespace, as some writers do.
  parts.emplace_back("xl/worksheets/sheet2.xml",
                     std::string("<x:worksheet xmlns:x=\"") + test::MAIN_NS +
                         "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>listed first</x:t>"
                         "</x:is></x:c></x:row><x:row r=\"2\"><x:c r=\"A2\"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>");
  Table t = read_parts(parts);
  // The header "listed first" shows that sheet2.xml was read, prefixed namespace and all.
  EXPECT_EQ(t.column_names(), std::vector<std::string>{"listed first"});
  EXPECT_THAT(column(t, 0), ElementsAre(I(1)));
}

// ---- typed reading ---------------------------------------------------------------------

TEST(XlsxReader, TypedColumnKindsComeFromAllValues) {
  struct Case {
    const char* name;
    std::string cells;  // data cells of column A, rows 2 and 3
    std::vector<Cell> expected;
  };
  // num writes a number cell in column A and txt an inline text. empty writes a row whose only
  // value sits in B, so the row exists but column A is missing in it; a row with no value at all
  // would be dropped as trailing emptiness.
  auto num = [](int row, const char* v) { return "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>" + v + "</v></c></row>"; };
  auto txt = [](int row, const char* v) {
    return "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" t=\"inlineStr\"><is><t>" + v + "</t></is></c></row>";
  };
  auto empty = [](int row) { return "<row r=\"" + std::to_string(row) + "\"><c r=\"B" + std::to_string(row) + "\"><v>0</v></c></row>"; };
  // The kind comes from every data cell of the column. For example, "01" with 2 gives I(1), I(2),
  // but "01" with a missing cell gives R(1), M. One text that is not a plain decimal, or a truth
  // value, leaves every cell as it came.
  const std::vector<Case> cases = {
      {"whole numbers", num(2, "1") + num(3, "12"), {I(1), I(12)}},
      {"numeric texts count as numbers", txt(2, "01") + num(3, "2"), {I(1), I(2)}},
      {"numeric texts of every form", txt(2, "+1e3") + txt(3, "-.5"), {R(1000), R(-0.5)}},
      {"a fraction makes the column floating", num(2, "1") + num(3, "2.5"), {R(1), R(2.5)}},
      {"a missing cell makes the column floating", num(2, "1") + empty(3), {R(1), M}},
      {"numeric text and a missing cell", txt(2, "01") + empty(3), {R(1), M}},
      {"any other text keeps the column as it came", txt(2, "x") + num(3, "2"), {T("x"), I(2)}},
      {"texts that are not plain decimals stay texts", txt(2, " 1") + txt(3, "1,000"), {T(" 1"), T("1,000")}},
      {"inf and nan texts are not numbers", txt(2, "inf") + num(3, "2"), {T("inf"), I(2)}},
      {"truth values keep the column as it came", "<row r=\"2\"><c r=\"A2\" t=\"b\"><v>0</v></c></row>" + num(3, "2"), {Cell(false), I(2)}},
      {"no value at all", empty(2) + empty(3), {M, M}},
  };
  for (const auto& c : cases) {
    // Header B1 "k" keeps column B in every case, so the rows made by empty still reach column B.
    Table t = read_sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>h</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>k</t></is></c></row>" + c.cells);
    EXPECT_EQ(column(t, 0), c.expected) << c.name;
  }
}

// ---- all-text reading and dates --------------------------------------------------------

TEST(XlsxReader, AllTextModeGivesTheTextFormOfEveryValue) {
  // styles_xml(14) gives style index 1 format 14, which the date test below reads as a date, so
  // A10's serial 45322 prints as a date in TEXT mode. A12's t="d" ISO text prints with a space
  // instead of the T.
  Parts parts = workbook_parts(
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>v</t></is></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>100</v></c></row>"
      "<row r=\"3\"><c r=\"A3\"><v>100.0</v></c></row>"
      "<row r=\"4\"><c r=\"A4\"><v>100.5</v></c></row>"
      "<row r=\"5\"><c r=\"A5\"><v>0.00001</v></c></row>"
      "<row r=\"6\"><c r=\"A6\"><v>1E+16</v></c></row>"
      "<row r=\"7\"><c r=\"A7\" t=\"b\"><v>1</v></c></row>"
      "<row r=\"8\"><c r=\"A8\" t=\"b\"><v>0</v></c></row>"
      "<row r=\"9\"><c r=\"A9\" t=\"inlineStr\"><is><t>01</t></is></c></row>"
      "<row r=\"10\"><c r=\"A10\" s=\"1\"><v>45322</v></c></row>"
      "<row r=\"11\"><c r=\"A11\" t=\"inlineStr\"><is><t>null</t></is></c></row>"
      "<row r=\"12\"><c r=\"A12\" t=\"d\"><v>2024-01-31T13:45:07</v></c></row>",
      {}, test::styles_xml(14));
  Table t = read_parts(parts, XlsxReadMode::TEXT);
  // In TEXT mode whole values lose their ".0" (100.0 gives "100"), a small value takes an exponent
  // ("1e-05"), and 1E+16 prints all its digits. Truth values become "True" and "False", "01" stays
  // as written, and the marker "null" reads as missing.
  EXPECT_THAT(column(t, 0), ElementsAre(T("100"), T("100"), T("100.5"), T("1e-05"), T("10000000000000000"), T("True"),
                                        T("False"), T("01"), T("2024-01-31 00:00:00"), M, T("2024-01-31 13:45:07")));
}

TEST(XlsxReader, DatesAreRecognisedByTheirNumberFormat) {
  // Each case puts format_id on style 1. A non-empty code defines a custom format under that id,
  // and workbook_pr adds attributes to the workbook properties, such as date1904.
  struct Case {
    int format_id;
    std::string code;  // empty: a built-in format
    std::string value;
    std::string workbook_pr;
    Cell expected;
  };
  // A date reads as a text "yyyy-mm-dd hh:mm:ss" even in TYPED mode. Serial 45322 is 2024-01-31 in
  // the 1900 system and 1.5 is noon of 1900-01-01. Serials 59 and 61 land on 28 February and 1
  // March, so serial 60 names no real day. In the 1904 system serial 0 is 1904-01-01. Only format
  // codes with real date letters count.
  const std::vector<Case> cases = {
      {14, "", "45322", "", T("2024-01-31 00:00:00")},                             // built-in m/d/yyyy
      {22, "", "45322.5", "", T("2024-01-31 12:00:00")},                           // built-in date and time
      {57, "", "45322", "", T("2024-01-31 00:00:00")},                             // East Asian built-in
      {164, "yyyy/mm/dd hh:mm:ss", "45322.999988426", "", T("2024-01-31 23:59:59")},
      {165, "[$-411]ggge\"年\"m\"月\"d\"日\"", "45322", "", T("2024-01-31 00:00:00")},
      {166, "[h]:mm", "1.5", "", T("1900-01-01 12:00:00")},                       // elapsed time is still a date value
      {14, "", "59", "", T("1900-02-28 00:00:00")},                                // before the phantom 29 February 1900
      {14, "", "61", "", T("1900-03-01 00:00:00")},
      {14, "", "0", "date1904=\"1\"", T("1904-01-01 00:00:00")},
      {167, "0.00E+00", "45322", "", I(45322)},                                    // an exponent is not an era
      {168, "#,##0\"日\"", "45322", "", I(45322)},                                 // quoted letters do not count
      {169, "[Red]0.0", "2.5", "", R(2.5)},
      {49, "", "45322", "", I(45322)},                                             // text format
  };
  for (const auto& c : cases) {
    // A one-column sheet: the header "d" in A1 and one styled value in A2.
    Table t = read_parts(workbook_parts("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>d</t></is></c></row>"
                                        "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>" + c.value + "</v></c></row>",
                                        {}, test::styles_xml(c.format_id, c.code), c.workbook_pr));
    EXPECT_THAT(column(t, 0), ElementsAre(c.expected)) << c.format_id << " " << c.code << " " << c.value;
  }
}

// Whole numbers past what a double or an int64 holds, the ends of the int64 range, the last
// day each date system reaches, and a time of day without a date, in both modes.
TEST(XlsxReader, NumbersAndDatesAtTheEdgesOfTheirRanges) {
  using Mode = XlsxReadMode;
  struct Case {
    const char* name;
    std::string cells;  // rows 2 and up of column A
    Mode mode;
    std::vector<Cell> expected;
    std::string workbook_pr = "";
  };
  // With date set, num adds s="1", which styles_xml(14) makes a date format. iso writes a t="d"
  // cell holding the ISO text as given.
  auto num = [](int row, const std::string& v, bool date = false) {
    return "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"" + (date ? " s=\"1\"" : "") +
           "><v>" + v + "</v></c></row>";
  };
  auto txt = [](int row, const std::string& v) {
    return "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" t=\"inlineStr\"><is><t>" + v +
           "</t></is></c></row>";
  };
  auto iso = [](int row, const std::string& v) {
    return "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" t=\"d\"><v>" + v + "</v></c></row>";
  };
  // The digits expected for 1E+300 in TEXT mode: a 1 followed by 300 zeros.
  const std::string one_and_300_zeros = "1" + std::string(300, '0');
  // "-9.223372036854775808E+18" is INT64_MIN by its digits. For "9.2233720368547758E+18" the
  // nearest double is 2^63, one past INT64_MAX, yet the text's digits give 9223372036854775800. In
  // the 1904 system serial 2957003 is the last day of year 9999; 2957004 falls past it and stays a
  // number, and with a fraction in the same column both cells turn floating. A time alone falls on
  // 1899-12-30, and 23:59:59.5 drops its half second rather than moving to the next day.
  const std::vector<Case> cases = {
      // Two 20-digit codes that one double cannot tell apart stay two texts; the column keeps
      // its other cells as they came.
      {"long codes as numbers", num(2, "10055010010000000001") + num(3, "10055010010000000002") + num(4, "7"),
       Mode::TYPED, {T("10055010010000000001"), T("10055010010000000002"), I(7)}},
      {"long codes as texts", txt(2, "10055010010000000001") + num(3, "7"), Mode::TYPED,
       {T("10055010010000000001"), I(7)}},
      {"long codes in all-text mode", num(2, "12345678901234567890") + num(3, "-1.5E+20"), Mode::TEXT,
       {T("12345678901234567890"), T("-150000000000000000000")}},
      {"a whole float far past int64 in all-text mode", num(2, "1E+300"), Mode::TEXT, {Cell(one_and_300_zeros)}},
      {"the int64 bounds are whole numbers",
       num(2, "-9.223372036854775808E+18") + num(3, "9223372036854775807") + txt(4, "-9223372036854775808"),
       Mode::TYPED, {I(INT64_MIN), I(INT64_MAX), I(INT64_MIN)}},
      {"one past the int64 bound is text", num(2, "9223372036854775808") + num(3, "1"), Mode::TYPED,
       {T("9223372036854775808"), I(1)}},
      // Past 2^53 the digits of the text count, not those of the nearest double.
      {"whole numbers written with an exponent keep their digits", num(2, "9.2233720368547758E+18") + num(3, "1"),
       Mode::TYPED, {I(9223372036854775800), I(1)}},
      {"the int64 minimum in all-text mode", num(2, "-9.223372036854775808E+18"), Mode::TEXT,
       {T("-9223372036854775808")}},
      {"the last day of the 1904 system", num(2, "2957003", true), Mode::TEXT, {T("9999-12-31 00:00:00")},
       "date1904=\"1\""},
      {"past year 9999 in the 1904 system is a number", num(2, "2957004", true) + num(3, "2957003.99999999", true),
       Mode::TYPED, {R(2957004), R(2957003.99999999)}, "date1904=\"1\""},
      {"past year 9999 in the 1900 system is a number", num(2, "2958466", true) + num(3, "2958465", true), Mode::TEXT,
       {T("2958466"), T("9999-12-31 00:00:00")}},
      {"a time of day without a date", iso(2, "12:30:00") + iso(3, "07:05") + iso(4, "23:59:59.5"), Mode::TEXT,
       {T("1899-12-30 12:30:00"), T("1899-12-30 07:05:00"), T("1899-12-30 23:59:59")}},
  };
  for (const auto& c : cases) {
    // Every case uses style 14, so only the cells that num marks with date (s="1") are dates.
    Table t = read_parts(workbook_parts("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>v</t></is></c></row>" + c.cells,
                                        {}, test::styles_xml(14), c.workbook_pr),
                         c.mode);
    EXPECT_EQ(column(t, 0), c.expected) << c.name;
  }
}

// ---- generated workbooks ---------------------------------------------------------------

TEST(XlsxReader, ReadsGeneratedTreeCodeWorkbooksInBothStringLayouts) {
  // Both layouts of the generated workbook are tried: texts through the shared-string table and as
  // inline strings. The rows the generator returns for the same options serve as the expectation.
  for (bool inline_strings : {false, true}) {
    TempDir dir;
    codedata_gen::Options o;
    o.rows = 40;
    o.inline_strings = inline_strings;
    codedata_gen::write_workbook(dir / "c.xlsx", o);
    const auto rows = codedata_gen::generate_rows(o);
    Table t = read_xlsx(dir / "c.xlsx");
    ASSERT_EQ(t.row_count(), rows.size());
    ASSERT_EQ(t.column_count(), 21u);
    // The 21 header names must equal the PreprocessedCodedataColumn member values, in order.
    for (std::size_t i = 0; i < 21; ++i) EXPECT_EQ(t.column_names()[i], PreprocessedCodedataColumn::members[i].value);
    bool saw_no_question = false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // Column 0 holds the first code as a whole number, column 9 the fifth name, and column 18
      // the answer code only where the row has a question.
      EXPECT_EQ(t.at(r, 0), I(rows[r].codes[0]));
      EXPECT_EQ(t.at(r, 9), Cell(rows[r].names[4]));
      const Cell& answer_code = t.at(r, 18);
      if (rows[r].question) {
        EXPECT_EQ(answer_code, Cell(rows[r].answer_code));
        EXPECT_EQ(t.at(r, 14), R(static_cast<double>(*rows[r].question)));  // floating: the column has gaps
      } else {
        saw_no_question = true;
        EXPECT_EQ(answer_code, M);
      }
    }
    // Proves the generated rows include at least one without a question, so the missing branch
    // above was taken.
    EXPECT_TRUE(saw_no_question);
    EXPECT_EQ(t.at(0, 1), T("道路"));
    EXPECT_EQ(t.at(0, 9), T("掘削"));
  }
}

// ---- bad input ---------------------------------------------------------------------------

struct BadInput {
  // One bad-file case: make returns the bytes to write, and the read must fail with kind and a
  // message containing message_part.
  const char* name;
  std::function<std::string(const TempDir&)> make;  // returns the file's bytes
  XlsxReadError::Kind kind;
  const char* message_part;
};

// Writes the parts through the fixture's zip writer in a directory of its own and returns the
// bytes, so a case can cut or return them.
std::string zip_bytes(const Parts& parts) {
  TempDir d;
  test::write_zip(d / "z.zip", parts);
  return test::read_bytes(d / "z.zip");
}

// Replaces the whole sheet part, so even its worksheet wrapper can be broken or left empty.
Parts with_sheet(const std::string& xml) {
  Parts p = workbook_parts("");
  test::replace_part(p, "xl/worksheets/sheet1.xml", xml);
  return p;
}

TEST(XlsxReader, BadFilesEndInAReadErrorThatSaysWhatWasWrong) {
  using K = XlsxReadError::Kind;
  // A document type declaration whose second entity expands to ten of the first. The reader must
  // refuse the declaration, as the expected message says, rather than expand &b;.
  const std::string bomb = "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>";
  // NOT_A_WORKBOOK is expected when the bytes are no zip or hold no workbook part, DAMAGED for
  // broken contents inside a valid archive, and TOO_LARGE for the sheet whose two corner cells
  // span the whole grid. XFE and row 1048577 are each one past the last column and row that
  // XFD1048576 uses.
  const std::vector<BadInput> cases = {
      {"empty file", [](const TempDir&) { return std::string(); }, K::NOT_A_WORKBOOK, "the file is empty"},
      {"not a zip", [](const TempDir&) { return std::string("L0体系管理番号,L0体系名称\n1,道路\n"); }, K::NOT_A_WORKBOOK, "not a zip archive"},
      {"truncated zip", [](const TempDir&) { auto b = zip_bytes(workbook_parts("")); return b.substr(0, b.size() / 2); },
       K::NOT_A_WORKBOOK, "not a zip archive"},
      {"zip without a workbook", [](const TempDir&) { return zip_bytes({{"readme.txt", "hello"}}); }, K::NOT_A_WORKBOOK, "no workbook part"},
      {"workbook without sheets",
       [](const TempDir&) {
         Parts p = workbook_parts("");
         test::replace_part(p, "xl/workbook.xml", std::string("<workbook xmlns=\"") + test::MAIN_NS + "\"><sheets/></workbook>");
         return zip_bytes(p);
       },
       K::DAMAGED, "no worksheet"},
      {"sheet part missing",
       [](const TempDir&) {
         Parts p = workbook_parts("");
         p.erase(std::remove_if(p.begin(), p.end(), [](auto& e) { return e.first == "xl/worksheets/sheet1.xml"; }), p.end());
         return zip_bytes(p);
       },
       K::DAMAGED, "xl/worksheets/sheet1.xml is missing"},
      {"sheet not well-formed", [](const TempDir&) { return zip_bytes(with_sheet("<worksheet><sheetData><row></sheetData>")); },
       K::DAMAGED, "xl/worksheets/sheet1.xml is not well-formed XML"},
      {"empty sheet part", [](const TempDir&) { return zip_bytes(with_sheet("")); }, K::DAMAGED, "not well-formed"},
      {"entity expansion", [&](const TempDir&) { return zip_bytes(with_sheet(bomb + "<worksheet>&b;</worksheet>")); },
       K::DAMAGED, "document type declaration"},
      {"shared string out of range",
       [](const TempDir&) { return zip_bytes(workbook_parts("<row r=\"1\"><c r=\"B1\" t=\"s\"><v>7</v></c></row>", {"<t>a</t>"})); },
       K::DAMAGED, "cell B1: the shared-string index 7 is out of range"},
      {"column out of range", [](const TempDir&) { return zip_bytes(workbook_parts("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")); },
       K::DAMAGED, "\"XFE1\" is out of the sheet's range"},
      {"row out of range", [](const TempDir&) { return zip_bytes(workbook_parts("<row r=\"1\"><c r=\"A1048577\"><v>1</v></c></row>")); },
       K::DAMAGED, "\"A1048577\" is out of the sheet's range"},
      {"row zero", [](const TempDir&) { return zip_bytes(workbook_parts("<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>")); },
       K::DAMAGED, "\"A0\" is out of the sheet's range"},
      {"malformed reference", [](const TempDir&) { return zip_bytes(workbook_parts("<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>")); },
       K::DAMAGED, "\"1A\" is not valid"},
      {"row number out of range", [](const TempDir&) { return zip_bytes(workbook_parts("<row r=\"99999999999\"><c><v>1</v></c></row>")); },
       K::DAMAGED, "row number"},
      {"unknown cell type", [](const TempDir&) { return zip_bytes(workbook_parts("<row r=\"1\"><c r=\"A1\" t=\"q\"><v>1</v></c></row>")); },
       K::DAMAGED, "cell type \"q\""},
      {"number that is not one", [](const TempDir&) { return zip_bytes(workbook_parts("<row r=\"1\"><c r=\"C1\"><v>1,5</v></c></row>")); },
       K::DAMAGED, "cell C1: \"1,5\" is not a number"},
      {"a time of day past the day", [](const TempDir&) { return zip_bytes(workbook_parts("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>24:00:00</v></c></row>")); },
       K::DAMAGED, "cell A1: \"24:00:00\" is not a date"},
      {"sheet far larger than its cells",
       [](const TempDir&) {
         return zip_bytes(workbook_parts("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>"));
       },
       K::TOO_LARGE, "more than the"},
  };
  // Each file is read both from its path and from memory. Both must fail with the same kind and
  // message part, but only the path read must name the file.
  for (const auto& c : cases) {
    TempDir dir;
    auto path = dir / "bad.xlsx";
    test::write_bytes(path, c.make(dir));
    for (bool memory : {false, true}) {
      try {
        if (memory) {
          std::string bytes = test::read_bytes(path);
          read_xlsx_memory(bytes.data(), bytes.size());
        } else {
          read_xlsx(path);
        }
        // Reached only when no exception is thrown. An exception of any other type propagates and
        // fails the test.
        ADD_FAILURE() << c.name << ": no error";
      } catch (const XlsxReadError& e) {
        EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
        EXPECT_THAT(e.what(), HasSubstr(c.message_part)) << c.name;
        if (!memory) {
          EXPECT_THAT(e.what(), HasSubstr("bad.xlsx")) << c.name;
        }
      }
    }
  }
}

// Small files that would cost far more than they hold. Each is refused before its cost
// grows, with the bound it passed named in the error.
TEST(XlsxReader, HostileWorkbooksAreRefusedNamingTheBoundTheyPass) {
  struct Case {
    const char* name;
    std::function<Parts()> make;
    // Lowers a bound in the read options before reading; none leaves the defaults.
    std::function<void(XlsxReadOptions&)> options;
    const char* message_part;
  };
  // Nests depth elements of one name, each inside the last: nested(2, "r") gives "<r><r></r></r>".
  auto nested = [](int depth, const std::string& name) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) open += "<" + name + ">", close += "</" + name + ">";
    return open + close;
  };
  // Repeats item count times, reserving the final length first.
  auto same = [](std::size_t count, const std::string& item) {
    std::string s;
    s.reserve(count * item.size());
    for (std::size_t i = 0; i < count; ++i) s += item;
    return s;
  };
  auto none = [](XlsxReadOptions&) {};
  // 1001 items pass the lowered bound of 1000. (9<<19)/5 is 943718 items of 5 bytes, about 4.5
  // MiB, which deflates past the 100-fold limit. 200 nested rows, or 65 nested runs inside sst and
  // si, pass the 64 levels. BZT is column 2048, so 16384 rows by 2048 columns give 33554432 cells
  // for 3 values. XFD1 widens 300 rows to 16384 columns. 100 cells of one 64 KiB shared string
  // make 6553600 bytes of text, over the lowered 1048576.
  const std::vector<Case> cases = {
      {"shared strings beyond the count",
       [&] {
         Parts p = workbook_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", {"<t>a</t>"});
         test::replace_part(p, "xl/sharedStrings.xml", "<sst>" + same(1001, "<si/>") + "</sst>");
         return p;
       },
       [](XlsxReadOptions& o) { o.max_shared_strings = 1000; }, "holds more than the 1000 strings"},
      {"shared strings that inflate a thousandfold",
       [&] {
         Parts p = workbook_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", {"<t>a</t>"});
         test::replace_part(p, "xl/sharedStrings.xml", "<sst>" + same((std::size_t{9} << 19) / 5, "<si/>") + "</sst>");
         return p;
       },
       none, "xl/sharedStrings.xml inflates to more than 100 times its compressed size"},
      {"more shared strings than compressed bytes",
       [&] {
         // Eight empty strings between comments of two varying letters: the part deflates only
         // about elevenfold, within the inflation ratio, yet holds two strings a compressed byte.
         std::string sst = "<sst>";
         std::uint32_t noise = 1;
         for (int i = 0; i < (1 << 20) / 8 + 1000; ++i) {
           // A linear congruential step. Its high bits pick the two comment letters, so the part
           // varies enough not to deflate past the inflation ratio.
           noise = noise * 1103515245u + 12345u;
           sst += same(8, "<si/>") + "<!--" + static_cast<char>('a' + (noise >> 16) % 26) +
                  static_cast<char>('a' + (noise >> 24) % 26) + "-->";
         }
         Parts p = workbook_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", {"<t>a</t>"});
         test::replace_part(p, "xl/sharedStrings.xml", sst + "</sst>");
         return p;
       },
       none, "more than one for each of its"},
      {"elements nested deeply in the sheet", [&] { return workbook_parts(nested(200, "row")); }, none,
       "xl/worksheets/sheet1.xml: elements nest more than 64 levels deep"},
      {"elements nested deeply in the shared strings",
       [&] {
         Parts p = workbook_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", {"<t>a</t>"});
         test::replace_part(p, "xl/sharedStrings.xml", "<sst><si>" + nested(65, "r") + "</si></sst>");
         return p;
       },
       none, "xl/sharedStrings.xml: elements nest more than 64 levels deep"},
      {"three cells spanning a rectangle of 33 million",
       [] {
         return workbook_parts("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"BZT1\"><v>1</v></c></row>"
                               "<row r=\"16384\"><c r=\"A16384\"><v>1</v></c></row>");
       },
       none, "cell A16384: the sheet spans 16384 rows by 2048 columns but holds only 3 cells"},
      {"a header cell in the last column over a far row",
       [] {
         return workbook_parts("<row r=\"1\"><c r=\"XFD1\"><v>1</v></c></row>"
                               "<row r=\"300\"><c r=\"A300\"><v>1</v></c></row>");
       },
       none, "cell A300: the sheet spans 300 rows by 16384 columns but holds only 2 cells"},
      {"a long shared string in many cells",
       [&] {
         const std::string cells = same(100, "<c t=\"s\"><v>0</v></c>");
         return workbook_parts("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\">" + cells + "</row>",
                               {"<t>" + std::string(64 << 10, 'x') + "</t>"});
       },
       [](XlsxReadOptions& o) { o.max_text_bytes = 1 << 20; }, "the sheet's texts take more than the 1048576 bytes"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto path = dir / "hostile.xlsx";
    test::write_zip(path, c.make());
    XlsxReadOptions o;
    c.options(o);
    // Each bound must hold in both modes, so TEXT reading cannot get around a limit that TYPED
    // enforces.
    for (auto mode : {XlsxReadMode::TYPED, XlsxReadMode::TEXT}) {
      o.mode = mode;
      try {
        read_xlsx(path, o);
        ADD_FAILURE() << c.name << ": no error";
      } catch (const XlsxReadError& e) {
        EXPECT_EQ(e.kind(), XlsxReadError::Kind::TOO_LARGE) << c.name << ": " << e.what();
        EXPECT_THAT(e.what(), HasSubstr(c.message_part)) << c.name;
      }
    }
  }
}

// The bounds leave ordinary sparseness alone: a stray value far below a small table still
// makes rows of missing cells down to it.
TEST(XlsxReader, AStrayFarCellStillReadsWithinTheSparseBound) {
  // A1 and T1 make 20 columns. The value in row 50000 makes 49999 data rows, nearly all missing,
  // which must stay within the sparse bound.
  Table t = read_sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"T1\" t=\"inlineStr\">"
                       "<is><t>t</t></is></c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c></row>"
                       "<row r=\"50000\"><c r=\"T50000\"><v>2</v></c></row>");
  ASSERT_EQ(t.row_count(), 49999u);
  ASSERT_EQ(t.column_count(), 20u);
  EXPECT_EQ(t.at(0, 0), R(1));
  EXPECT_EQ(t.at(49998, 19), R(2));
}

// A note far below the table (Z200000) makes rows of missing cells down to it, as every
// spreadsheet program shows it; the same note beyond what any file may cost in missing
// cells, or a far cell that widens every row, is still refused before the table is built.
TEST(XlsxReader, AFarNoteBelowTheTableReadsWhileSparseSpansBeyondTheBudgetAreRefused) {
  // A 50-row table in columns A and B. note places the text "note" at ref on its own row, taking
  // the row number from the digits of ref.
  std::string table = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c>"
                      "<c r=\"B1\" t=\"inlineStr\"><is><t>b</t></is></c></row>";
  for (int r = 2; r <= 50; ++r)
    table += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
             "</v></c><c r=\"B" + std::to_string(r) + "\"><v>1</v></c></row>";
  const auto note = [](const std::string& ref) {
    const std::string row = ref.substr(ref.find_first_of("0123456789"));
    return "<row r=\"" + row + "\"><c r=\"" + ref + "\" t=\"inlineStr\"><is><t>note</t></is></c></row>";
  };
  TempDir dir;
  // Z200000 gives data rows 2 to 200000, which is 199999 rows, and widens every row to 26 columns.
  test::write_zip(dir / "note.xlsx", workbook_parts(table + note("Z200000")));
  const Table t = read_xlsx(dir / "note.xlsx", XlsxReadOptions{XlsxReadMode::TEXT});
  ASSERT_EQ(t.row_count(), 199999u);
  ASSERT_EQ(t.column_count(), 26u);
  // Index 48 is row 50, the table's last row. Index 49 is row 51, the first of the empty rows down
  // to the note.
  EXPECT_EQ(t.at(48, 0), T("50"));
  EXPECT_EQ(t.at(49, 25), M);
  EXPECT_EQ(t.at(199998, 25), T("note"));

  // Z1048576 reaches the sheet's last row, and XFD100 widens every row to 16384 columns. Each is
  // refused, with the far cell named in the message.
  for (const std::string& far : {std::string("Z1048576"), std::string("XFD100")}) {
    test::write_zip(dir / "far.xlsx", workbook_parts(table + note(far)));
    try {
      read_xlsx(dir / "far.xlsx");
      ADD_FAILURE() << far;
    } catch (const XlsxReadError& e) {
      EXPECT_EQ(e.kind(), XlsxReadError::Kind::TOO_LARGE) << far;
      EXPECT_THAT(e.what(), HasSubstr("cell " + far + ": the sheet spans")) << far;
    }
  }
}

// Parts are found by name without regard to case: an archive with two entries of one name
// would be read from whichever comes first, so it is refused.
TEST(XlsxReader, AnArchiveWithTwoEntriesOfOneNameIsRefused) {
  // sheetX.xml is listed in no relationship. It only supplies bytes whose name is rewritten below
  // into a twin of the real sheet part.
  Parts parts = workbook_parts("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  parts.emplace_back("xl/worksheets/sheetX.xml", test::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"));
  // Both twins have the same 24 characters as "xl/worksheets/sheetX.xml", so the in-place replace
  // keeps every header length and offset valid; the second twin differs only in case.
  for (const std::string& twin : {std::string("xl/worksheets/sheet1.xml"), std::string("XL/Worksheets/Sheet1.xml")}) {
    TempDir dir;
    const auto path = dir / "twins.xlsx";
    test::write_zip(path, parts);
    // The second part's name is rewritten in the archive's bytes (names are not checksummed).
    std::string bytes = test::read_bytes(path);
    // After a replace the bytes at at hold the twin, so searching again from at moves on to the
    // next occurrence, in the local header or the central directory.
    for (std::size_t at = bytes.find("xl/worksheets/sheetX.xml"); at != std::string::npos;
         at = bytes.find("xl/worksheets/sheetX.xml", at))
      bytes.replace(at, twin.size(), twin);
    test::write_bytes(path, bytes);
    for (bool from_memory : {false, true}) {
      try {
        if (from_memory) read_xlsx_memory(bytes.data(), bytes.size());
        else read_xlsx(path);
        ADD_FAILURE() << twin;
      } catch (const XlsxReadError& e) {
        EXPECT_EQ(e.kind(), XlsxReadError::Kind::DAMAGED) << twin;
        EXPECT_THAT(e.what(), HasSubstr("damaged zip archive: two entries are named ")) << twin;
      }
    }
  }
}

// An absent path must give FILE_NOT_FOUND. A folder passed as the path must throw XlsxReadError,
// of any kind.
TEST(XlsxReader, MissingFileAndFolderAreToldApart) {
  TempDir dir;
  try {
    read_xlsx(dir / "nothing.xlsx");
    ADD_FAILURE();
  } catch (const XlsxReadError& e) {
    EXPECT_EQ(e.kind(), XlsxReadError::Kind::FILE_NOT_FOUND);
  }
  EXPECT_THROW(read_xlsx(dir.path()), XlsxReadError);
}

// A part whose header understates its size: the reader stops at the declared size instead
// of inflating whatever the stream holds.
TEST(XlsxReader, PartsAreBoundedByTheirDeclaredAndTheConfiguredSize) {
  TempDir dir;
  auto path = dir / "bomb.xlsx";
  std::string rows;
  // 2000 rows make the sheet part far larger than 4096 bytes uncompressed, so the lowered
  // max_part_size refuses it as TOO_LARGE, naming the part.
  for (int r = 1; r <= 2000; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c></row>";
  test::write_zip(path, workbook_parts(rows));

  XlsxReadOptions small;
  small.max_part_size = 4096;
  try {
    read_xlsx(path, small);
    ADD_FAILURE();
  } catch (const XlsxReadError& e) {
    EXPECT_EQ(e.kind(), XlsxReadError::Kind::TOO_LARGE);
    EXPECT_THAT(e.what(), HasSubstr("xl/worksheets/sheet1.xml"));
  }

  // Shrink the sheet's declared uncompressed size in the central directory and the local
  // header (both hold it) so that the deflated stream inflates far beyond it.
  std::string bytes = test::read_bytes(path);
  const std::string name = "xl/worksheets/sheet1.xml";
  int patched = 0;
  // Each search starts one byte past the last match. The bytes before a match tell whether it is a
  // name in a local header or in the central directory; any other occurrence is skipped.
  for (std::size_t pos = bytes.find(name); pos != std::string::npos; pos = bytes.find(name, pos + 1)) {
    // Local header: name at offset 30, size at 22. Central directory: name at 46, size at 24.
    std::size_t size_at;
    if (pos >= 30 && bytes.compare(pos - 30, 4, "PK\x03\x04", 4) == 0) size_at = pos - 30 + 22;
    else if (pos >= 46 && bytes.compare(pos - 46, 4, "PK\x01\x02", 4) == 0) size_at = pos - 46 + 24;
    else continue;
    bytes.replace(size_at, 4, std::string("\x64\x00\x00\x00", 4));  // 100 bytes
    ++patched;
  }
  // The name appears once in its local header and once in its central-directory entry, so both
  // sizes must have been patched.
  ASSERT_EQ(patched, 2);
  test::write_bytes(path, bytes);
  // With the declared size now far below what the stream inflates to, the read must fail as
  // DAMAGED, naming the part, rather than inflate past the declared size.
  try {
    read_xlsx(path);
    ADD_FAILURE();
  } catch (const XlsxReadError& e) {
    EXPECT_EQ(e.kind(), XlsxReadError::Kind::DAMAGED) << e.what();
    EXPECT_THAT(e.what(), HasSubstr("xl/worksheets/sheet1.xml"));
  }
}

}  // namespace
}  // namespace zn
