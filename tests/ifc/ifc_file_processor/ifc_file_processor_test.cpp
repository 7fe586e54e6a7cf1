/*
 * Tests IfcFileProcessor from end to end on small models built with ModelBuilder. The tests cover
 * opening a file, preprocessing property texts, and converting each object into one object_data
 * record and one qto_data record, while faults are counted in a DICT_ERROR register under the
 * file's name. The convert helper calls _preprocess and then convert on the same model, and turns
 * each of the three exception types into a text, so cases compare what was thrown as strings.
 * Records are found by object name at one index in both lists. The last tests check that a walk
 * split over two threads matches a walk in order.
 */
#include "ifc/ifc_file_processor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ifc/fixtures/ifc_fixture.hpp"
#include "shared/error_register.hpp"

namespace zn {
namespace {

using ifc::Absent;
using ifc::FieldValue;
using ifc::MaterializedRecord;
using ifc::test::label;
using ifc::test::ModelBuilder;
using ifc::test::TempDir;

// The year-month and serial number that the set names of these models must carry.
constexpr const char* VERSION = "202501_01";

struct Prop {
  // The arguments of one IfcPropertySingleValue. "$" leaves the nominal value or the unit unset.
  std::string name, description, nominal = "$", unit = "$";
};

// The properties of a clean v1.3 set against the test tree code.
const Prop CODE13{"体系コード", "10_20_30_40_50", label("土木_道路_舗装_表層_材料")};
const Prop QTY13{"数量", "10_20_30_40_50", "IFCREAL(12.5)"};
const Prop SPEC13{"規格_3_材質", "R_1_1", label("1_アスファルト")};
// The same for the v0.2 layout.
const Prop CODE02{"体系コード", "説明", label("10_20_30_40_50")};
const Prop QTY02{"数量", "数量の説明", "IFCREAL(3.)"};
const Prop SPEC02{"材質", "$", label("A-1_アスファルト")};

// Returns the instance ids in property order, which is the order in which the checks report
// faults.
std::vector<int> add_props(ModelBuilder& b, const std::vector<Prop>& props) {
  std::vector<int> ids;
  for (const Prop& p : props) ids.push_back(b.single(p.name, p.description, p.nominal, p.unit));
  return ids;
}

// A project, a storey "1F" holding one beam "梁", and on the beam one set of these properties.
ModelBuilder one_object(const std::string& set_name, const std::vector<Prop>& props, std::string schema = "IFC4") {
  ModelBuilder b(std::move(schema));
  b.project();
  const int storey = b.storey("1F");
  const int beam = b.element("梁");
  b.contain(storey, {beam});
  b.define(b.pset(set_name, add_props(b, props)), {beam});
  return b;
}

// reg is shared so that the register outlives the processor. thrown stays empty when convert
// returns normally.
struct Converted {
  std::shared_ptr<DICT_ERROR> reg = std::make_shared<DICT_ERROR>();
  ifc::RecordLists lists;
  IfcConvertResult result;
  std::string thrown;

  // The records of the object whose Name is `name` (the only such object).
  std::size_t row_of(std::string_view name) const {
    // Searches object_data only, and qto is read at the same index. This relies on both lists
    // holding each object's records at the same position.
    for (std::size_t i = 0; i < lists.object_data.size(); ++i)
      for (const auto& [k, v] : lists.object_data.record(i))
        if (k == IfcObjectColumn::OBJECT_NAME.value && v == FieldValue(std::string(name))) return i;
    // A missing name fails the test, and row 0 is still returned so the caller can go on.
    ADD_FAILURE() << "no record of " << name;
    return 0;
  }
  MaterializedRecord object(std::string_view name) const { return lists.object_data.record(row_of(name)); }
  MaterializedRecord qto(std::string_view name) const { return lists.qto_data.record(row_of(name)); }
};

// `parallel_from`: the object count from which the walk runs in two halves on two threads.
Converted convert(const ModelBuilder& b, const std::string& version = VERSION, std::size_t parallel_from = 4096,
                  std::shared_ptr<const CodedataTable> table = ifc::test::tree_code()) {
  // The default parallel_from of 4096 keeps these small models on one thread. Passing SIZE_MAX
  // forces one thread, and passing 2 forces two halves.
  Converted c;
  step::File model = b.file();
  // The processor is given "folder/m.ifc" but records faults under "m.ifc", as the register checks
  // below show. Decode messages carry the path as given.
  IfcFileProcessor p(version, "folder/m.ifc", *table, *c.reg);
  p.set_parallel_from(parallel_from);
  try {
    // Preprocessing changes the model in place, and convert then reads the changed model, as a run
    // does.
    p._preprocess(model);
    c.result = p.convert(model, c.lists.object_data, c.lists.qto_data, version);
  } catch (const IfcPropertySetError& e) {
    c.thrown = std::string("IfcPropertySetError ") + e.what();
  } catch (const InvalidIfcError& e) {
    c.thrown = std::string("InvalidIfcError ") + e.what();
  } catch (const IfcDecodeError& e) {
    c.thrown = std::string("IfcDecodeError ") + e.what();
  }
  return c;
}

// A missing key comes back as Absent, so absence compares like any other value.
FieldValue field(const MaterializedRecord& r, std::string_view key) {
  for (const auto& [k, v] : r)
    if (k == key) return v;
  return Absent{};
}
// "<absent>" stands both for a missing key and for a value that is not a text.
std::string text(const MaterializedRecord& r, std::string_view key) {
  const FieldValue v = field(r, key);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "<absent>";
}
std::vector<std::string> keys(const MaterializedRecord& r) {
  std::vector<std::string> k;
  for (const auto& [key, v] : r) k.push_back(key);
  return k;
}
using Texts = std::vector<std::string>;
FieldValue texts(Texts t) { return t; }

// ---- opening ----

TEST(IfcFileProcessorOpenFile, FaultsAreRecordedThenRaised) {
  TempDir dir;
  const std::string good = dir.write("good.ifc", one_object("工事工種体系_202501_01", {CODE13, QTY13}).text());
  const std::string text_file = dir.write("text.ifc", "hello\n");
  struct Case { std::string name, path, thrown, file; };
  // Path faults raise IfcReadError and are recorded under the empty file name. A file that does
  // not parse raises InvalidIfcError, recorded under its base name. Each code is counted once and
  // has no locations.
  const std::vector<Case> cases = {
      {"empty path", "", "IfcReadError ED1000-1", ""},
      {"wrong extension", dir.path().string() + "/m.txt", "IfcReadError ED1001-2", ""},
      {"missing file", dir.path().string() + "/none.ifc", "IfcReadError ED2000-1", ""},
      {"not a model", text_file, "InvalidIfcError ED3000-1", "text.ifc"},
      {"a model", good, "", ""},
  };
  for (const Case& c : cases) {
    auto reg = std::make_shared<DICT_ERROR>();
    const auto table = ifc::test::tree_code();
    IfcFileProcessor p(VERSION, c.path, *table, *reg);
    std::string thrown;
    try {
      p.open_file();
    } catch (const IfcReadError& e) {
      thrown = std::string("IfcReadError ") + e.what();
    } catch (const InvalidIfcError& e) {
      thrown = std::string("InvalidIfcError ") + e.what();
    }
    EXPECT_EQ(thrown, c.thrown) << c.name;
    if (c.thrown.empty()) {
      EXPECT_TRUE(reg->empty()) << c.name;
      continue;
    }
    // The code is the text after the exception type's name.
    const std::string code = c.thrown.substr(c.thrown.find(' ') + 1);
    ASSERT_NE(reg->find(c.file), nullptr) << c.name;
    EXPECT_EQ(reg->at(c.file).at(code), (ErrorEntry{1, {}})) << c.name;
  }
}

// The processors of a run's files record into the one register the route gives them all,
// never into a copy of it.
TEST(IfcFileProcessor, ProcessorsOfARunShareTheRegisterTheyAreGiven) {
  const auto table = ifc::test::tree_code();
  DICT_ERROR reg;
  // All three processors hold the same DICT_ERROR by reference, so a fault recorded through b and
  // one recorded through c both land in reg.
  IfcFileProcessor a(VERSION, "a.ifc", *table, reg);
  IfcFileProcessor b(VERSION, "b.ifc", *table, reg);
  IfcFileProcessor c(VERSION, "c.ifc", *table, reg);
  ifc::RecordLists lists;
  // handle_error is given a record, so one is started first and then discarded. Only the register
  // keeps the fault.
  lists.object_data.start();
  b.handle_error("ED3001-1", lists.object_data);
  lists.object_data.discard();
  EXPECT_TRUE(reg.contains("b.ifc"));
  EXPECT_EQ(b.input_path, "b.ifc");
  lists.object_data.start();
  c.handle_error("ED3001-1", lists.object_data);
  lists.object_data.discard();
  EXPECT_TRUE(reg.contains("b.ifc"));
  EXPECT_TRUE(reg.contains("c.ifc"));
}

// ---- preprocessing ----

TEST(IfcFileProcessorPreprocess, SpacesLeaveCodePropertiesAndQuantityNamesBecomeQuantity) {
  ModelBuilder b;
  b.project();
  const int code = b.single("体系コード", " 10 _20_30_40_50 ", label("土木 _道路\u3000_舗装_表層_材料"));
  const int qty = b.single("数量（m2）", "10 _20_30_40_50", label("1 0"));
  const int other = b.single("数量", "a b");
  const int wide = b.single("体系コード", "10\u3000_20_30_40_50");
  const int untouched = b.single("名称", "a b", label("c d"));
  b.pset("その他", {code, qty, other, wide, untouched});
  step::File model = b.file();
  const auto table = ifc::test::tree_code();
  DICT_ERROR reg;
  IfcFileProcessor p(VERSION, "m.ifc", *table, reg);
  p._preprocess(model);
  // Attributes 0, 1 and 2 of an IfcPropertySingleValue are its name, description and nominal
  // value.
  auto attr = [&](int id, std::size_t i) { return model.by_id(static_cast<uint32_t>(id)).attribute(i); };
  // Type names read back in schema case.
  auto label_read = [](std::string_view t) { return "IfcLabel(" + ifc::test::s(t) + ")"; };
  struct Case { int id; std::size_t attribute; std::string expected; };
  // For 体系コード, ASCII spaces leave both the description and the value, while full-width spaces
  // stay. A name that starts with 数量 becomes 数量 in any set. For 数量, spaces leave the description
  // but the value is kept. Other names keep their texts.
  const std::vector<Case> cases = {
      {code, 1, ifc::test::s("10_20_30_40_50")},
      {code, 2, label_read("土木_道路\u3000_舗装_表層_材料")},  // the full-width space stays
      {qty, 0, ifc::test::s("数量")},                     // in any set, not only quantity sets
      {qty, 1, ifc::test::s("10_20_30_40_50")},
      {qty, 2, label_read("1 0")},                             // a quantity's value is not touched
      {other, 1, ifc::test::s("ab")},
      {wide, 1, ifc::test::s("10\u3000_20_30_40_50")},
      {untouched, 1, ifc::test::s("a b")},
      {untouched, 2, label_read("c d")},
  };
  for (const Case& c : cases) EXPECT_EQ(attr(c.id, c.attribute).step_text(), c.expected) << "#" << c.id << " " << c.attribute;
}

// ---- records ----

TEST(IfcFileProcessorConvert, CleanV13SetFillsBothRecordsInKeyOrder) {
  ModelBuilder u;
  u.project();
  const int unit = u.si_unit("SQUARE_METRE");
  const int storey = u.storey("1F");
  const int beam = u.element("梁");
  u.contain(storey, {beam});
  u.define(u.pset("工事工種体系_202501_01",
                  add_props(u, {CODE13, {"数量", "10_20_30_40_50", "IFCREAL(12.5)", "#" + std::to_string(unit)}, SPEC13})),
           {beam});
  const Converted c = convert(u);
  ASSERT_EQ(c.thrown, "");
  EXPECT_TRUE(c.reg->empty());
  const MaterializedRecord o = c.object("梁");
  // The fixed columns come first. Then, for each property in property order, come its _属性値 key,
  // its _属性単位 key when a unit is set, and its _属性説明 key.
  EXPECT_EQ(keys(o), (Texts{"エラーコード", "ファイル名", "構造物名", "IFCエンティティ", "GUID", "オブジェクト名",
                            "オブジェクト分類", "属性セット名", "体系コード_属性値", "体系コード_属性説明", "数量_属性値",
                            "数量_属性単位", "数量_属性説明", "規格_3_材質_属性値", "規格_3_材質_属性説明"}));
  EXPECT_EQ(text(o, "エラーコード"), "");
  EXPECT_EQ(text(o, "ファイル名"), "m.ifc");
  EXPECT_EQ(text(o, "構造物名"), "1F");
  EXPECT_EQ(text(o, "IFCエンティティ"), "IfcBeam");
  EXPECT_EQ(text(o, "オブジェクト分類"), "種別");
  EXPECT_EQ(text(o, "属性セット名"), "工事工種体系_202501_01");
  EXPECT_EQ(text(o, "体系コード_属性値"), "土木_道路_舗装_表層_材料");
  EXPECT_EQ(text(o, "体系コード_属性説明"), "10_20_30_40_50");
  EXPECT_EQ(field(o, "数量_属性値"), FieldValue(12.5));
  // The SQUARE_METRE SI unit is shown as "m2" in v1.3.
  EXPECT_EQ(text(o, "数量_属性単位"), "m2");
  EXPECT_EQ(text(o, "規格_3_材質_属性値"), "1_アスファルト");
  EXPECT_EQ(text(o, "規格_3_材質_属性説明"), "R_1_1");
  const MaterializedRecord q = c.qto("梁");
  EXPECT_EQ(keys(q), (Texts{"数量", "構造物名", "連続体系管理番号", "規格", "処理_規格"}));
  EXPECT_EQ(field(q, "数量"), FieldValue(12.5));
  EXPECT_EQ(text(q, "構造物名"), "1F");
  EXPECT_EQ(text(q, "連続体系管理番号"), "10_20_30_40_50");
  // Both spec columns hold lists of texts, one entry for each spec property.
  EXPECT_EQ(field(q, "規格"), texts({"材質_アスファルト"}));
  EXPECT_EQ(field(q, "処理_規格"), texts({"1_2_3_材質_1_アスファルト"}));
  // The applicable date is taken from the set that was read. The project name comes from the
  // fixture's project.
  EXPECT_EQ(c.result.applicable_date, "202501_01");
  EXPECT_EQ(c.result.project_name, "工事A");
}

TEST(IfcFileProcessorConvert, V13FaultsInTheirOrder) {
  struct Case { std::string name; std::vector<Prop> props; std::string codes; };
  // Set-level faults come first: the count of code properties (ED3500-1), the count of quantities
  // (ED3600-1) and unknown properties (ED3700-1). After them come each property's own faults in
  // property order, joined by commas. A quantity met before the code has no code to compare
  // against. After a code fault no spec row is looked up, so an unknown answer code adds nothing.
  // "数量2" becomes 数量 in preprocessing and so counts as a second quantity.
  const std::vector<Case> cases = {
      {"clean", {CODE13, QTY13, SPEC13}, ""},
      {"no code property", {QTY13, SPEC13}, "ED3500-1"},
      {"two code properties", {CODE13, CODE13, QTY13}, "ED3500-1"},
      {"no quantity", {CODE13, SPEC13}, "ED3600-1"},
      {"two quantities after preprocessing", {CODE13, QTY13, {"数量2", "10_20_30_40_50", "IFCREAL(1.)"}}, "ED3600-1"},
      {"an unknown property", {CODE13, QTY13, {"備考", "$", label("x")}}, "ED3700-1"},
      {"a property named 規格 alone", {CODE13, QTY13, {"規格", "R_1_1", label("1_アスファルト")}}, "ED3700-1,ED3702-1"},
      {"set faults first", {{"備考", "$"}}, "ED3500-1,ED3600-1,ED3700-1"},
      {"code description absent", {{"体系コード", "$", CODE13.nominal}, QTY13}, "ED3501-1"},
      {"code description of three parts", {{"体系コード", "10_20_30", CODE13.nominal}, QTY13}, "ED3501-2"},
      {"code not in the tree code", {{"体系コード", "99_20_30_40_50", CODE13.nominal}, QTY13, SPEC13}, "ED3501-3"},
      {"code value absent", {{"体系コード", "10_20_30_40_50"}, QTY13}, "ED3502-1"},
      {"code value of two parts", {{"体系コード", "10_20_30_40_50", label("土木_道路")}, QTY13}, "ED3502-2"},
      {"code value not the row's name", {{"体系コード", "10_20_30_40_50", label("土木_道路_舗装_表層_別")}, QTY13}, "ED3502-3"},
      {"quantity absent", {CODE13, {"数量", "10_20_30_40_50"}}, "ED3601-1"},
      {"quantity with letters", {CODE13, {"数量", "10_20_30_40_50", label("12m")}}, "ED3601-2"},
      {"quantity 0", {CODE13, {"数量", "10_20_30_40_50", "IFCREAL(0.)"}}, "ED3601-3"},
      {"negative quantity passes", {CODE13, {"数量", "10_20_30_40_50", "IFCINTEGER(-5)"}}, ""},
      {"quantity description absent", {CODE13, {"数量", "$", "IFCREAL(1.)"}}, "ED3602-1"},
      {"quantity description of two parts", {CODE13, {"数量", "10_20", "IFCREAL(1.)"}}, "ED3602-2"},
      {"quantity description differs", {CODE13, {"数量", "11_21_31_41_51", "IFCREAL(1.)"}}, "ED3602-3"},
      {"quantity before the code is not compared", {{"数量", "11_21_31_41_51", "IFCREAL(1.)"}, CODE13}, ""},
      {"spec description absent", {CODE13, QTY13, {"規格_3_材質", "$", label("1_アスファルト")}}, "ED3701-1"},
      {"spec description not in the tree code", {CODE13, QTY13, {"規格_3_材質", "R_9_9", label("1_アスファルト")}}, "ED3701-2"},
      {"spec name with one underscore", {CODE13, QTY13, {"規格_3材質", "R_1_1", label("1_アスファルト")}}, "ED3702-1"},
      {"question number with a leading zero", {CODE13, QTY13, {"規格_03_材質", "R_1_1", label("1_アスファルト")}}, "ED3702-2"},
      {"spec value absent", {CODE13, QTY13, {"規格_3_材質", "R_1_1"}}, "ED3703-1"},
      {"answer not a whole number", {CODE13, QTY13, {"規格_3_材質", "R_1_1", label("一_アスファルト")}}, "ED3703-2"},
      {"answer written 01", {CODE13, QTY13, {"規格_3_材質", "R_1_1", label("01_アスファルト")}}, ""},
      {"answer of another row", {CODE13, QTY13, {"規格_3_材質", "R_1_1", label("2_RC")}}, "ED3703-3"},
      {"width-blind answer name", {CODE13, QTY13, {"規格_3_材質", "R_1_2", label("2_ＲＣ")}}, ""},
      {"spec not looked up after a code fault", {{"体系コード", "$", CODE13.nominal}, QTY13, {"規格_3_材質", "R_9_9"}}, "ED3501-1"},
      {"faults per property in property order",
       {{"体系コード", "10_20", label("x")}, {"数量", "$", label("abc")}, {"規格_3_材質", "$"}},
       "ED3501-2,ED3502-2,ED3601-2,ED3602-1,ED3701-1"},
  };
  for (const Case& c : cases) {
    const Converted r = convert(one_object("工事工種体系_202501_01", c.props));
    ASSERT_EQ(r.thrown, "") << c.name;
    EXPECT_EQ(text(r.object("梁"), "エラーコード"), c.codes) << c.name;
    // Every code of the object is in the register under the file, counted once per occurrence.
    std::int64_t total = 0;
    if (const FileErrors* f = r.reg->find("m.ifc"))
      for (const auto& [code, entry] : *f) total += entry.count;
    const std::size_t commas = static_cast<std::size_t>(std::count(c.codes.begin(), c.codes.end(), ','));
    EXPECT_EQ(total, c.codes.empty() ? 0 : static_cast<std::int64_t>(commas + 1)) << c.name;
  }
}

TEST(IfcFileProcessorConvert, V13SpecListsAreSortedEachByItself) {
  // Each list is sorted by itself. 規格 puts 厚さmm before 材質, while 処理_規格 has them the other way
  // round, so the two lists do not line up by index.
  const Converted r = convert(one_object(
      "工事工種体系_202501_01",
      {CODE13, QTY13, {"規格_4_厚さmm", "R_2_5", label("50")}, {"規格_3_材質", "R_1_2", label("2_RC")}}));
  const MaterializedRecord q = r.qto("梁");
  // A row without answer: the answer is the last part of the answer code, the name the value.
  EXPECT_EQ(field(q, "規格"), texts({"厚さmm_50", "材質_RC"}));
  EXPECT_EQ(field(q, "処理_規格"), texts({"1_2_3_材質_2_RC", "1_2_4_厚さmm_5_50"}));
}

TEST(IfcFileProcessorConvert, V13CodeFaultLeavesSpecListsEmptyButTheCodeRecorded) {
  // An unknown code is still written to 連続体系管理番号, but both spec lists stay empty.
  const Converted r = convert(one_object("工事工種体系_202501_01", {{"体系コード", "99_20_30_40_50", CODE13.nominal}, QTY13, SPEC13}));
  const MaterializedRecord q = r.qto("梁");
  EXPECT_EQ(text(q, "連続体系管理番号"), "99_20_30_40_50");
  EXPECT_EQ(field(q, "規格"), texts({}));
  EXPECT_EQ(field(q, "処理_規格"), texts({}));
}

TEST(IfcFileProcessorConvert, V13UnitMapping) {
  struct Case { std::string unit_line; std::string expected; };
  // Only area, volume and length SI units get a short text, and their prefix is ignored. A
  // conversion-based unit gives its own name. Other units give no unit text.
  const std::vector<Case> cases = {
      {"IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.)", "m2"},
      {"IFCSIUNIT(*,.VOLUMEUNIT.,$,.CUBIC_METRE.)", "m3"},
      {"IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.)", "m"},  // the prefix is not looked at
      {"IFCSIUNIT(*,.MASSUNIT.,.KILO.,.GRAM.)", "<absent>"},
      {"IFCCONVERSIONBASEDUNIT(*,.AREAUNIT.," + ifc::test::s("坪") + ",$)", "坪"},
      {"IFCCONTEXTDEPENDENTUNIT(*,.USERDEFINED.," + ifc::test::s("式") + ")", "<absent>"},
  };
  for (const Case& c : cases) {
    ModelBuilder b;
    b.project();
    const int unit = b.add(c.unit_line);
    const int beam = b.element("梁");
    b.define(b.pset("工事工種体系_202501_01",
                    add_props(b, {CODE13, {"数量", "10_20_30_40_50", "IFCREAL(2.)", "#" + std::to_string(unit)}})),
             {beam});
    EXPECT_EQ(text(convert(b).object("梁"), "数量_属性単位"), c.expected) << c.unit_line;
  }
}

TEST(IfcFileProcessorConvert, V02FaultsInTheirOrder) {
  struct Case { std::string name; std::vector<Prop> props; std::string codes; };
  // The v0.2 codes are: ED3200-1 and ED3300-1 for the counts of code properties and quantities,
  // ED3201 for the code value, ED3301 for the quantity, and ED3400/ED3401 for spec properties. In
  // the last case the absent 材質 value adds no code, because the code itself is faulty.
  const std::vector<Case> cases = {
      {"clean", {CODE02, QTY02, SPEC02}, ""},
      {"no code property", {QTY02}, "ED3200-1"},
      {"two code properties", {CODE02, CODE02, QTY02}, "ED3200-1"},
      {"no quantity", {CODE02}, "ED3300-1"},
      {"set faults first", {}, "ED3200-1,ED3300-1"},
      {"code value absent", {{"体系コード", "説明"}, QTY02}, "ED3201-1"},
      {"code value of two parts", {{"体系コード", "$", label("10_20")}, QTY02}, "ED3201-2"},
      {"code not in the tree code", {{"体系コード", "$", label("99_20_30_40_50")}, QTY02, SPEC02}, "ED3201-3"},
      {"quantity absent", {CODE02, {"数量", "$"}}, "ED3301-1"},
      {"quantity with letters", {CODE02, {"数量", "$", label("abc")}}, "ED3301-2"},
      {"quantity 0", {CODE02, {"数量", "$", "IFCINTEGER(0)"}}, "ED3301-3"},
      {"unknown question name", {CODE02, QTY02, {"色", "$", label("赤")}}, "ED3400-2"},
      {"a spec property without a name", {CODE02, QTY02, {"$", "$", label("x")}}, "ED3400-1"},
      {"spec value absent", {CODE02, QTY02, {"材質", "$"}}, "ED3401-1"},
      {"answer name not in the tree code", {CODE02, QTY02, {"材質", "$", label("鉄")}}, "ED3401-2"},
      {"question without answers accepts anything", {CODE02, QTY02, {"厚さmm", "$", label("50")}}, ""},
      {"faults per property in property order",
       {{"材質", "$"}, {"数量", "$", label("x")}, {"体系コード", "$", label("1_2")}}, "ED3301-2,ED3201-2"},
  };
  for (const Case& c : cases) {
    const Converted r = convert(one_object("数量情報_202501_01", c.props));
    ASSERT_EQ(r.thrown, "") << c.name;
    EXPECT_EQ(text(r.object("梁"), "エラーコード"), c.codes) << c.name;
  }
}

TEST(IfcFileProcessorConvert, V02ReadsValuesWithTheirPrefixAndShowsTheUnitInstance) {
  ModelBuilder b;
  b.project();
  const int unit = b.si_unit("SQUARE_METRE");
  const int beam = b.element("梁");
  const int enumerated = b.add("IFCPROPERTYENUMERATEDVALUE(" + ifc::test::s("数量") + ",$,(IFCLABEL('a')),$)");
  std::vector<int> props = add_props(b, {CODE02, {"数量", "$", "IFCREAL(3.)", "#" + std::to_string(unit)}, SPEC02,
                                         {"厚さmm", "$", label("T_50")}});
  // Only single values take part, so this property changes neither the quantity count nor any
  // column.
  props.push_back(enumerated);  // not a single value: neither counted nor read nor shown
  b.define(b.pset("数量情報_202501_01", props), {beam});
  const Converted r = convert(b);
  ASSERT_TRUE(r.reg->empty());
  const MaterializedRecord o = r.object("梁");
  // v0.2 shows the unit as the unit instance's STEP line in schema case, not as a short text.
  EXPECT_EQ(text(o, "数量_属性単位"), "#" + std::to_string(unit) + "=IfcSIUnit(*,.AREAUNIT.,$,.SQUARE_METRE.)");
  // The object record keeps the value with its answer prefix "A-1_".
  EXPECT_EQ(text(o, "材質_属性値"), "A-1_アスファルト");
  EXPECT_EQ(text(o, "体系コード_属性値"), "10_20_30_40_50");
  const MaterializedRecord q = r.qto("梁");
  EXPECT_EQ(field(q, "数量"), FieldValue(3.0));
  EXPECT_EQ(text(q, "連続体系管理番号"), "10_20_30_40_50");
  // Only the text after the last "_" is the answer name; a question without answers takes the
  // whole value as its answer name, in the processing text too, after the answer "1".
  EXPECT_EQ(field(q, "規格"), texts({"厚さmm_T_50", "材質_アスファルト"}));
  EXPECT_EQ(field(q, "処理_規格"), texts({"1_2_3_材質_1_アスファルト", "1_2_4_厚さmm_1_T_50"}));
}

TEST(IfcFileProcessorConvert, QuantityTextsConvertAsTheyAreChecked) {
  struct Case { std::string value; FieldValue quantity; std::string v13, v02; };
  // The same text gives the same number in both layouts. A text rejected as a number leaves the
  // quantity absent in both records and records the layout's own code.
  const std::vector<Case> cases = {
      {"1_000", std::int64_t{1000}, "", ""},
      {"１２", std::int64_t{12}, "", ""},
      {"2.5", 2.5, "", ""},
      {"nan", Absent{}, "ED3601-2", "ED3301-2"},
      {"-Infinity", Absent{}, "ED3601-2", "ED3301-2"},
      {"INF", Absent{}, "ED3601-2", "ED3301-2"},
  };
  for (const Case& c : cases) {
    const Converted v13 = convert(one_object("工事工種体系_202501_01", {CODE13, {"数量", "10_20_30_40_50", label(c.value)}}));
    EXPECT_EQ(text(v13.object("梁"), "エラーコード"), c.v13) << c.value;
    EXPECT_EQ(field(v13.object("梁"), "数量_属性値"), c.quantity) << c.value;
    EXPECT_EQ(field(v13.qto("梁"), "数量"), c.quantity) << c.value;
    const Converted v02 = convert(one_object("数量情報_202501_01", {CODE02, {"数量", "$", label(c.value)}}));
    EXPECT_EQ(text(v02.object("梁"), "エラーコード"), c.v02) << c.value;
    EXPECT_EQ(field(v02.qto("梁"), "数量"), c.quantity) << c.value;
  }
}

// ---- the walk ----

TEST(IfcFileProcessorConvert, StructureDirectlyOrThroughOneAssembly) {
  ModelBuilder b;
  b.project();
  // A storey whose name is "$" gives no structure name to what it contains.
  const int f1 = b.storey("1F"), f2 = b.storey("2F"), unnamed = b.add("IFCBUILDINGSTOREY('GS',$,$,$,$,$,$,$,$,$)");
  const int direct = b.element("直接"), part = b.element("部材"), deep = b.element("孫"), both = b.element("両方");
  b.element("なし");
  const int under_unnamed = b.element("名無し");
  const int outer = b.assembly("外"), inner = b.assembly("内");
  // 両方 is contained in 1F directly and is also a part of 外, which lies in 2F.
  b.contain(f1, {direct, both});
  b.contain(f2, {outer});
  b.contain(unnamed, {under_unnamed});
  b.aggregate(outer, {part, inner, both});
  b.aggregate(inner, {deep});
  // An assembly whose parts each have an aggregation of their own.
  const int separate = b.assembly("別"), p1 = b.element("部材1"), p2 = b.element("部材2");
  b.contain(f1, {separate});
  b.aggregate(separate, {p1});
  b.aggregate(separate, {p2});
  // A set attached to no object, so that the layout check finds a quantity set and does not throw.
  b.pset("工事工種体系_202501_01", {});  // so that the model has a quantity set
  const Converted r = convert(b);
  struct Case { std::string object, structure; };
  const std::vector<Case> cases = {
      {"直接", "1F"}, {"部材", "2F"}, {"外", "2F"},
      {"内", "2F"},        // an assembly that is a part takes its whole's structure like any part
      {"孫", "<absent>"},  // only one level of assembly is followed
      {"両方", "1F"},  // a direct containment wins over the assembly's
      {"なし", "<absent>"}, {"名無し", "<absent>"}, {"1F", "1F"},  // a storey is the structure of its own containment
      {"部材1", "1F"}, {"部材2", "1F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(r.object(c.object), "構造物名"), c.structure) << c.object;
    EXPECT_EQ(text(r.qto(c.object), "構造物名"), c.structure) << c.object;
  }
}

// A structure, whole or definition that names no instance is read as none: the walk goes on.
// A subtype of IfcRelDefinesByProperties names sets that count for the multiple-set check but
// are not read.
TEST(IfcFileProcessorConvert, RelationshipsNamingNothingAndDefinerSubtypes) {
  ModelBuilder b("IFC2X3");
  b.project();
  const int storey = b.storey("1F");
  const int inside = b.element("中"), later = b.element("後"), part = b.element("部材");
  const int undefined = b.element("未定義"), overridden = b.element("上書き"), both = b.element("両方");
  const int whole = b.assembly("組");
  const auto id = [](int i) { return "(#" + std::to_string(i) + ")"; };
  // Writes an IfcRelOverridesProperties, a subtype of IfcRelDefinesByProperties in IFC2X3, with an
  // empty list of overrides.
  const auto overrides = [&](int set, int object) {
    b.add("IFCRELOVERRIDESPROPERTIES(" + b.guid() + ",$,$,$," + id(object) + ",#" + std::to_string(set) + ",())");
  };
  b.contain(storey, {inside, later, whole});
  // A second containment of 後 whose structure is "$".
  b.add("IFCRELCONTAINEDINSPATIALSTRUCTURE(" + b.guid() + ",$,$,$," + id(later) + ",$)");
  b.aggregate(whole, {part});
  // An aggregation of 部材 whose whole is "$".
  b.add("IFCRELAGGREGATES(" + b.guid() + ",$,$,$,$," + id(part) + ")");
  // A definition whose set is "$".
  b.add("IFCRELDEFINESBYPROPERTIES(" + b.guid() + ",$,$,$," + id(undefined) + ",$)");
  const int set = b.pset("工事工種体系_202501_01", add_props(b, {CODE13, QTY13}));
  b.define(set, {undefined, both});
  overrides(set, overridden);
  // 両方 gets one set through define and a second through the subtype, so it holds two sets of the
  // year-month.
  overrides(b.pset("工事工種体系_202501_01", add_props(b, {CODE13, QTY13})), both);
  const Converted r = convert(b);
  ASSERT_EQ(r.thrown, "");
  struct Case { std::string object, structure, set_read; };
  const std::vector<Case> cases = {
      {"中", "1F", "<absent>"},
      {"後", "<absent>", "<absent>"},  // a later containment overwrites, with none
      {"部材", "1F", "<absent>"},      // an aggregation of no whole is no assembly of it
      {"未定義", "<absent>", "工事工種体系_202501_01"},
      {"上書き", "<absent>", "<absent>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(r.object(c.object), "構造物名"), c.structure) << c.object;
    EXPECT_EQ(text(r.object(c.object), "属性セット名"), c.set_read) << c.object;
    EXPECT_EQ(text(r.object(c.object), "エラーコード"), "") << c.object;
  }
  // Its set and the subtype's are two of the year-month.
  EXPECT_EQ(r.reg->at("m.ifc").at("ED3101-1"), (ErrorEntry{1, {"IfcBeam [G000000000000000000008]"}}));
}

TEST(IfcFileProcessorConvert, SeveralSetsOfTheYearMonthDropTheObject) {
  ModelBuilder b;
  b.project();
  const int beam = b.element("梁"), column = b.element("柱", "IFCCOLUMN");
  b.define(b.pset("工事工種体系_202501_01", add_props(b, {CODE13, QTY13})), {beam, column});
  b.define(b.pset("数量情報_202501_01", add_props(b, {CODE02, QTY02})), {beam});
  b.define(b.pset("工事工種体系_202501_01", add_props(b, {CODE13, QTY13})), {column});
  const Converted r = convert(b);
  // A model holding both layout heads raises before any object is walked.
  ASSERT_EQ(r.thrown, "IfcPropertySetError ED3100-2");  // both layouts: nothing is walked
  ModelBuilder b2;
  b2.project();
  const int beam2 = b2.element("梁"), column2 = b2.element("柱", "IFCCOLUMN"), slab = b2.element("床", "IFCSLAB");
  b2.define(b2.pset("工事工種体系_202501_01", add_props(b2, {CODE13, QTY13})), {beam2, column2, slab});
  // A different serial number of the same year-month still counts, so the beam holds two sets and
  // is dropped.
  b2.define(b2.pset("工事工種体系_202501_02", add_props(b2, {CODE13, QTY13})), {beam2});
  b2.define(b2.pset("工事工種体系_202501_01", add_props(b2, {CODE13, QTY13})), {column2});
  const Converted r2 = convert(b2);
  EXPECT_EQ(r2.lists.object_data.size(), 1u);  // only the slab is left
  EXPECT_EQ(r2.lists.qto_data.size(), 1u);
  EXPECT_EQ(text(r2.lists.object_data.record(0), "オブジェクト名"), "床");
  const ErrorEntry& e = r2.reg->at("m.ifc").at("ED3101-1");
  // One count for each dropped object, with each object's entity and GUID listed in walk order.
  EXPECT_EQ(e.count, 2);
  EXPECT_EQ(e.occurrence_location, (Texts{"IfcBeam [G000000000000000000002]", "IfcColumn [G000000000000000000003]"}));
}

TEST(IfcFileProcessorConvert, EverySetTheWalkWouldReadCountsForTheMultipleSetCheck) {
  struct Case { std::string name; std::vector<std::string> sets; bool dropped; std::string codes, set_read; };
  // A set counts when the walk would read it. Heads with more before the first underscore count,
  // so two such sets drop the object. A set of another year-month, or with its date after a second
  // underscore, is not read. It gives ED3102-1 and leaves the first set as the one read.
  const std::vector<Case> cases = {
      {"v1.3, more after the head of one", {"工事工種体系_202501_01", "工事工種体系X_202501_01"}, true, "", ""},
      {"v1.3, more after the head of both", {"工事工種体系A_202501_01", "工事工種体系B_202501_01"}, true, "", ""},
      {"v0.2, more after the head of one", {"数量情報_202501_01", "数量情報X_202501_01"}, true, "", ""},
      {"the other of another year-month", {"工事工種体系_202501_01", "工事工種体系X_202412_01"}, false, "ED3102-1",
       "工事工種体系_202501_01"},
      {"the other's version after a second \"_\"", {"工事工種体系_202501_01", "工事工種体系X_Y_202501_01"}, false,
       "ED3102-1", "工事工種体系_202501_01"},
  };
  for (const Case& c : cases) {
    ModelBuilder b;
    b.project();
    const int beam = b.element("梁");
    // The properties follow the layout of the first set's head.
    const bool v13 = c.sets[0].starts_with("工事");
    for (const std::string& s : c.sets)
      b.define(b.pset(s, v13 ? add_props(b, {CODE13, QTY13}) : add_props(b, {CODE02, QTY02})), {beam});
    const Converted r = convert(b);
    ASSERT_EQ(r.thrown, "") << c.name;
    if (c.dropped) {
      EXPECT_TRUE(r.lists.object_data.empty()) << c.name;
      EXPECT_TRUE(r.lists.qto_data.empty()) << c.name;
      EXPECT_EQ(r.reg->at("m.ifc").at("ED3101-1"), (ErrorEntry{1, {"IfcBeam [G000000000000000000002]"}})) << c.name;
    } else {
      EXPECT_EQ(text(r.object("梁"), "エラーコード"), c.codes) << c.name;
      EXPECT_EQ(text(r.object("梁"), "属性セット名"), c.set_read) << c.name;
    }
  }
}

TEST(IfcFileProcessorConvert, VersionCheckOfEachQuantitySet) {
  struct Case { std::string name; std::vector<std::string> sets; std::string codes, set_read; };
  // Each set is checked for the version on its own. A set that fails is recorded and not read, and
  // a set that passes is read even when its head has more before the underscore.
  const std::vector<Case> cases = {
      {"another year-month is not read and not counted",
       {"工事工種体系_202501_01", "工事工種体系_202412_01"}, "ED3102-1", "工事工種体系_202501_01"},
      {"no underscore", {"工事工種体系"}, "ED3102-1", "<absent>"},
      {"same month, other serial number", {"工事工種体系_202501_02"}, "ED3102-1", "<absent>"},
      {"a name with more after the head is read like any", {"工事工種体系X_202501_01"}, "", "工事工種体系X_202501_01"},
  };
  for (const Case& c : cases) {
    ModelBuilder b;
    b.project();
    const int beam = b.element("梁");
    for (const std::string& s : c.sets) b.define(b.pset(s, add_props(b, {CODE13, QTY13})), {beam});
    const Converted r = convert(b);
    EXPECT_EQ(text(r.object("梁"), "エラーコード"), c.codes) << c.name;
    EXPECT_EQ(text(r.object("梁"), "属性セット名"), c.set_read) << c.name;
  }
}

TEST(IfcFileProcessorConvert, ProjectIsAnObjectOnlyInIfc2x3) {
  // In IFC2X3 the project gets an object record of its own, and in IFC4 and IFC4X3_ADD2 it does
  // not. project_name is set in every schema.
  for (const std::string schema : {"IFC2X3", "IFC4", "IFC4X3_ADD2"}) {
    const Converted r = convert(one_object("工事工種体系_202501_01", {CODE13, QTY13}, schema));
    bool project_row = false;
    for (std::size_t i = 0; i < r.lists.object_data.size(); ++i)
      project_row = project_row || text(r.lists.object_data.record(i), "IFCエンティティ") == "IfcProject";
    EXPECT_EQ(project_row, schema == "IFC2X3") << schema;
    EXPECT_EQ(r.result.project_name, "工事A") << schema;
    EXPECT_EQ(text(r.object("梁"), "エラーコード"), "") << schema;
  }
}

TEST(IfcFileProcessorConvert, ApplicableDateIsEmptyWithoutSetsRead) {
  ModelBuilder b;
  b.project();
  b.element("梁");
  // The only set is attached to no object, so no set is read and no date is taken from it.
  b.pset("工事工種体系_202501_01", {});
  const Converted r = convert(b);
  EXPECT_EQ(r.result.applicable_date, "");
}

TEST(IfcFileProcessorConvert, LayoutFaultsRaiseBeforeAnyRecord) {
  struct Case { std::vector<std::string> sets; std::string thrown; };
  // Layout faults throw IfcPropertySetError with the code, before any record is made. Each is
  // still counted once in the register. The dates of these names play no part.
  const std::vector<Case> cases = {{{"Pset_BeamCommon"}, "IfcPropertySetError ED3100-1"},
                                   {{"数量情報_1", "工事工種体系_1"}, "IfcPropertySetError ED3100-2"}};
  for (const Case& c : cases) {
    ModelBuilder b;
    b.project();
    const int beam = b.element("梁");
    for (const std::string& s : c.sets) b.define(b.pset(s, {}), {beam});
    const Converted r = convert(b);
    EXPECT_EQ(r.thrown, c.thrown);
    EXPECT_TRUE(r.lists.object_data.empty());
    EXPECT_EQ(r.reg->at("m.ifc").at(c.thrown.substr(c.thrown.find(' ') + 1)).count, 1);
  }
}

// ---- where the layouts leave room ----

TEST(IfcFileProcessorConvert, DefinitionSetsAreReadSetBySet) {
  ModelBuilder b("IFC4");
  b.project();
  const int beam = b.element("梁");
  const int set = b.pset("工事工種体系_202501_01", add_props(b, {CODE13, QTY13}));
  const int other = b.pset("Pset_Other", {});
  // One definition relates the beam to two sets. Each set is read on its own terms, so Pset_Other
  // neither hides the layout set nor adds a fault.
  b.add("IFCRELDEFINESBYPROPERTIES('R',$,$,$,(#" + std::to_string(beam) + "),(#" + std::to_string(other) + ",#" +
        std::to_string(set) + "))");
  const Converted r = convert(b);
  EXPECT_EQ(text(r.object("梁"), "属性セット名"), "工事工種体系_202501_01");
  EXPECT_EQ(text(r.object("梁"), "エラーコード"), "");
}

TEST(IfcFileProcessorConvert, UnnamedPropertiesAndNumberCodes) {
  struct Case { std::string name, set; std::vector<Prop> props; std::string codes; };
  // An integer where a code or code name is expected has no underscore parts, so it fails on its
  // part count. A spec value with no "_name" after the number gives ED3703-3.
  const std::vector<Case> cases = {
      {"a v1.3 property without a name is unknown", "工事工種体系_202501_01", {CODE13, QTY13, {"$", "$", label("x")}},
       "ED3700-1"},
      {"a number as v0.2 code is a code without its parts", "数量情報_202501_01",
       {{"体系コード", "$", "IFCINTEGER(1020304050)"}, QTY02}, "ED3201-2"},
      {"a number as v1.3 code name", "工事工種体系_202501_01", {{"体系コード", "10_20_30_40_50", "IFCINTEGER(7)"}, QTY13},
       "ED3502-2"},
      {"a spec value without answer name", "工事工種体系_202501_01", {CODE13, QTY13, {"規格_3_材質", "R_1_1", label("1")}},
       "ED3703-3"},
  };
  for (const Case& c : cases) {
    const Converted r = convert(one_object(c.set, c.props));
    EXPECT_EQ(text(r.object("梁"), "エラーコード"), c.codes) << c.name;
  }
}

TEST(IfcFileProcessorConvert, UndecodableValueEndsTheRunNamingTheFileAndWhereItStands) {
  struct Case { std::string name, line, what; };
  const std::vector<Case> cases = {
      // Line 10: a code property whose description is no value, met by preprocessing.
      {"preprocessing", "line 10, column ", "after a list item"},
      // Line 11: the set, whose second property #999 does not exist, met by the walk.
      {"walk", "line 11, column ", "#999"},
  };
  for (const Case& c : cases) {
    ModelBuilder b;
    b.project();
    const int beam = b.element("梁");
    // 1.2.3 is no STEP value, so preprocessing fails to decode it.
    const int code = c.name == "walk" ? b.single("体系コード", "$")
                                      : b.add("IFCPROPERTYSINGLEVALUE(" + ifc::test::s("体系コード") + ",1.2.3,$,$)");
    std::vector<int> props = {code};
    // #999 names no instance, so the walk fails to decode the set.
    if (c.name == "walk") props.push_back(999);
    b.define(b.pset("工事工種体系_202501_01", props), {beam});
    TempDir dir;
    // The model is written to a file and opened, so the message carries the real path.
    const std::string path = dir.write("m.ifc", b.text());
    auto reg = std::make_shared<DICT_ERROR>();
    const auto table = ifc::test::tree_code();
    IfcFileProcessor p(VERSION, path, *table, *reg);
    ifc::RecordLists lists;
    std::string thrown;
    try {
      step::File model = p.open_file();
      p.convert(model, lists.object_data, lists.qto_data, VERSION);
    } catch (const IfcDecodeError& e) {
      thrown = e.what();
    }
    // The message starts with the path, then the line and column.
    EXPECT_TRUE(thrown.starts_with(path + ": " + c.line)) << c.name << ": " << thrown;
    EXPECT_NE(thrown.find(c.what), std::string::npos) << c.name << ": " << thrown;
    // A decode failure ends the run without being recorded as a model fault.
    EXPECT_TRUE(reg->empty()) << c.name << ": no fault of the model is recorded";
  }
}

// ---- large models: the walk in two halves ----

// Objects whose sets hold faults of several kinds all through the model: sets to preprocess, unknown
// codes, objects without sets, two sets of the year-month, a set of another version, and a
// spec property met only late in the model (a key first seen there). Objects from `sets_until`
// on get no set; the sets of the objects in `broken` refer to an instance that does not exist.
ModelBuilder varied_model(int objects, const std::vector<int>& broken, int sets_until) {
  ModelBuilder b;
  b.project();
  const int storey = b.storey("1F");
  std::vector<int> all;
  const Prop thickness{"規格_4_厚さmm", "R_2_5", "IFCREAL(30.)"};
  const Prop bad_code{"体系コード", "99_99_99_99_99", label("土木_道路_舗装_表層_材料")};
  for (int i = 0; i < objects; ++i) {
    const int e = b.element("梁" + std::to_string(i));
    all.push_back(e);
    // A broken object gets an extra set whose second property, #100000, names no instance.
    if (std::find(broken.begin(), broken.end(), i) != broken.end())
      b.define(b.pset("工事工種体系_202501_01", {b.single("体系コード", "$"), 100000}), {e});
    // From sets_until on, objects get no other set. The broken set above is still added.
    if (i >= sets_until) continue;
    // The faults cycle every six objects, so both halves of the model hold each kind.
    switch (i % 6) {
      case 0: {
        // Spaces and a quantity name with a tail, for the preprocessing.
        const Prop code{"体系コード", "10_20 _30_40_50", label("土木_道路_舗装 _表層_材料")};
        // "数量m3" becomes 数量 in preprocessing, and the spaces in descriptions and value are
        // removed.
        const Prop qty{"数量m3", "10_20_30_40 _50", "IFCREAL(12.5)"};
        b.define(b.pset("工事工種体系_202501_01", add_props(b, {code, qty, SPEC13})), {e});
        break;
      }
      case 1: b.define(b.pset("工事工種体系_202501_01", add_props(b, {bad_code, QTY13})), {e}); break;
      case 2: break;
      case 3:
        b.define(b.pset("工事工種体系_202501_01", add_props(b, {CODE13, QTY13})), {e});
        b.define(b.pset("工事工種体系_202501_01", add_props(b, {CODE13, QTY13})), {e});
        break;
      // 202401 is another year-month, so this set fails the version check.
      case 4: b.define(b.pset("工事工種体系_202401_01", add_props(b, {CODE13, QTY13})), {e}); break;
      case 5:
        // Objects past the middle get the thickness spec, a key first met late in the walk.
        // Earlier ones get a set without a code property.
        b.define(b.pset("工事工種体系_202501_01",
                        add_props(b, i > objects / 2 ? std::vector<Prop>{CODE13, QTY13, thickness} : std::vector<Prop>{QTY13})),
                 {e});
        break;
    }
  }
  b.contain(storey, all);
  return b;
}

TEST(IfcFileProcessorConvert, TwoHalvesOnTwoThreadsGiveExactlyTheWalkInOrder) {
  struct Case { std::string name; std::vector<int> broken; int sets_until; };
  const std::vector<Case> cases = {
      {"faults in both halves", {}, 60},
      {"the second half reads no set", {}, 20},
  };
  for (const Case& c : cases) {
    const ModelBuilder b = varied_model(60, c.broken, c.sets_until);
    // SIZE_MAX keeps the walk on one thread, and 2 splits this 60-object model into two halves.
    const Converted one = convert(b, VERSION, SIZE_MAX);
    const Converted two = convert(b, VERSION, 2);
    ASSERT_EQ(one.thrown, "") << c.name;
    ASSERT_TRUE(one.reg->contains("m.ifc")) << c.name;
    // At least three codes, so matching registers show the halves merged faults of several kinds.
    EXPECT_GE(one.reg->at("m.ifc").size(), 3u) << c.name;  // the model does hold faults
    EXPECT_TRUE(*one.reg == *two.reg) << c.name;
    EXPECT_EQ(one.thrown, two.thrown) << c.name;
    EXPECT_EQ(one.result.project_name, two.result.project_name) << c.name;
    EXPECT_EQ(one.result.applicable_date, two.result.applicable_date) << c.name;
    ASSERT_EQ(one.lists.object_data.size(), two.lists.object_data.size()) << c.name;
    ASSERT_EQ(one.lists.qto_data.size(), two.lists.qto_data.size()) << c.name;
    for (std::size_t i = 0; i < one.lists.object_data.size(); ++i) {
      EXPECT_EQ(one.lists.object_data.record(i), two.lists.object_data.record(i)) << c.name << " object " << i;
      EXPECT_EQ(one.lists.qto_data.record(i), two.lists.qto_data.record(i)) << c.name << " quantity " << i;
    }
    // The columns also match, so a key first met in the second half takes the same place it takes
    // in a walk in order.
    EXPECT_EQ(ifc::table_from_records(one.lists.object_data).columns,
              ifc::table_from_records(two.lists.object_data).columns) << c.name;
  }
}

// An undecodable value ends the walk in two halves with the failure a walk in order meets
// first: the diagnostic is the same whichever half holds it.
TEST(IfcFileProcessorConvert, TwoHalvesReportTheUndecodableValueAWalkInOrderMeetsFirst) {
  struct Case { std::string name; std::vector<int> broken; };
  // Objects 8 and 44 carry no other set, so the broken one is read.
  const std::vector<Case> cases = {
      {"in the first half", {8}},
      {"in the second half", {44}},
      {"in both halves", {8, 44}},
  };
  for (const Case& c : cases) {
    const ModelBuilder b = varied_model(60, c.broken, 60);
    const Converted one = convert(b, VERSION, SIZE_MAX);
    const Converted two = convert(b, VERSION, 2);
    // The message names the path the processor was given, "folder/m.ifc".
    EXPECT_TRUE(one.thrown.starts_with("IfcDecodeError folder/m.ifc: line ")) << c.name << ": " << one.thrown;
    // With both objects broken, the split walk reports object 8's failure, as the walk in order
    // does.
    EXPECT_EQ(two.thrown, one.thrown) << c.name;
  }
}

// ---- the tree code's own texts ----

TEST(IfcFileProcessorConvert, ATreeCodeNameWithSpacesMatchesTheValueWithoutThem) {
  std::vector<ifc::test::TreeRow> rows = ifc::test::tree_rows();
  for (ifc::test::TreeRow& r : rows)
    if (r.code == "10_20_30_40_50") r.name = "土木_道路 舗装_舗装_表層 _材料";
  struct Case { std::string value, codes; };
  // Spaces are removed on both sides before the comparison, so a value without the spaces matches.
  // The five-part name of the clean case differs from the row's name once the spaces are gone, and
  // gives ED3502-3.
  const std::vector<Case> cases = {
      {"土木_道路舗装_舗装_表層_材料", ""},
      {"土木_道路 舗装_舗装 _表層_材料", ""},  // its spaces go in preprocessing
      {"土木_道路_舗装_表層_材料", "ED3502-3"},
  };
  for (const Case& c : cases) {
    const Converted r = convert(one_object("工事工種体系_202501_01", {{"体系コード", "10_20_30_40_50", label(c.value)}, QTY13}),
                                VERSION, 4096, ifc::test::tree_code(rows));
    EXPECT_EQ(text(r.object("梁"), "エラーコード"), c.codes) << c.value;
  }
}

}  // namespace
}  // namespace zn
