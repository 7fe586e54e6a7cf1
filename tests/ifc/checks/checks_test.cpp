/*
 * Tests the single checks applied to an IFC model. Each check returns an ErrorCode that is empty
 * when the input passes and holds a code such as "ED1000-1" when it fails. The tests follow the
 * order in which a file meets the checks: input path, opening and schema, property-set layout, the
 * set name's version and date, numeric values, and finally the per-property checks of the v1.3 and
 * v0.2 layouts against a CodedataIndex built from the fixture's tree code. Each test is a table of
 * cases. code_or_none turns a pass into "none", so one column can hold both passes and failures.
 */
#include "ifc/checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ifc/fixtures/ifc_fixture.hpp"
#include "shared/util.hpp"

namespace zn::ifc {
namespace {

using test::ModelBuilder;
using test::TempDir;

std::string code_or_none(const ErrorCode& c) { return c.value_or("none"); }

// ---- paths ----

TEST(CheckInputPath, BlankInputIsED1000) {
  // Blank counts the full-width space U+3000 and tab as well as ASCII spaces. A path with a
  // leading space but other characters after it is not blank.
  struct Case { std::string path, expected; };
  const std::vector<Case> cases = {
      {"", "ED1000-1"}, {"   ", "ED1000-1"}, {"\u3000\t", "ED1000-1"}, {"a.ifc", "none"}, {" a", "none"}};
  for (const Case& c : cases) EXPECT_EQ(code_or_none(check_input_path(c.path)), c.expected) << "[" << c.path << "]";
}

// A path of exactly `chars` characters inside dir, ending in ".ifc"; `unit` fills it.
std::string path_of(const std::string& dir, std::size_t chars, const std::string& unit) {
  // The separator is added here, so dir itself must not end in "/".
  std::string p = dir + "/";
  // n counts code points, not bytes, so the three-byte unit "あ" adds one character just as "a"
  // does. For example, if "dir/" is 21 code points, n starts at 25 and the loop adds 235 units to
  // reach 260.
  std::size_t n = code_point_count(p) + 4;  // ".ifc"
  // If the directory alone already reaches chars, no unit is added and the path comes out longer
  // than asked.
  while (n < chars) {
    p += unit;
    ++n;
  }
  return p + ".ifc";
}

TEST(CheckIfcPath, LengthExtensionAndFileInThatOrder) {
  TempDir dir;
  const std::string d = dir.path().string();
  const std::string upper = dir.write("model.IFC", "x");
  const std::string plain = dir.write("model.ifc", "x");
  dir.write("backup.ifc.bak", "x");
  dir.write("noext", "x");
  dir.write(".ifc", "x");
  // A directory whose name ends in .ifc has the right extension but is not a file.
  std::filesystem::create_directories(dir.path() / "folder.ifc");
  struct Case { std::string name, path, expected; };
  // The expected codes fix the order of the checks. Length comes first, so a 300-character ".txt"
  // path gives the length code. Next comes the extension, which is compared case-blind, and last
  // whether the file exists. 260 characters pass and 261 fail, counted in characters even when the
  // bytes are far more. A name that is only ".ifc" has no extension, and the folder fails like a
  // missing file.
  const std::vector<Case> cases = {
      {"260 characters pass the length check", path_of(d, 260, "a"), "ED2000-1"},
      {"261 characters", path_of(d, 261, "a"), "ED1001-1"},
      {"260 characters of more than 260 bytes", path_of(d, 260, "あ"), "ED2000-1"},
      {"261 characters of several bytes each", path_of(d, 261, "あ"), "ED1001-1"},
      {"too long and wrong extension: length first", std::string(300, 'a') + ".txt", "ED1001-1"},
      {"capital extension", upper, "none"},
      {"lower-case extension", plain, "none"},
      {"extension after .ifc", d + "/backup.ifc.bak", "ED1001-2"},
      {"no extension", d + "/noext", "ED1001-2"},
      {"only a leading dot", d + "/.ifc", "ED1001-2"},
      {"folder named .ifc", d + "/folder.ifc", "ED2000-1"},
      {"missing file", d + "/missing.ifc", "ED2000-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(code_or_none(check_ifc_path(c.path)), c.expected) << c.name;
}

// ---- opening ----

TEST(GetValidIfcModel, SchemaAndProjectChecks) {
  TempDir dir;
  // Builds a model text with the given schema and the given number of projects, so schema and
  // project count vary independently.
  auto model = [](std::string schema, int projects) {
    ModelBuilder b(schema);
    for (int i = 0; i < projects; ++i) b.project();
    return b.text();
  };
  struct Case { std::string name, bytes, expected; };
  // Only IFC2X3, IFC4 and IFC4X3_ADD2 pass. Other schemas of the same families give ED3000-2. Text
  // that is not a model, or a header cut short, gives ED3000-1. Any project count other than one
  // gives ED3001-1.
  const std::vector<Case> cases = {
      {"IFC2X3 with one project", model("IFC2X3", 1), "none"},
      {"IFC4 with one project", model("IFC4", 1), "none"},
      {"IFC4X3_ADD2 with one project", model("IFC4X3_ADD2", 1), "none"},
      {"plain text", "this is not a model\n", "ED3000-1"},
      {"broken header", "ISO-10303-21;\nHEADER;\nFILE_SCHEMA((\n", "ED3000-1"},
      {"another schema of the 4.3 family", model("IFC4X3_ADD1", 1), "ED3000-2"},
      {"another schema of the 4 family", model("IFC4X1", 1), "ED3000-2"},
      {"no project", model("IFC4", 0), "ED3001-1"},
      {"two projects", model("IFC4", 2), "ED3001-1"},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Each case writes its own file name, so no case reads the bytes of another.
    const std::string path = dir.write("m" + std::to_string(i++) + ".ifc", c.bytes);
    ValidModel v = get_valid_ifc_model(path);
    EXPECT_EQ(code_or_none(v.code), c.expected) << c.name;
    // A ValidModel holds a model exactly when it holds no code.
    EXPECT_EQ(v.model.has_value(), !v.code.has_value()) << c.name;
  }
}

TEST(CheckIfcPropertySet, LayoutsByNamePrefixOfPropertySetsOnly) {
  struct Case { std::string name; std::vector<std::string> sets; bool element_quantity; std::string expected; };
  // The layout is found by the set name's prefix, with or without an underscore after it. A model
  // holding both prefixes fails with ED3100-2 even when no object uses either set. Other names, an
  // unnamed set ("$") and an IfcElementQuantity with a matching name give ED3100-1, so only
  // property sets count.
  const std::vector<Case> cases = {
      {"v1.3 only", {"工事工種体系_202501_01"}, false, "none"},
      {"v0.2 only", {"数量情報_202501_01"}, false, "none"},
      {"prefix without underscore counts", {"工事工種体系"}, false, "none"},
      {"both, attached to nothing", {"数量情報_x", "工事工種体系_x"}, false, "ED3100-2"},
      {"other names", {"Pset_BeamCommon"}, false, "ED3100-1"},
      {"no set at all", {}, false, "ED3100-1"},
      {"a set without a name", {"$"}, false, "ED3100-1"},
      {"an element quantity of that name is no property set", {}, true, "ED3100-1"},
  };
  for (const Case& c : cases) {
    ModelBuilder b;
    b.project();
    for (const std::string& n : c.sets) b.pset(n, {b.single("体系コード", "$")});
    // An element quantity is written as a raw line, since the builder's pset writes only property
    // sets.
    if (c.element_quantity) b.add("IFCELEMENTQUANTITY('Q',$," + test::s("工事工種体系_202501_01") + ",$,$,())");
    EXPECT_EQ(code_or_none(check_ifc_property_set(b.file())), c.expected) << c.name;
  }
}

// ---- the walk ----

TEST(CheckIfcPropertySetVersion, TailMustBeginWithTheVersion) {
  struct Case { std::string tail, expected; };
  // The tail passes when it begins with the version, so extra text after the version is allowed.
  // Another serial number, another month, or a tail cut short or empty fails.
  const std::vector<Case> cases = {{"202501_01", "none"},  {"202501_01_extra", "none"}, {"202501_02", "ED3102-1"},
                                   {"202412_01", "ED3102-1"}, {"", "ED3102-1"},          {"202501", "ED3102-1"}};
  for (const Case& c : cases)
    EXPECT_EQ(code_or_none(check_ifc_property_set_version(c.tail, "202501_01")), c.expected) << c.tail;
}

TEST(CountsForMultiplePsets, LayoutHeadThenYearMonthAfterTheFirstUnderscore) {
  struct Case { std::string name; bool counts; };
  // A name counts when it starts with one of the two heads, may have more characters before its
  // first underscore, and the text after that underscore begins with the year-month. A second
  // underscore before the date, no underscore, another head, or anything in front of the head does
  // not count.
  const std::vector<Case> cases = {
      {"工事工種体系_202501_01", true},   {"数量情報_202501_99", true},    {"工事工種体系_202412_01", false},
      {"工事工種体系X_202501_01", true},  {"数量情報ABC_202501_01", true}, {"工事工種体系X_Y_202501_01", false},
      {"工事工種体系202501", false},      {"Pset_202501", false},          {"X工事工種体系_202501_01", false}};
  for (const Case& c : cases) EXPECT_EQ(counts_for_multiple_psets(c.name, "202501"), c.counts) << c.name;
  // One set for an object passes, and two give ED3101-1.
  EXPECT_EQ(code_or_none(check_multiple_psets_for_an_object(1)), "none");
  EXPECT_EQ(code_or_none(check_multiple_psets_for_an_object(2)), "ED3101-1");
}

TEST(ExtractDate, FirstRunOfSixDigitsUnderscoreTwoDigits) {
  struct Case { std::string name, expected; };
  // The pattern is six digits, an underscore and two digits, taken at its first fit anywhere in
  // the name. In "_2025011_01" the first fit starts at the second digit, which gives "025011_01".
  // Of two fits, as in the last case, the first one wins.
  const std::vector<Case> cases = {
      {"工事工種体系_202501_01", "202501_01"},
      {"数量情報_２０２５０１_０１", "２０２５０１_０１"},  // full-width digits count and stay as written
      {"工事工種体系_2025011_01", "025011_01"},            // the first place where the pattern fits
      {"工事工種体系_202501_0", "none"},
      {"工事工種体系", "none"},
      {"a_123456_12_654321_21", "123456_12"},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_date(c.name).value_or("none"), c.expected) << c.name;
}

// ---- numbers ----

PropertyValue text_value(std::string_view t) {
  // A TEXT value, used to feed the text grammar of the numeric checks.
  PropertyValue v;
  v.kind = PropertyValue::Kind::TEXT;
  v.text = t;
  return v;
}

TEST(CheckPositiveValue, AbsentNotANumberAndZero) {
  // A default PropertyValue stands for an absent value.
  PropertyValue absent, zero_int, zero_real, five_int, real;
  zero_int.kind = five_int.kind = PropertyValue::Kind::INTEGER;
  // five_int holds -5. The check rejects zero, not negative numbers.
  five_int.integer = -5;
  zero_real.kind = real.kind = PropertyValue::Kind::REAL;
  real.real = 2.5;
  struct Case { std::string name; PropertyValue value; std::string expected; };
  // Text follows a grammar of its own. Blanks around the number, single underscores between
  // digits, full-width digits and exponents are accepted. nan and inf in any spelling, values
  // beyond a double, and hexadecimal are no numbers (ED3601-2). A zero of any sign or form gives
  // ED3601-3.
  const std::vector<Case> cases = {
      {"absent", absent, "ED3601-1"},
      {"integer 0", zero_int, "ED3601-3"},
      {"real 0.0", zero_real, "ED3601-3"},
      {"negative integer passes", five_int, "none"},
      {"real", real, "none"},
      {"text 0.0", text_value("0.0"), "ED3601-3"},
      {"text -0", text_value("-0"), "ED3601-3"},
      {"text -5", text_value("-5"), "none"},
      {"letters", text_value("12m"), "ED3601-2"},
      {"empty text", text_value(""), "ED3601-2"},
      {"blanks around", text_value(" 1.5 "), "none"},
      {"underscore between digits", text_value("1_000"), "none"},
      {"two underscores", text_value("1__0"), "ED3601-2"},
      {"leading underscore", text_value("_1"), "ED3601-2"},
      {"full-width digits", text_value("１２"), "none"},
      {"exponent", text_value("1.5E-3"), "none"},
      {"nan", text_value("nan"), "ED3601-2"},
      {"NaN with a sign", text_value("-NaN"), "ED3601-2"},
      {"inf", text_value("inf"), "ED3601-2"},
      {"-Infinity", text_value("-Infinity"), "ED3601-2"},
      {"beyond a double", text_value("1e999"), "ED3601-2"},
      {"hexadecimal", text_value("0x10"), "ED3601-2"},
  };
  // The caller passes the code prefix, and the check adds the suffix for the kind of fault.
  for (const Case& c : cases) EXPECT_EQ(code_or_none(check_positive_value(c.value, "ED3601")), c.expected) << c.name;
}

TEST(ConvertQuantity, SameGrammarAsTheCheck) {
  struct Case { std::string text; Quantity::Kind kind; double value; };
  // A text without a point or exponent becomes INTEGER. A point or an exponent makes it REAL, so
  // "1e3" is the real 1000 and "5." is the real 5. Texts that the check rejects become MISSING.
  const std::vector<Case> cases = {
      {"12", Quantity::Kind::INTEGER, 12},       {"1_000", Quantity::Kind::INTEGER, 1000},
      {"１２", Quantity::Kind::INTEGER, 12},     {" -3 ", Quantity::Kind::INTEGER, -3},
      {"1.5", Quantity::Kind::REAL, 1.5},        {"1e3", Quantity::Kind::REAL, 1000},
      {"5.", Quantity::Kind::REAL, 5},           {"１_２.５", Quantity::Kind::REAL, 12.5},
      {"abc", Quantity::Kind::MISSING, 0},       {"nan", Quantity::Kind::MISSING, 0},
      {"INF", Quantity::Kind::MISSING, 0},       {"", Quantity::Kind::MISSING, 0},
  };
  for (const Case& c : cases) {
    const Quantity q = convert_quantity(text_value(c.text));
    EXPECT_EQ(q.kind, c.kind) << c.text;
    // The value is compared only for the two numeric kinds, since MISSING carries none.
    if (q.kind == Quantity::Kind::INTEGER) {
      EXPECT_EQ(q.integer, static_cast<std::int64_t>(c.value)) << c.text;
    } else if (q.kind == Quantity::Kind::REAL) {
      EXPECT_DOUBLE_EQ(q.real, c.value) << c.text;
    }
  }
  // An absent value is MISSING as well.
  EXPECT_EQ(convert_quantity(PropertyValue{}).kind, Quantity::Kind::MISSING);
}

// ---- the v1.3 checks ----

TEST(CheckCodesAndNames, AbsentUnderscoresAndTreeCode) {
  const CodedataIndex index(*test::tree_code());
  const CodedataIndex::Row* row = index.by_code("10_20_30_40_50");
  ASSERT_NE(row, nullptr);
  struct Case { std::optional<std::string> text; const CodedataIndex::Row* row; std::string codes, names; };
  // Codes and names are checked apart. Absent text gives -1, and a count of parts other than five
  // gives -2. With no row, the code gives -3 and the name is not compared. Otherwise the name is
  // compared with the row's name (-3 when they differ) after ASCII spaces are removed on both
  // sides, so "舗 装" matches but a trailing full-width space does not.
  const std::vector<Case> cases = {
      {std::nullopt, row, "ED3501-1", "ED3502-1"},
      {"10_20_30_40", row, "ED3501-2", "ED3502-2"},
      {"10_20_30_40_50_60", row, "ED3501-2", "ED3502-2"},
      {"10_20_30_40_50", nullptr, "ED3501-3", "none"},  // no rows: no name comparison
      {"10_20_30_40_50", row, "none", "ED3502-3"},
      {"土木_道路_舗装_表層_材料", row, "none", "none"},  // checked as a code it has rows here too
      {"土木_道路_舗 装_表層_材料 ", row, "none", "none"},  // ASCII spaces left out on both sides
      {"土木_道路_舗装_表層_材料　", row, "none", "ED3502-3"},  // a full-width space is no ASCII space
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> t;
    // Absent text is std::nullopt, not an empty view.
    if (c.text) t = *c.text;
    EXPECT_EQ(code_or_none(check_codes(t, c.row, "ED3501")), c.codes) << c.text.value_or("absent");
    EXPECT_EQ(code_or_none(check_names(t, c.row, "ED3502")), c.names) << c.text.value_or("absent");
  }
}

TEST(CheckQuantityDescription, AbsentUnderscoresAndCodeDescription) {
  struct Case { std::optional<std::string> description; std::string code, expected; };
  // An empty code means there is no code description yet, so any description passes then.
  const std::vector<Case> cases = {
      {std::nullopt, "10_20_30_40_50", "ED3602-1"},
      {"10_20", "10_20_30_40_50", "ED3602-2"},
      {"11_21_31_41_51", "10_20_30_40_50", "ED3602-3"},
      {"11_21_31_41_51", "", "none"},  // no code description yet: nothing to compare
      {"10_20_30_40_50", "10_20_30_40_50", "none"},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> d;
    if (c.description) d = *c.description;
    EXPECT_EQ(code_or_none(check_quantity_description_mvd13(d, c.code, "ED3602")), c.expected)
        << c.description.value_or("absent") << " / " << c.code;
  }
}

TEST(CheckSpecName, TwoUnderscoresNumberAsWrittenNameWidthBlind) {
  const CodedataIndex index(*test::tree_code());
  // Rows are looked up by the code together with the answer code.
  const CodedataIndex::Row& material = *index.by_code_answer_code("10_20_30_40_50", "R_1_1");
  const CodedataIndex::Row& thickness = *index.by_code_answer_code("10_20_30_40_50", "R_2_5");
  struct Case { std::string name; const CodedataIndex::Row* row; std::string expected; };
  // The spec name must split into three parts at exactly two underscores. The question number is
  // compared as text, so "03" does not match 3. The name part is compared without regard to
  // full-width or half-width forms.
  const std::vector<Case> cases = {
      {"規格_3_材質", &material, "none"},
      {"規格_3", &material, "ED3702-1"},
      {"規格_3_材_質", &material, "ED3702-1"},
      {"規格", &material, "ED3702-1"},
      {"規格_03_材質", &material, "ED3702-2"},  // the question number is compared as written
      {"規格_4_材質", &material, "ED3702-2"},
      {"規格_3_鋼材", &material, "ED3702-2"},
      {"規格_4_厚さｍｍ", &thickness, "none"},  // full-width and half-width names compare equal
  };
  for (const Case& c : cases) EXPECT_EQ(code_or_none(check_spec_name_mvd13(c.name, *c.row, "ED3702")), c.expected) << c.name;
}

TEST(CheckAnswerAndAnswerName, HeadWholeNumberAndTailWidthBlind) {
  const CodedataIndex index(*test::tree_code());
  const CodedataIndex::Row& asphalt = *index.by_code_answer_code("10_20_30_40_50", "R_1_1");
  const CodedataIndex::Row& rc = *index.by_code_answer_code("10_20_30_40_50", "R_1_2");
  const CodedataIndex::Row& free = *index.by_code_answer_code("10_20_30_40_50", "R_2_5");
  struct Case { std::optional<std::string> value; const CodedataIndex::Row* row; std::string expected; };
  // The part before "_" is read as a whole number. Leading zeros, blanks, a plus sign and digits
  // of any script pass, while letters or nothing there give ED3703-2. The part after "_" must
  // match the row's answer name, width-blind. A row without an answer accepts any value, even an
  // absent one.
  const std::vector<Case> cases = {
      {"1_アスファルト", &asphalt, "none"},
      {std::nullopt, &asphalt, "ED3703-1"},
      {"x_アスファルト", &asphalt, "ED3703-2"},
      {"_アスファルト", &asphalt, "ED3703-2"},
      {"01_アスファルト", &asphalt, "none"},       // 01 is the whole number 1
      {" +1 _アスファルト", &asphalt, "none"},
      {"１_アスファルト", &asphalt, "none"},      // any script's digits
      {"2_アスファルト", &asphalt, "ED3703-3"},
      {"1_コンクリート", &asphalt, "ED3703-3"},
      {"2_ＲＣ", &rc, "none"},                    // full-width against half-width
      {"2", &rc, "ED3703-3"},                     // no answer name after the number
      {std::nullopt, &free, "none"},              // a row without answer accepts anything
      {"anything", &free, "none"},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> v;
    if (c.value) v = *c.value;
    EXPECT_EQ(code_or_none(check_answer_and_answer_name(v, *c.row, "ED3703")), c.expected) << c.value.value_or("absent");
  }
}

TEST(CheckAnswerNameMvd02, AbsentFreeQuestionAndUnknownAnswer) {
  const CodedataIndex index(*test::tree_code());
  const CodedataIndex::Row& material = *index.by_code_question_name("10_20_30_40_50", "材質");
  const CodedataIndex::Row& thickness = *index.by_code_question_name("10_20_30_40_50", "厚さmm");
  // The third argument is the row found for the answer, or nullptr when there is none. An unknown
  // answer fails for 材質, but passes for 厚さmm, whose question has no answers.
  EXPECT_EQ(code_or_none(check_answer_name_mvd02(std::nullopt, material, nullptr, "ED3401")), "ED3401-1");
  EXPECT_EQ(code_or_none(check_answer_name_mvd02("鉄", material, nullptr, "ED3401")), "ED3401-2");
  EXPECT_EQ(code_or_none(check_answer_name_mvd02("RC", material, &material, "ED3401")), "none");
  EXPECT_EQ(code_or_none(check_answer_name_mvd02("50", thickness, nullptr, "ED3401")), "none");
}

TEST(WholeNumberText, TreeCodeCellsCutToIntegers) {
  // Numbers are cut toward zero, so -2.7 gives "-2". A text cell is read as a number, so "04"
  // gives "4". A missing cell gives the empty text.
  EXPECT_EQ(whole_number_text(Cell{3.0}), "3");
  EXPECT_EQ(whole_number_text(Cell{-2.7}), "-2");
  EXPECT_EQ(whole_number_text(Cell{std::int64_t{12}}), "12");
  EXPECT_EQ(whole_number_text(Cell{std::string("04")}), "4");
  EXPECT_EQ(whole_number_text(Cell{Missing{}}), "");
}

}  // namespace
}  // namespace zn::ifc
