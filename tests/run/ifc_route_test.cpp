/*
 * Exercises convert_ifc, which reads each listed model in turn, writes progress lines to a console
 * stream and gathers records, an error register, a data-check flag and the project header into one
 * IfcRunResult. The helper run wraps it with a fresh console. The tests read its result back
 * through make_object_table, make_quantity_table, ObjectSheet, write_ifc_check_json and the
 * totals-to-XML chain in estimation_xml. Models are built as text by ModelBuilder and written into
 * a TempDir. The real-model test reads the shared folder and skips when that folder is absent.
 */
#include "run/ifc_route.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "estimation_xml/xml_writer.hpp"
#include "ifc/quantity_totals.hpp"
#include "ifc/fixtures/ifc_fixture.hpp"
#include "output/output_writer.hpp"
#include "run/ifc_check_json.hpp"
#include "shared/enum.hpp"
#include "shared/error_register.hpp"

namespace zn {
namespace {

using ifc::test::label;
using ifc::test::ModelBuilder;
using ifc::test::clean_model;
using ifc::test::no_sets_model;
using ifc::test::TempDir;
using Texts = std::vector<std::string>;

// Pairs the result with everything written to the console, so a test checks both from one call.
struct LoopRun {
  IfcRunResult result;
  std::string console;
};
// The table defaults to the test tree code; a test that needs extra rows passes its own.
LoopRun run(const std::vector<std::string>& paths,
           std::shared_ptr<const CodedataTable> table = ifc::test::tree_code()) {
  std::ostringstream console;
  // The code version passed here is the one the tests find back as applicable_date.
  IfcRunResult r = convert_ifc(paths, std::move(table), "202501_01", console);
  return {std::move(r), console.str()};
}

// The estimation XML of a clean run, as the run writes it.
std::string estimation_xml(const IfcRunResult& r, const CodedataTable& table) {
  // Totals come from the quantity records grouped by the tree code, with the column named by
  // UNIT_FOR_ESTIMATION giving each unit.
  const ifc::AggregateData totals =
      ifc::create_aggregate_data(table, make_quantity_table(r), PreprocessedCodedataColumn::UNIT_FOR_ESTIMATION.value);
  // Totals become a dictionary, then a document headed by the run's project name and date; the
  // tests search its text for fixed fragments, so indentation counts.
  return xml::document_text(
      ifc::create_xml_from_dict(ifc::create_dict_from_dataframe(totals.df_qto_to_xml), r.project_name, r.applicable_date));
}

// One beam in storey "1F" carrying one set of these single values (name, description, value).
std::string one_beam_model(std::string_view project, std::string_view set_name,
                           const std::vector<std::array<std::string, 3>>& props) {
  // Each builder call adds instances and returns an id that later calls use to link them.
  ModelBuilder b;
  b.project(project);
  const int beam = b.element("梁");
  // Placing the beam in storey 1F makes the storey a record of the file as well.
  b.contain(b.storey("1F"), {beam});
  std::vector<int> ids;
  // Each triple becomes one single-value property, and the ids keep the triple order, which is the
  // order of the set.
  for (const auto& [name, description, value] : props) ids.push_back(b.single(name, description, value));
  b.define(b.pset(set_name, ids), {beam});
  return b.text();
}

TEST(ConvertIfc, ConsoleLinesOfEachOutcome) {
  TempDir dir;
  const std::string good = dir.write("good.ifc", clean_model());
  const std::string text = dir.write("text.ifc", "not a model");
  const std::string unsets = dir.write("nosets.ifc", no_sets_model());
  // The empty path and text.ifc print only their read lines. nosets.ifc prints two more lines but
  // not the closing one. Only good.ifc prints every step.
  const LoopRun r = run({"", text, unsets, good});
  EXPECT_EQ(r.console,
            "IFC処理開始 \n\n"
            "IFC読み込み中\nファイル名：  \n\n"
            "IFC読み込み中\nファイル名： text.ifc \n\n"
            "IFC読み込み中\nファイル名： nosets.ifc \n\nIFC読み込み完了 \n\nIFC変換中 \n\n"
            "IFC読み込み中\nファイル名： good.ifc \n\nIFC読み込み完了 \n\nIFC変換中 \n\nIFC変換完了 \n\n");
}

TEST(ConvertIfc, OnlyPathFaultsClearTheDataCheckFlag) {
  TempDir dir;
  const std::string good = dir.write("good.ifc", clean_model());
  const std::string text = dir.write("text.ifc", "not a model");
  struct Case { std::string name; std::vector<std::string> paths; bool data_check; Texts files; };
  // A model that cannot be read leaves data_check true and is registered under its file name. A
  // missing or empty path clears the flag and is registered under the empty name.
  const std::vector<Case> cases = {
      {"clean", {good}, true, {}},
      {"a model fault", {text, good}, true, {"text.ifc"}},
      {"a path fault", {good, dir.path().string() + "/missing.ifc"}, false, {""}},
      {"an empty path", {""}, false, {""}},
  };
  for (const Case& c : cases) {
    const LoopRun r = run(c.paths);
    EXPECT_EQ(r.result.data_check, c.data_check) << c.name;
    Texts files;
    // Every case registers at most one name, so the register's iteration order does not affect the
    // comparison.
    for (const auto& [f, codes] : r.result.error_dict) files.push_back(f);
    EXPECT_EQ(files, c.files) << c.name;
  }
}

TEST(ConvertIfc, RecordsAccumulateAndTheLastConvertedFileNamesTheProject) {
  TempDir dir;
  const std::string a = dir.write("a.ifc", clean_model("工事A"));
  const std::string b = dir.write("b.ifc", clean_model("工事B"));
  const std::string c = dir.write("c.ifc", no_sets_model());  // ED3100-1: its convert does not complete
  // c.ifc is registered but adds no records, so only a.ifc and b.ifc give one object and one
  // quantity record each.
  const LoopRun r = run({a, b, c});
  ASSERT_EQ(r.result.records.object_data.size(), 2u);
  EXPECT_EQ(r.result.records.qto_data.size(), 2u);
  // Field 1 of each record holds the file's base name, not the full path it was given.
  EXPECT_EQ(std::get<std::string>(r.result.records.object_data.record(0)[1].second), "a.ifc");
  EXPECT_EQ(std::get<std::string>(r.result.records.object_data.record(1)[1].second), "b.ifc");
  // The header follows the last file that converted, b.ifc, not the last one listed.
  EXPECT_EQ(r.result.project_name, "工事B");
  EXPECT_EQ(r.result.applicable_date, "202501_01");
  EXPECT_EQ(r.result.error_dict.at("c.ifc").at("ED3100-1").count, 1);
}

TEST(ConvertIfc, TheHeaderTakesTheLastFileThatReadAQuantitySet) {
  TempDir dir;
  const std::string good = dir.write("good.ifc", clean_model("工事A", false, "1F"));
  // A set that stands on no object: the file converts, but reads no set.
  const std::string unread = dir.write("unread.ifc", [] {
    ModelBuilder b;
    b.project("工事B");
    b.element("柱", "IFCCOLUMN");
    // The set is built, but no define links it to the column, so nothing reads it.
    b.pset("工事工種体系_202501_01", {});
    return b.text();
  }());
  const LoopRun r = run({good, unread});
  ASSERT_TRUE(r.result.error_dict.empty());
  EXPECT_EQ(r.result.records.object_data.size(), 3u);  // storey and beam, then the column
  // unread.ifc converts but reads no set, so the header keeps good.ifc's project.
  EXPECT_EQ(r.result.project_name, "工事A");
  EXPECT_EQ(r.result.applicable_date, "202501_01");
  const std::string xml = estimation_xml(r.result, *ifc::test::tree_code());
  // The header fragment shows an empty file name, good.ifc's project and the date written as
  // 20250101.
  EXPECT_NE(xml.find("  <鏡ブロック>\n"
                     "    <ファイル名></ファイル名>\n"
                     "    <工事名>工事A</工事名>\n"
                     "    <事業区分>土木</事業区分>\n"
                     "    <工事区分>道路</工事区分>\n"
                     "    <適用年月日>20250101</適用年月日>\n"
                     "  </鏡ブロック>\n"),
            std::string::npos)
      << xml;
}

TEST(ConvertIfc, QuestionAndAnswerNamesHoldingUnderscoresReachTheXmlWhole) {
  // The test tree code, with a question whose name holds "_" and an answer name holding "_".
  std::vector<ifc::test::TreeRow> rows = ifc::test::tree_rows();
  const std::string code = "10_20_30_40_50", name = "土木_道路_舗装_表層_材料";
  // Two extra rows under code 10_20_30_40_50 bring a question name and an answer name that each
  // hold an underscore.
  rows.push_back({code, name, "1", "2", "6", "施工_方法", "1", "R_6_1", "人力"});
  rows.push_back({code, name, "1", "2", "7", "工法", "1", "R_7_1", "A_B"});
  const auto table = ifc::test::tree_code(rows);
  TempDir dir;
  // v13.ifc names its properties with a number prefix and gives descriptions. v02.ifc uses plain
  // names with empty descriptions, and the code sits in the value.
  const std::string v13 = dir.write(
      "v13.ifc", one_beam_model("工事A", "工事工種体系_202501_01",
                                {{"体系コード", code, label(name)},
                                 {"数量", code, "IFCREAL(12.5)"},
                                 {"規格_4_厚さmm", "R_2_5", label("T_50")},  // no answer: the value is the answer name
                                 {"規格_7_工法", "R_7_1", label("1_A_B")}}));
  const std::string v02 = dir.write(
      "v02.ifc", one_beam_model("工事A", "数量情報_202501_01",
                                {{"体系コード", "$", label(code)},
                                 {"数量", "$", "IFCREAL(3.)"},
                                 {"施工_方法", "$", label("人力")},
                                 {"厚さmm", "$", label("B2_自由記述")}}));  // a free answer: taken whole
  const LoopRun r = run({v13, v02}, table);
  ASSERT_TRUE(r.result.error_dict.empty());
  // The quantity records keep the processing texts as they were joined (rows: beam and storey
  // of each file).
  const ifc::RecordTable quantities = make_quantity_table(r.result);
  // Column 4 is the processing column and row 0 is v13.ifc's beam. Each text joins, with
  // underscores, the two condition numbers, the question number and name, and the answer number
  // and name; the underscores inside names stay as they are.
  EXPECT_EQ(quantities.cells[4][0], ifc::FieldValue(Texts{"1_2_4_厚さmm_5_T_50", "1_2_7_工法_1_A_B"}));
  // Row 2 is v02.ifc's beam; its free answer "B2_自由記述" stays whole as the answer name, with answer
  // number 1.
  EXPECT_EQ(quantities.cells[4][2], ifc::FieldValue(Texts{"1_2_4_厚さmm_1_B2_自由記述", "1_2_6_施工_方法_1_人力"}));
  // The XML must split each joined text back into numbers and names although the names hold
  // underscores, which the two fragments check.
  const std::string xml = estimation_xml(r.result, *table);
  // The v0.2 total sorts first: its first processing text is the smaller.
  EXPECT_NE(xml.find("              <単位>x</単位>\n"
                     "              <数量>3.0</数量>\n"
                     "              <条件 属性=\"1\" 区分=\"2\">\n"
                     "                <設問 番号=\"4\" 名称=\"厚さmm\"></設問>\n"
                     "                <回答 番号=\"1\" 名称=\"B2_自由記述\"></回答>\n"
                     "              </条件>\n"
                     "              <条件 属性=\"1\" 区分=\"2\">\n"
                     "                <設問 番号=\"6\" 名称=\"施工_方法\"></設問>\n"
                     "                <回答 番号=\"1\" 名称=\"人力\"></回答>\n"
                     "              </条件>\n"
                     "            </体系>\n"
                     "            <体系>\n"),
            std::string::npos)
      << xml;
  // The v13.ifc total follows, and its answer "A_B" arrives whole from the value "1_A_B".
  EXPECT_NE(xml.find("              <単位>x</単位>\n"
                     "              <数量>12.5</数量>\n"
                     "              <条件 属性=\"1\" 区分=\"2\">\n"
                     "                <設問 番号=\"4\" 名称=\"厚さmm\"></設問>\n"
                     "                <回答 番号=\"5\" 名称=\"T_50\"></回答>\n"
                     "              </条件>\n"
                     "              <条件 属性=\"1\" 区分=\"2\">\n"
                     "                <設問 番号=\"7\" 名称=\"工法\"></設問>\n"
                     "                <回答 番号=\"1\" 名称=\"A_B\"></回答>\n"
                     "              </条件>\n"
                     "            </体系>\n"),
            std::string::npos)
      << xml;
}

TEST(ConvertIfc, PathTextIsSplitLikeTheWindowsInput) {
  TempDir dir;
  const std::string a = dir.write("a.ifc", clean_model());
  const std::string b = dir.write("b.ifc", clean_model());
  std::ostringstream console;
  // One text with ";" between paths is split into two paths, and both convert with no register
  // entry.
  const IfcRunResult r = convert_ifc(a + ";" + b, ifc::test::tree_code(), "202501_01", console);
  EXPECT_EQ(r.records.object_data.size(), 2u);
  EXPECT_TRUE(r.error_dict.empty());
}

TEST(ConvertIfc, TablesTakeColumnsInOrderOfFirstAppearance) {
  TempDir dir;
  const std::string plain = dir.write("plain.ifc", [] {
    ModelBuilder b;
    b.project();
    b.element("柱", "IFCCOLUMN");
    const int beam = b.element("梁");
    b.define(b.pset("工事工種体系_202501_01",
                    {b.single("体系コード", "10_20_30_40_50", label("土木_道路_舗装_表層_材料")),
                     b.single("数量", "10_20_30_40_50", "IFCREAL(1.)"),
                     b.single("規格_3_材質", "R_1_1", label("1_アスファルト"))}),
             {beam});
    return b.text();
  }());
  const LoopRun r = run({plain});
  const Table objects = make_object_table(r.result);
  // A fixed set of leading columns is followed, per property, by value, unit and description
  // columns in the order the properties first appear; 数量 alone gains a unit column here.
  EXPECT_EQ(objects.column_names(),
            (Texts{"エラーコード", "ファイル名", "構造物名", "IFCエンティティ", "GUID", "オブジェクト名", "オブジェクト分類",
                   "属性セット名", "体系コード_属性値", "体系コード_属性説明", "数量_属性値", "数量_属性単位", "数量_属性説明",
                   "規格_3_材質_属性値", "規格_3_材質_属性説明"}));
  ASSERT_EQ(objects.row_count(), 2u);
  // Row 0 is the column, which carries no set.
  EXPECT_TRUE(is_missing(objects.at(0, 7)));  // the column has no set name: an empty cell
  EXPECT_EQ(objects.at(1, 13), Cell(std::string("1_アスファルト")));
  const ifc::RecordTable quantities = make_quantity_table(r.result);
  EXPECT_EQ(quantities.columns, (Texts{"数量", "構造物名", "連続体系管理番号", "規格", "処理_規格"}));
  // The table is indexed column first: column 3 of row 1, the beam, holds the question name and
  // answer name without their numbers.
  EXPECT_EQ(quantities.cells[3][1], ifc::FieldValue(Texts{"材質_アスファルト"}));
  // An empty result gives a table with no columns at all.
  EXPECT_TRUE(make_object_table(IfcRunResult{}).column_names().empty());
}

// The object sheet read from the records is the table of cells, cell for cell and byte for
// byte in the workbook, also where a record sets its keys in another order than the columns
// (the second beam answers its questions in the other order) and where one lacks a column.
TEST(ObjectSheet, TheSameSheetAsTheTableOfCells) {
  TempDir dir;
  const std::string model = dir.write("m.ifc", [] {
    ModelBuilder b;
    b.project();
    const int column = b.element("柱", "IFCCOLUMN");
    const int first = b.element("梁1"), second = b.element("梁2");
    b.contain(b.storey("1F"), {column, first, second});
    const int code = b.single("体系コード", "10_20_30_40_50", label("土木_道路_舗装_表層_材料"));
    const int quantity = b.single("数量", "10_20_30_40_50", "IFCREAL(1.5)");
    const int q1 = b.single("規格_1_材質", "R_1_1", label("1_アスファルト"));
    const int q2 = b.single("規格_2_厚さ", "R_2_1", label("1_50mm"));
    b.define(b.pset("工事工種体系_202501_01", {code, quantity, q1, q2}), {first});
    // The second beam lists its two questions in the other order, so its keys arrive unlike the
    // column order.
    b.define(b.pset("工事工種体系_202501_01", {code, quantity, q2, q1}), {second});
    return b.text();
  }());
  // The result is held by shared pointer, because ObjectSheet takes it that way.
  const auto result = std::make_shared<const IfcRunResult>(run({model}).result);
  const Table table = make_object_table(*result);
  const ObjectSheet sheet(result);
  ASSERT_EQ(sheet.column_count(), table.column_count());
  ASSERT_EQ(sheet.row_count(), table.row_count());
  ASSERT_GE(sheet.row_count(), 3u);
  RowCells cells;
  for (std::size_t r = 0; r < sheet.row_count(); ++r) {
    // read_row yields (column, value) pairs only for the cells present; absent columns keep a
    // default Cell, which must equal the table's missing cell.
    sheet.read_row(r, cells);
    std::vector<Cell> row(table.column_count());
    for (const auto& [c, v] : cells) {
      ASSERT_LT(c, row.size());
      ASSERT_TRUE(v.kind == CellKind::TEXT || v.kind == CellKind::REAL || v.kind == CellKind::INTEGER);
      row[c] = v.kind == CellKind::TEXT ? Cell(std::string(v.text)) : v.kind == CellKind::REAL ? Cell(v.real) : Cell(v.integer);
    }
    for (std::size_t c = 0; c < table.column_count(); ++c) EXPECT_EQ(row[c], table.at(r, c)) << r << " " << c;
  }
  // Both sources go through the same writer, so any difference in cells or order shows in the
  // bytes.
  write_workbook(dir.path() / "table.xlsx", Sheets{&table});
  write_workbook(dir.path() / "sheet.xlsx", Sheets{&sheet});
  auto bytes = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(bytes(dir.path() / "sheet.xlsx"), bytes(dir.path() / "table.xlsx"));
  // A result without records gives an empty sheet.
  EXPECT_TRUE(ObjectSheet(std::make_shared<const IfcRunResult>()).empty());
}

TEST(IfcCheckJson, OneLineWithRegisterRecordsAndHeaderValues) {
  TempDir dir;
  const std::string good = dir.write("m.ifc", clean_model());
  // The empty path adds ED1000-1 under "" and clears data_check, while m.ifc gives one object
  // record and one quantity record.
  const LoopRun r = run({good, ""});
  std::ostringstream out;
  write_ifc_check_json(out, r.result);
  // Top-level keys come in a fixed order, and each record lists only the keys it set.
  EXPECT_EQ(out.str(),
            R"({"register": {"": {"ED1000-1": {"count": 1, "occurrence_location": []}}}, "data_check": false, )"
            R"("objects": [{"エラーコード": "", "ファイル名": "m.ifc", "IFCエンティティ": "IfcBeam", )"
            R"("GUID": "G000000000000000000002", "オブジェクト名": "梁", "オブジェクト分類": "種別", )"
            R"("属性セット名": "工事工種体系_202501_01", "体系コード_属性値": "土木_道路_舗装_表層_材料", )"
            R"("体系コード_属性説明": "10_20_30_40_50", "数量_属性値": 12.5, "数量_属性説明": "10_20_30_40_50"}], )"
            R"("quantities": [{"数量": 12.5, "連続体系管理番号": "10_20_30_40_50", "規格": [], "処理_規格": []}], )"
            R"("project_name": "工事A", "applicable_date": "202501_01"})");
}

// The real models carry no quantity set, so the layout check would stop them before the walk.
// Each gets one unattached set appended to its data section, and the walk then visits every
// object of the model: one record of each kind per object, none dropped.
TEST(ConvertIfc, EveryRealModelIsWalkedWithoutFault) {
  const std::filesystem::path real = std::filesystem::path(ZN_SHARED_DIR) / "real-ifc";
  if (!std::filesystem::is_directory(real)) GTEST_SKIP() << real << " is absent";
  TempDir dir;
  std::vector<std::filesystem::path> models;
  for (const auto& e : std::filesystem::recursive_directory_iterator(real))
    if (e.is_regular_file() && e.path().extension() == ".ifc") models.push_back(e.path());
  ASSERT_FALSE(models.empty());
  int walked = 0;
  for (const auto& m : models) {
    std::ifstream in(m, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = bytes.rfind("END-ISO-10303-21");
    const std::size_t endsec = end == std::string::npos ? std::string::npos : bytes.rfind("ENDSEC", end);
    // A file without ENDSEC before its end marker is skipped, and it is not counted as walked.
    if (endsec == std::string::npos) continue;
    // The set is inserted just before the last ENDSEC, so it lies inside the data section and
    // stands on no object.
    bytes.insert(endsec, "#2000000000=IFCPROPERTYSET('ZnQuantitySet000000001',$," +
                             ifc::test::s("工事工種体系_202501_01") + ",$,());\n");
    const std::string path = dir.write(m.filename().string(), bytes);
    const LoopRun r = run({path});
    const FileErrors* faults = r.result.error_dict.find(m.filename().string());
    // Files the reader cannot open are skipped rather than checked for records.
    if (faults && (faults->contains("ED3000-1") || faults->contains("ED3000-2"))) continue;  // not opened
    EXPECT_EQ(faults, nullptr) << m;
    const step::File f(path);
    // Each IfcObject instance the step reader finds gives exactly one object record.
    EXPECT_EQ(r.result.records.object_data.size(), f.instances_of("IfcObject").size()) << m;
    EXPECT_EQ(r.result.records.qto_data.size(), r.result.records.object_data.size()) << m;
    ++walked;
  }
  // More than ten models must have been walked for the test to pass.
  EXPECT_GT(walked, 10);
}

TEST(IfcCheckJson, TextsAreEscaped) {
  IfcRunResult r;
  // The file name holds a quote, a backslash, a newline and a control byte.
  add_to_error_dict(r.error_dict, "ED3000-1", "a\"b\\c\n\x01 long enough to pass eight bytes.ifc");
  r.project_name = "工事\"名\"";
  std::ostringstream out;
  write_ifc_check_json(out, r);
  EXPECT_EQ(out.str(),
            R"({"register": {"a\"b\\c\u000a\u0001 long enough to pass eight bytes.ifc": {"ED3000-1": )"
            R"({"count": 1, "occurrence_location": []}}}, "data_check": true, "objects": [], "quantities": [], )"
            R"("project_name": "工事\"名\"", "applicable_date": null})");
}

// Long lists are formatted in runs of records on two threads; every record keeps its place.
TEST(IfcCheckJson, RecordsOfLongListsStayInOrder) {
  IfcRunResult r;
  ifc::RecordList& objects = r.records.object_data;
  // key gives each name an id that the set calls then use.
  const std::uint32_t n = objects.key("n"), m = objects.key("m");
  std::string expected = "\"objects\": [";
  // Twenty thousand records, each third also setting m from seven shared texts, make the list long
  // enough to be split across the two threads.
  for (int i = 0; i < 20000; ++i) {
    objects.start();
    objects.set_integer(n, i);
    if (i % 3 == 0) objects.set_shared_text(m, "t" + std::to_string(i % 7));
    objects.commit();
    // Records are separated by ", ", and m follows n when present.
    expected += (i ? ", {\"n\": " : "{\"n\": ") + std::to_string(i);
    if (i % 3 == 0) expected += ", \"m\": \"t" + std::to_string(i % 7) + "\"";
    expected += "}";
  }
  expected += "], ";
  std::ostringstream out;
  write_ifc_check_json(out, r);
  const std::string json = out.str();
  const std::size_t from = json.find("\"objects\": ");
  ASSERT_NE(from, std::string::npos);
  EXPECT_EQ(json.substr(from, expected.size()), expected);
  // After the list, the rest of the document is fixed: no quantities and null header values.
  EXPECT_EQ(json.substr(from + expected.size()), "\"quantities\": [], \"project_name\": null, \"applicable_date\": null}");
}

}  // namespace
}  // namespace zn
