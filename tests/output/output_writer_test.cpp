/*
 * Tests save_file, which writes a run's outputs into one output folder. It writes a CRLF log
 * first, then the workbook and the estimation XML when they are given, and prints one console line
 * per file in that order. Outputs are compared byte for byte with golden files or read back
 * through the xlsx reader, and failures are checked for what they leave behind. BackgroundWorkbook
 * is handed shared tables one at a time and places its file only once it has every sheet it was
 * sized for and has been committed. The last group checks that names and cell texts are reduced to
 * what UTF-8 and XML 1.0 allow.
 */
#include "output/output_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "fixtures/temp_dir.hpp"
#include "ifc/quantity_totals.hpp"
#include "ifc/fixtures/qto_fixture.hpp"
#include "shared/enum.hpp"
#include "shared/error_code.hpp"
#include "shared/error_register.hpp"
#include "xlsx/sheet_reader.hpp"
#include "xlsx/workbook_parts.hpp"
#include "xlsx/zip_archive.hpp"

namespace zn {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A missing file reads as an empty string, so a comparison with it
// fails instead of throwing.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string golden(std::string_view name) {
  // Reference outputs are kept in the source tree under tests/output/golden.
  return read_bytes(fs::path(ZN_SOURCE_DIR) / "tests/output/golden" / name);
}

std::tm local_time(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  // Month is 1-based in the arguments and 0-based in tm; tm_gmtoff stays 0.
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

std::set<std::string> folder_names(const fs::path& folder) {
  std::set<std::string> names;
  // Only names are collected, so a leftover temporary file or a stray directory shows up as an
  // extra entry.
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Each test in a folder of its own, new for the test: two runs of the suite at once (or a
// folder left by an earlier run) never meet.
class SaveFile : public ::testing::Test {
 protected:
  // The stamped folder is not created here: save_file must make it, and tests that need it
  // beforehand create it themselves.
  void SetUp() override { folder_ = root_ / "output" / "20250611_090503"; }

  test::TempDir dir_;
  // dir_ is declared before root_, so the temporary directory already exists when root_ takes its
  // path.
  const fs::path root_ = dir_.path();
  fs::path folder_;
  std::ostringstream console_;
};

TEST_F(SaveFile, LogListsFilesAndFaultBlocksWithCrLf) {
  DICT_ERROR faults;
  add_to_error_dict(faults, "ED1000-1", "");
  add_to_error_dict(faults, "ED3101-1", "a.ifc", 6, "IfcWall: 0abc");
  add_to_error_dict(faults, "ED3101-1", "a.ifc", 6, "IfcSlab: 1def");
  add_to_error_dict(faults, "ED3001-1", "a.ifc");
  add_to_error_dict(faults, "ED3001-1", "m.XLSX");
  add_to_error_dict(faults, "EF3100-1", "m.XLSX", 2);
  // With no sheets and no document, only log.txt is written. The model list is one ';'-separated
  // string that mixes Windows and POSIX paths and upper-case extensions.
  save_file(std::nullopt, nullptr, folder_, "202501_01", local_time(2025, 6, 11, 9, 5, 3),
            "C:\\models\\a.ifc;/data/b.IFC;m.XLSX", faults, console_);
  EXPECT_EQ(read_bytes(folder_ / "log.txt"), golden("log_faults.txt"));
  EXPECT_EQ(folder_names(folder_), (std::set<std::string>{"log.txt"}));
  // Each saved file prints its label, the path, a space and a blank line.
  EXPECT_EQ(console_.str(), "ログファイル(.txt)を保存しました: " + folder_.string() + "/log.txt \n\n");
}

TEST_F(SaveFile, CleanLogHasTheHeaderAndOneModelLineForAnEmptyInput) {
  // Even an empty model list yields the header and one model line, as the golden file holds.
  save_file(std::nullopt, nullptr, folder_, "202312_02", local_time(2026, 12, 31, 23, 59, 59), "", DICT_ERROR{},
            console_);
  EXPECT_EQ(read_bytes(folder_ / "log.txt"), golden("log_clean.txt"));
}

TEST_F(SaveFile, WritesTheEstimationXmlByteForByteAndEveryConsoleLineInOrder) {
  // Aggregates the fixture's quantity records into the tables for the XML and the workbook, using
  // the estimation unit column.
  const auto data = ifc::create_aggregate_data(ifc::fixture::road_and_river(), ifc::fixture::road_and_river_records(),
                                               PreprocessedCodedataColumn::UNIT_FOR_ESTIMATION.value);
  const xml::Element document =
      ifc::create_xml_from_dict(ifc::create_dict_from_dataframe(data.df_qto_to_xml), "橋&<工事>", "202501_01");
  // An empty object table still becomes the first sheet, and the quantity table becomes the
  // second.
  const Table objects;
  save_file(Sheets{&objects, &data.df_qto_to_xlsx}, &document, folder_, "202501_01",
            local_time(2025, 6, 11, 9, 5, 3), "a.ifc", DICT_ERROR{}, console_);
  EXPECT_EQ(read_bytes(folder_ / "result.xml"), golden("result.xml"));
  const std::string f = folder_.string();
  EXPECT_EQ(console_.str(), "ログファイル(.txt)を保存しました: " + f + "/log.txt \n\n" +
                                "データ確認用ファイル(.xlsx)を保存しました: " + f + "/result.xlsx \n\n" +
                                "設計数量管理機能用ファイル(.xml)を保存しました: " + f + "/result.xml \n\n");
  EXPECT_EQ(folder_names(folder_), (std::set<std::string>{"log.txt", "result.xlsx", "result.xml"}));
}

TEST_F(SaveFile, NoQuantityRecordsGiveEmptyBlocksAndAHeadedQuantitySheet) {
  // No quantity records: the aggregation runs on an empty record table.
  const auto data = ifc::create_aggregate_data(ifc::fixture::road_and_river(), ifc::RecordTable{},
                                               PreprocessedCodedataColumn::UNIT_FOR_ESTIMATION.value);
  const xml::Element document =
      ifc::create_xml_from_dict(ifc::create_dict_from_dataframe(data.df_qto_to_xml), std::nullopt, std::nullopt);
  const Table objects;
  save_file(Sheets{&objects, &data.df_qto_to_xlsx}, &document, folder_, "202501_01",
            local_time(2025, 6, 11, 9, 5, 3), "a.ifc", DICT_ERROR{}, console_);
  EXPECT_EQ(read_bytes(folder_ / "result.xml"), golden("result_empty.xml"));
  const auto archive = xlsx_detail::ZipArchive::open_file(folder_ / "result.xlsx", 1 << 24);
  const std::string sheet2 = archive.read_all("xl/worksheets/sheet2.xml");
  // The quantity sheet still carries its column headers.
  for (const char* head : {"構造物名", "連続体系名称", "規格", "数量", "積算用単位"})
    EXPECT_NE(sheet2.find(head), std::string::npos) << head;
  // No cell A2 means the quantity sheet holds only its header row.
  EXPECT_EQ(sheet2.find("r=\"A2\""), std::string::npos);
}

// ---- the workbook ----

xlsx_detail::RawSheet read_back(const xlsx_detail::ZipArchive& archive, int sheet) {
  const std::string part = "xl/worksheets/sheet" + std::to_string(sheet) + ".xml";
  std::vector<std::string> shared;
  // Shared strings are read only when the archive has that part; string cells are resolved through
  // ctx.
  if (archive.has("xl/sharedStrings.xml")) shared = xlsx_detail::read_shared_strings(archive, "xl/sharedStrings.xml");
  xlsx_detail::SheetContext ctx;
  ctx.shared_strings = &shared;
  ctx.max_cells = 1 << 20;
  ctx.part_size = archive.declared_size(part);
  return xlsx_detail::read_sheet(archive, part, ctx);
}

TEST_F(SaveFile, WorkbookHasOneNamedSheetPerTableWithTypedCells) {
  Table objects;
  objects.add_column("名前", {Cell{std::string("0123")}, Cell{std::string("壁")}, Cell{}});
  objects.add_column("数", {Cell{std::int64_t{42}}, Cell{2.5}, Cell{std::nan("")}});
  // A record-like text and a boolean in the same column must each keep their kind.
  objects.add_column("単位", {Cell{std::string("#12=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.)")}, Cell{true}, Cell{}});
  Table headed_only;
  headed_only.add_column("エラーコード", {});
  const Table no_columns;
  save_file(Sheets{&objects, &headed_only, &no_columns}, nullptr, folder_, "202501_01",
            local_time(2025, 6, 11, 9, 5, 3), "a.ifc", DICT_ERROR{}, console_);

  const auto archive = xlsx_detail::ZipArchive::open_file(folder_ / "result.xlsx", 1 << 24);
  const std::string workbook = archive.read_all("xl/workbook.xml");
  const auto s1 = workbook.find("name=\"Sheet1\""), s2 = workbook.find("name=\"Sheet2\""),
             s3 = workbook.find("name=\"Sheet3\"");
  // Sheets are named Sheet1 to Sheet3 in the order the tables were given.
  ASSERT_NE(s3, std::string::npos);
  EXPECT_LT(s1, s2);
  EXPECT_LT(s2, s3);

  const auto sheet = read_back(archive, 1);
  // data is indexed by column first, then row: data[1][0] is the first row of the number column.
  EXPECT_EQ(sheet.header, (std::vector<Cell>{Cell{std::string("名前")}, Cell{std::string("数")}, Cell{std::string("単位")}}));
  ASSERT_EQ(sheet.rows, 2u);  // the third row holds nothing
  EXPECT_EQ(sheet.data[0][0], Cell{std::string("0123")});  // text stays text
  EXPECT_EQ(sheet.data[1][0], Cell{std::int64_t{42}});
  EXPECT_EQ(sheet.data[1][1], Cell{2.5});
  EXPECT_EQ(sheet.data[2][0], Cell{std::string("#12=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.)")});
  EXPECT_EQ(sheet.data[2][1], Cell{true});

  const auto headed = read_back(archive, 2);
  EXPECT_EQ(headed.header, (std::vector<Cell>{Cell{std::string("エラーコード")}}));
  EXPECT_EQ(headed.rows, 0u);
  // A table with no columns still gets a sheet of its own, with no header.
  EXPECT_TRUE(read_back(archive, 3).header.empty());
}

TEST_F(SaveFile, WorkbookHeaderIsStyledFrozenAndFilteredWithFittedColumns) {
  Table objects;
  // A 200-character value asks for a wider column than the cap checked below.
  objects.add_column("GUID", {Cell{std::string(200, 'x')}, Cell{std::string("y")}});
  objects.add_column("名称", {Cell{std::string("短")}, Cell{}});
  save_file(Sheets{&objects}, nullptr, folder_, "202501_01", local_time(2025, 6, 11, 9, 5, 3), "a.ifc", DICT_ERROR{},
            console_);
  const auto archive = xlsx_detail::ZipArchive::open_file(folder_ / "result.xlsx", 1 << 24);
  const std::string styles = archive.read_all("xl/styles.xml");
  EXPECT_NE(styles.find("<b/>"), std::string::npos);
  for (const char* side : {"<left style=\"thin\">", "<right style=\"thin\">", "<top style=\"thin\">", "<bottom style=\"thin\">"})
    EXPECT_NE(styles.find(side), std::string::npos) << side;
  EXPECT_NE(styles.find("<alignment horizontal=\"center\" vertical=\"top\"/>"), std::string::npos);
  const std::string sheet = archive.read_all("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("ySplit=\"1\""), std::string::npos);
  EXPECT_NE(sheet.find("state=\"frozen\""), std::string::npos);
  // The filter spans the header plus two data rows over two columns: A1:B3.
  EXPECT_NE(sheet.find("<autoFilter ref=\"A1:B3\"/>"), std::string::npos);
  EXPECT_NE(sheet.find("<col min=\"1\" max=\"1\" width=\"60"), std::string::npos);  // capped
  EXPECT_NE(sheet.find("<c r=\"A1\" s=\"1\""), std::string::npos);                  // header style
  EXPECT_EQ(sheet.find("<c r=\"A2\" s="), std::string::npos);                       // data unstyled
}

// ---- failures ----

TEST_F(SaveFile, AnUncataloguedCodeLeavesThePartialLogAndNothingElse) {
  DICT_ERROR faults;
  add_to_error_dict(faults, "ED3001-1", "a.ifc");
  // ED3001-1 is catalogued and ED9999-9 is not; the log is written block by block until the
  // unknown code.
  add_to_error_dict(faults, "ED9999-9", "a.ifc");
  const Table objects;
  const xml::Element document("ROOT");
  EXPECT_THROW(save_file(Sheets{&objects}, &document, folder_, "202501_01", local_time(2025, 6, 11, 9, 5, 3), "a.ifc",
                         faults, console_),
               UnknownErrorCode);
  const std::string log = read_bytes(folder_ / "log.txt");
  // The log ends with the last catalogued block, so that block was written and nothing of the
  // unknown code was.
  EXPECT_TRUE(log.ends_with("発生箇所：DATA\r\n\r\n")) << log;
  EXPECT_EQ(log.find("ED9999-9"), std::string::npos);
  EXPECT_EQ(folder_names(folder_), (std::set<std::string>{"log.txt"}));
  // No console line at all, not even the log's, when writing ends in an error.
  EXPECT_EQ(console_.str(), "");
}

TEST_F(SaveFile, AFailedFileLeavesTheEarlierFilesAndNoTemporaryFile) {
  // A non-empty directory under the workbook's name cannot be replaced by a rename, so placing the
  // workbook fails.
  fs::create_directories(folder_ / "result.xlsx" / "blocked");  // a folder where the workbook goes
  const Table objects;
  const xml::Element document("ROOT");
  try {
    save_file(Sheets{&objects}, &document, folder_, "202501_01", local_time(2025, 6, 11, 9, 5, 3), "a.ifc",
              DICT_ERROR{}, console_);
    ADD_FAILURE() << "the workbook could not be renamed into place, yet nothing failed";
  } catch (const std::system_error& e) {
    EXPECT_NE(e.code().value(), 0) << e.what();  // the reason the file could not be placed, not "Success"
    EXPECT_NE(std::string(e.what()).find("result.xlsx"), std::string::npos) << e.what();
  }
  // The log stays, the directory stays, no result.xml follows and no temporary file is left.
  EXPECT_EQ(folder_names(folder_), (std::set<std::string>{"log.txt", "result.xlsx"}));
  EXPECT_TRUE(fs::is_directory(folder_ / "result.xlsx"));
}

TEST_F(SaveFile, AnOutputFolderThatCannotBeMadeFailsBeforeWritingAnything) {
  // The parent exists and a plain file takes the folder's name, so the folder cannot be made.
  fs::create_directories(folder_.parent_path());
  std::ofstream(folder_) << "a plain file";
  EXPECT_ANY_THROW(save_file(std::nullopt, nullptr, folder_, "202501_01", local_time(2025, 6, 11, 9, 5, 3), "a.ifc",
                             DICT_ERROR{}, console_));
  // The plain file keeps its content: nothing was written before the failure.
  EXPECT_EQ(read_bytes(folder_), "a plain file");
}

// Two sheets with every kind of cell, as the IFC route hands them over.
std::pair<Table, Table> object_and_quantity_sheets() {
  Table objects;
  // Covers text that needs escaping, an empty cell and a NaN number.
  objects.add_column("名前", {Cell{std::string("壁")}, Cell{}, Cell{std::string("梁<&>")}});
  objects.add_column("数", {Cell{std::int64_t{42}}, Cell{2.5}, Cell{std::nan("")}});
  Table quantities;
  quantities.add_column("数量", {Cell{12.5}});
  return {std::move(objects), std::move(quantities)};
}

void expect_same_workbook(const fs::path& written, const fs::path& expected) {
  const auto a = xlsx_detail::ZipArchive::open_file(written, 1 << 24);
  const auto b = xlsx_detail::ZipArchive::open_file(expected, 1 << 24);
  // Only these four parts are compared, not the archives' bytes.
  for (const char* part : {"xl/workbook.xml", "xl/styles.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"})
    EXPECT_EQ(a.read_all(part), b.read_all(part)) << part;
}

TEST_F(SaveFile, AWorkbookWrittenAlongsideIsTheSameWorkbook) {
  const auto [objects, quantities] = object_and_quantity_sheets();
  // The same tables written directly give the reference workbook.
  write_workbook(root_ / "alone.xlsx", Sheets{&objects, &quantities});

  const xml::Element document = ifc::create_xml_from_dict(ifc::DictQto{}, "P", "202501_01");
  {
    // The inner scope ends the workbook before the folder is listed.
    BackgroundWorkbook workbook(folder_ / "result.xlsx", 2);
    workbook.add(std::make_shared<const Table>(objects));
    workbook.add(std::make_shared<const Table>(quantities));
    // This overload takes the workbook and the document by reference; the console check below
    // shows the log is still written first.
    save_file(workbook, document, folder_, "202501_01", local_time(2025, 6, 11, 9, 5, 3), "a.ifc", DICT_ERROR{},
              console_);
  }
  EXPECT_EQ(folder_names(folder_), (std::set<std::string>{"log.txt", "result.xlsx", "result.xml"}));
  expect_same_workbook(folder_ / "result.xlsx", root_ / "alone.xlsx");
  EXPECT_EQ(console_.str().find("ログファイル"), 0u);
}

TEST_F(SaveFile, AWorkbookKeepsWritingSheetsWhoseCallerHasLetThemGo) {
  auto [objects, quantities] = object_and_quantity_sheets();
  write_workbook(root_ / "alone.xlsx", Sheets{&objects, &quantities});

  std::optional<BackgroundWorkbook> workbook;
  {
    // The caller's frame ends while the thread may still be writing: the sheets go with the workbook.
    auto first = std::make_shared<const Table>(std::move(objects));
    auto second = std::make_shared<const Table>(std::move(quantities));
    // watch observes the table that is about to be moved into the workbook.
    const std::weak_ptr<const Table> watch = first;
    workbook.emplace(folder_ / "result.xlsx", 2);
    workbook->add(std::move(first));
    workbook->add(second);
    // The caller's last pointer to the second table goes here; the workbook's share must keep both
    // tables alive.
    second.reset();
    EXPECT_FALSE(watch.expired());
  }
  // commit places the workbook, and reset destroys it before the archive is compared.
  workbook->commit();
  workbook.reset();
  expect_same_workbook(folder_ / "result.xlsx", root_ / "alone.xlsx");
}

TEST_F(SaveFile, AWorkbookAbandonedBeforeSavingLeavesNothing) {
  Table objects;
  objects.add_column("名前", {Cell{std::string("壁")}});
  {
    BackgroundWorkbook workbook(folder_ / "result.xlsx", 2);
    workbook.add(std::make_shared<const Table>(std::move(objects)));
    // the second sheet never comes: the run failed before its totals
  }
  // The folder exists, or listing it would throw, yet it holds neither a workbook nor a temporary
  // file.
  EXPECT_TRUE(folder_names(folder_).empty());
}

TEST_F(SaveFile, AWorkbookRefusesMisuseWithALogicErrorAndLeavesNoTemporaryFile) {
  using Step = std::function<void(BackgroundWorkbook&, const std::shared_ptr<const Table>&)>;
  struct Case {
    const char* name;
    std::size_t sheets;
    bool folder_blocked;  // a plain file where the output folder goes: writing fails
    // before brings the workbook into the state under test; misuse must then throw a logic_error
    // that names the fault and the file.
    Step before;
    Step misuse;
    const char* why;
    bool placed;  // result.xlsx is in place at the end
  };
  // Steps shared by the cases: add one sheet, add it and commit, or commit alone.
  const auto add = [](BackgroundWorkbook& w, const std::shared_ptr<const Table>& t) { w.add(t); };
  const auto add_commit = [](BackgroundWorkbook& w, const std::shared_ptr<const Table>& t) {
    w.add(t);
    w.commit();
  };
  const auto commit = [](BackgroundWorkbook& w, const std::shared_ptr<const Table>&) { w.commit(); };
  const std::vector<Case> cases = {
      {"committed twice", 1, false, add_commit, commit, "committed a second time", true},
      {"committed again after writing failed", 1, true,
       [](BackgroundWorkbook& w, const std::shared_ptr<const Table>& t) {
         w.add(t);
         EXPECT_THROW(w.commit(), fs::filesystem_error);
       },
       commit, "committed again after its commit failed", false},
      {"committed before its last sheet", 2, false, add, commit, "committed with 1 of its 2 sheets", false},
      {"a sheet after the commit", 1, false, add_commit, add, "a sheet was handed over after the commit", true},
      {"one sheet too many", 1, false, add, add, "sheet 2 was handed over to a workbook of 1", false},
      {"a null sheet", 1, false, {},
       [](BackgroundWorkbook& w, const std::shared_ptr<const Table>&) { w.add(nullptr); },
       "a null sheet was handed over", false},
  };
  // One table is handed to every case; each case builds its own workbook in folder root_/i.
  const auto sheet = std::make_shared<const Table>(object_and_quantity_sheets().first);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const fs::path folder = root_ / std::to_string(i);
    // The blocked case's folder is a plain file, so its first commit fails with a filesystem error
    // before the misuse.
    if (c.folder_blocked) std::ofstream(folder) << "a plain file";
    {
      BackgroundWorkbook workbook(folder / "result.xlsx", c.sheets);
      if (c.before) c.before(workbook, sheet);
      try {
        c.misuse(workbook, sheet);
        ADD_FAILURE() << c.name << ": no error";
      } catch (const std::logic_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(c.why), std::string::npos) << c.name << ": " << what;
        EXPECT_NE(what.find("result.xlsx"), std::string::npos) << c.name << ": " << what;
      }
    }
    // The error_code forms keep these checks from throwing when the folder is a plain file.
    std::error_code ec;
    EXPECT_EQ(fs::is_regular_file(folder / "result.xlsx", ec), c.placed) << c.name;
    // Listed only when the folder is a directory; a placed workbook must be its only entry.
    if (fs::is_directory(folder, ec)) {
      EXPECT_EQ(folder_names(folder), c.placed ? std::set<std::string>{"result.xlsx"} : std::set<std::string>{})
          << c.name;  // no temporary left
    }
  }
}

TEST_F(SaveFile, ReplacesAnEarlierFileWhole) {
  fs::create_directories(folder_);
  // A long earlier log must be replaced in full, not overwritten in place with its tail left
  // behind.
  std::ofstream(folder_ / "log.txt") << std::string(100000, 'z');
  save_file(std::nullopt, nullptr, folder_, "202312_02", local_time(2026, 12, 31, 23, 59, 59), "", DICT_ERROR{},
            console_);
  EXPECT_EQ(read_bytes(folder_ / "log.txt"), golden("log_clean.txt"));
  EXPECT_EQ(folder_names(folder_), (std::set<std::string>{"log.txt"}));
}

}  // namespace
}  // namespace zn

namespace zn {
namespace {

// ---- what the files may hold ----

// Whether `text` is UTF-8 of characters XML 1.0 allows (tab, LF and CR the only controls).
bool valid_xml_text(std::string_view text) {
  // decode_utf8 advances i past each character.
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Only lead bytes are checked against the control range; tab, LF and CR pass.
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
    const std::size_t at = i;
    const char32_t c = decode_utf8(text, i);
    // A U+FFFD taking three bytes is a real character of the text, while any other length marks
    // bytes that did not decode. U+FFFE and U+FFFF are refused outright.
    if ((c == 0xFFFD && i - at != 3) || c == 0xFFFE || c == 0xFFFF) return false;
  }
  return true;
}

// Names as they come from the file system and the model: Shift_JIS bytes of a file unzipped on
// Linux ("モデル"), a CR, the two characters XML 1.0 refuses, a control character.
const std::string SJIS_NAME = "\x83\x82\x83\x66\x83\x8B.ifc";
const std::string CR_NAME = "cr\rname.ifc";
const std::string FFFE_NAME = "fe\xEF\xBF\xBE\xEF\xBF\xBF" "ff.ifc";
// R is the replacement character the tests expect in place of each refused byte or character.
const std::string R = "\uFFFD";

// Links planted in the output folder under the names the temporaries once had are never
// written through, for any of the run's files.
TEST_F(SaveFile, LinksPlantedInTheOutputFolderAreNeverWrittenThrough) {
  test::TempDir elsewhere;
  const std::string outside = elsewhere.write("precious", "keep me");
  fs::create_directories(folder_);
  // Symbolic links named like the outputs' temporaries point at a file outside the folder.
  for (const char* name : {"log.txt.tmp", "result.xlsx.tmp", "result.xml.tmp", "faults.bcfzip.tmp"})
    fs::create_symlink(outside, folder_ / name);
  const auto [objects, quantities] = object_and_quantity_sheets();
  const xml::Element document = ifc::create_xml_from_dict(ifc::DictQto{}, "P", "202501_01");
  save_file(Sheets{&objects, &quantities}, &document, folder_, "202501_01", local_time(2025, 6, 11, 9, 5, 3),
            "a.ifc", DICT_ERROR{}, console_);
  EXPECT_EQ(read_bytes(outside), "keep me");
  // Every planted link is still there next to the three outputs, and no faults.bcfzip appears.
  EXPECT_EQ(folder_names(folder_), (std::set<std::string>{"faults.bcfzip.tmp", "log.txt", "log.txt.tmp", "result.xlsx",
                                                          "result.xlsx.tmp", "result.xml", "result.xml.tmp"}));
}

TEST_F(SaveFile, TheLogIsValidUtf8WithCrLfLineBreaksOnlyWhateverTheNames) {
  DICT_ERROR faults;
  // Three names: one that is not UTF-8, one with a lone CR and one with the two refused
  // characters. The object texts add a control byte, a CRLF pair and a tab.
  add_to_error_dict(faults, "ED3101-1", SJIS_NAME, 1, "IfcWall: \x01x");
  add_to_error_dict(faults, "ED3101-1", CR_NAME, 1, "two\r\nlines");
  add_to_error_dict(faults, "ED3101-1", FFFE_NAME, 1, "tab\tkept");
  save_file(std::nullopt, nullptr, folder_, "202501_01", local_time(2025, 6, 11, 9, 5, 3),
            SJIS_NAME + ";" + CR_NAME + ";" + FFFE_NAME, faults, console_);
  const std::string log = read_bytes(folder_ / "log.txt");
  EXPECT_TRUE(valid_xml_text(log));
  // Every CR must be followed by an LF and every LF preceded by a CR, so the only line breaks are
  // CRLF.
  for (std::size_t at = log.find('\r'); at != std::string::npos; at = log.find('\r', at + 1))
    ASSERT_EQ(log[at + 1], '\n') << "a CR that is no line break at " << at;
  for (std::size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1))
    ASSERT_EQ(log[at - 1], '\r') << "an LF that is no line break at " << at;
  // One U+FFFD per byte that is no UTF-8 (the second byte of "デ", 0x66, is an ASCII "f"), per
  // control character and per refused character.
  for (const std::string& line : {"- " + R + R + R + "f" + R + R + ".ifc\r\n", "- cr" + R + "name.ifc\r\n",
                                  "- fe" + R + R + "ff.ifc\r\n", "モデルファイル: " + R + R + R + "f" + R + R + ".ifc\r\n",
                                  "モデルファイル: cr" + R + "name.ifc\r\n", "IfcWall: " + R + "x\r\n",
                                  std::string("two\r\nlines\r\n"), std::string("tab\tkept\r\n")})
    EXPECT_NE(log.find(line), std::string::npos) << line << " not in\n" << log;
}

TEST_F(SaveFile, TheWorkbookHoldsOnlyWhatXmlAllowsAndReadsBack) {
  Table objects;
  // The header name ends in a character XML refuses, so it must read back ending in R.
  objects.add_column("名前" + std::string("\xEF\xBF\xBF"), {Cell{SJIS_NAME}, Cell{CR_NAME}, Cell{FFFE_NAME}});
  // Texts shaped like the workbook's _xHHHH_ escapes: a valid one, two near misses and a control
  // byte.
  objects.add_column("コード", {Cell{std::string("_x0041_")}, Cell{std::string("a_x00_b_x004G_")}, Cell{std::string("\x01")}});
  save_file(Sheets{&objects}, nullptr, folder_, "202501_01", local_time(2025, 6, 11, 9, 5, 3), SJIS_NAME,
            DICT_ERROR{}, console_);
  const auto archive = xlsx_detail::ZipArchive::open_file(folder_ / "result.xlsx", 1 << 24);
  const std::string xml = archive.read_all("xl/worksheets/sheet1.xml");
  EXPECT_TRUE(valid_xml_text(xml));
  // A text that reads as an escape keeps its "_" escaped; near misses are left alone.
  EXPECT_NE(xml.find("<t>_x005F_x0041_</t>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<t>a_x00_b_x004G_</t>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<t>_x0001_</t>"), std::string::npos) << xml;
  const auto sheet = read_back(archive, 1);  // a reader refuses the whole part for one U+FFFF
  EXPECT_EQ(sheet.header[0], Cell{"名前" + R});
  ASSERT_EQ(sheet.rows, 3u);
  EXPECT_EQ(sheet.data[0][0], Cell{R + R + R + "f" + R + R + ".ifc"});
  EXPECT_EQ(sheet.data[0][1], Cell{CR_NAME});  // written as _x000D_, read as CR
  EXPECT_EQ(sheet.data[0][2], Cell{"fe" + R + R + "ff.ifc"});
  // Escaped texts read back as written, not as the characters they spell.
  EXPECT_EQ(sheet.data[1][0], Cell{std::string("_x0041_")});
  EXPECT_EQ(sheet.data[1][1], Cell{std::string("a_x00_b_x004G_")});
  EXPECT_EQ(sheet.data[1][2], Cell{std::string("\x01")});
}

}  // namespace
}  // namespace zn
