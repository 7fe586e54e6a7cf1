/*
 * Checks the processor that reads a J-LandXML file into civil rows, against the hand-written
 * documents and tree code of the shared builders. Each test writes a document into a temporary
 * folder and builds an XmlFileProcessor on it. It calls open_file first, and only on success
 * _convert_from_land_xml_to_df or convert. Path and structure faults are thrown as a JLandXMLError
 * whose what() is the error code. Value faults keep the row, land in its ErrorCode cell and are
 * counted in the DICT_ERROR register under the file name. codes_of and cell turn the register and
 * the table cells into plain values that can be compared.
 */
#include "civil/land_xml/land_xml_processor.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "estimation_xml/element.hpp"
#include "civil/fixtures/land_xml_fixture.hpp"
#include "shared/error_register.hpp"

namespace zn {
namespace {

using namespace land_xml::test;
using Codes = std::vector<std::pair<std::string, std::int64_t>>;

// A processor on a file written into its own folder, opened.
struct Opened {
  // Declared first, so it is destroyed last and the written file outlives the processor that reads
  // it.
  TempDir dir;
  // Declared before the processor, which reads the one and records into the other.
  std::shared_ptr<const CodedataTable> table = tree_code();
  DICT_ERROR errors;
  // Built in open_text only after the file is written, because the path is not known before.
  std::unique_ptr<XmlFileProcessor> p;
  // Stays nullopt when open_file returned; most tests assert this before converting.
  std::optional<std::string> thrown;  // the code of a JLandXMLError
};

// Only JLandXMLError is caught, so a parse failure still escapes the test that calls this. The
// Opened is returned even after a throw, so callers can inspect the register.
std::unique_ptr<Opened> open_text(const std::string& xml, const std::string& name = "model.xml") {
  auto o = std::make_unique<Opened>();
  // write returns the full path of the new file, which is what the processor is given.
  const std::string path = o->dir.write(name, xml);
  // The table is dereferenced from the same Opened, which was built earlier, so it lives as long
  // as the processor.
  o->p = std::make_unique<XmlFileProcessor>(VERSION, path, *o->table, o->errors);
  try {
    o->p->open_file();
  } catch (const JLandXMLError& e) {
    o->thrown = e.what();
  }
  // Opened lives on the heap, so returning it moves only the pointer, and the members the
  // processor was built from stay where they were.
  return o;
}

// The codes and counts under one file name, in register order.
Codes codes_of(const DICT_ERROR& reg, const std::string& file = "model.xml") {
  // Stays empty when the register holds nothing for that file name, so an expected {} means no
  // fault was recorded.
  Codes out;
  // find gives a pointer or null instead of throwing, which lets a clean file be checked with the
  // same call.
  if (const FileErrors* f = reg.find(file))
    for (const auto& [code, entry] : *f) out.emplace_back(code, entry.count);
  return out;
}

// Turns a cell into comparable text: the string itself, "<missing>" for a missing cell, and "<not
// text>" for anything else. This lets an absent attribute be told apart from an empty one.
std::string cell(const Table& t, std::size_t row, std::string_view column) {
  // column(column) must name an existing column and row must be in range; no bounds check is made
  // here.
  const Cell& c = t.column(column)[row];
  if (const auto* s = std::get_if<std::string>(&c)) return *s;
  return is_missing(c) ? "<missing>" : "<not text>";
}
// Converts the whole civil table on every call, which is enough for the few cells a test reads.
std::string cell(const civil::CivilTable& t, std::size_t row, std::string_view column) {
  return cell(t.to_table(), row, column);
}

// ---- opening ----------------------------------------------------------------------------

TEST(XmlFileProcessorOpen, PathFaultsAreRecordedUnderTheEmptyNameAndStopTheReading) {
  TempDir dir;
  // An existing file whose extension is upper case, used by the last case to show that the
  // extension check ignores case.
  const std::string existing = dir.write("upper.XML", document_of(cross_sect(area_surf("1"))));
  // A folder whose name ends in .xml passes every text check and fails only as EE2000-1, like a
  // file that does not exist.
  std::filesystem::create_directories(dir.path() / "folder.xml");
  // The trailing slash is part of the length that the 260-character cases count.
  const std::string base = dir.path().string() + "/";
  // 260 characters in all, naming a file that does not exist: the length passes.
  const std::string p260 = base + std::string(260 - base.size() - 4, 'a') + ".xml";
  // code is nullopt when open_file is expected to succeed.
  struct Case {
    std::string name, input;
    std::optional<std::string> code;
  };
  // Path text faults are EE1000 codes and an unreadable target is EE2000-1. The 260-character path
  // passing the length check and then failing as not found shows the limit is inclusive.
  const std::vector<Case> cases = {
      {"empty", "", "EE1000-1"},
      {"only blanks, full-width too", " \t\u3000", "EE1000-1"},
      {"261 characters", p260 + "x", "EE1000-2"},
      {"260 characters", p260, "EE2000-1"},
      {"two files", base + "a.xml;" + base + "b.xml", "EE1000-3"},
      {"other extension", base + "model.txt", "EE1000-4"},
      {"dot first", base + ".xml", "EE1000-4"},
      {"dot last", base + "model.xml.", "EE1000-4"},
      {"no such file", base + "missing.xml", "EE2000-1"},
      {"a folder", base + "folder.xml", "EE2000-1"},
      {"upper-case extension of an existing file", existing, std::nullopt},
  };
  // A new table and register for every case keeps counts from one case out of the next.
  for (const Case& c : cases) {
    const auto table = tree_code();
    DICT_ERROR reg;
    XmlFileProcessor p(VERSION, c.input, *table, reg);
    std::optional<std::string> thrown;
    try {
      p.open_file();
    } catch (const JLandXMLError& e) {
      thrown = e.what();
    }
    // The thrown text is the bare error code.
    EXPECT_EQ(thrown, c.code) << c.name;
    if (c.code) {
      // A path fault is the only entry: the register holds one file name, and that name is empty.
      ASSERT_EQ(reg.size(), 1u) << c.name;
      EXPECT_EQ(codes_of(reg, ""), (Codes{{*c.code, 1}})) << c.name;
      // Path faults are expected to carry no occurrence location.
      EXPECT_TRUE(reg.at("").at(*c.code).occurrence_location.empty()) << c.name;
    } else {
      // An accepted path leaves the register untouched.
      EXPECT_TRUE(reg.empty()) << c.name;
    }
  }
}

// Each case expects one code at most, so the first failing check stops open_file. The checks run
// in order: root namespace (EE3000), one Project (EE3001), criterion in the first Feature
// (EE3002), its value and version (EE3003), then one Alignment (EE3004). These faults go under
// "model.xml", not the empty name.
TEST(XmlFileProcessorOpen, StructureFaultsAreRecordedUnderTheFileNameInCheckingOrder) {
  const std::string body = alignments(cross_sect(area_surf("1")));
  const std::string root = std::string("<LandXML xmlns=\"") + NS + "\">";
  // Builds a Project whose applicationCriterion holds v, for the version cases.
  const auto version = [](const std::string& v) { return project(" name=\"p\"", v); };
  struct Case {
    std::string name, xml;
    std::optional<std::string> code;
  };
  // Going by these cases, the version after "MlitLandXmlVer." is read as a number. "1.10" becomes
  // 1.1 and fails as below 1.8, and "inf" passes because it is not below it. A full-width "２"
  // reads as 2, while nan and text that is not a number fail. Only the root's namespace is
  // checked, not its local name.
  const std::vector<Case> cases = {
      {"clean", document(project(), body), std::nullopt},
      {"root in no namespace, all else right", document(project(), body, "<LandXML>"), "EE3000-1"},
      {"root in another namespace", document(project(), body, "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.1\">"),
       "EE3000-1"},
      {"root prefixed, local name not looked at",
       document("<x:Project name=\"p\"><x:Feature><x:Property label=\"applicationCriterion\" "
                "value=\"MlitLandXmlVer.1.8\"/></x:Feature></x:Project><x:Alignments><x:Alignment/></x:Alignments>",
                "", std::string("<x:Root xmlns:x=\"") + NS + "\">", "</x:Root>"),
       std::nullopt},
      {"no Project", document("", body), "EE3001-1"},
      {"two Projects", document(project() + project(), body), "EE3001-1"},
      {"Project in no namespace is not one", document("<Project xmlns=\"\"/>", body), "EE3001-1"},
      {"Project without Feature", document("<Project name=\"p\"/>", body), "EE3002-1"},
      {"criterion only in the second Feature",
       document("<Project><Feature/><Feature>" + prop("applicationCriterion", "MlitLandXmlVer.1.8") +
                    "</Feature></Project>",
                body),
       "EE3002-1"},
      {"first Feature nested deeper counts",
       document("<Project><Units><Feature>" + prop("applicationCriterion", "MlitLandXmlVer.1.8") +
                    "</Feature></Units></Project>",
                body),
       std::nullopt},
      {"two criteria", document("<Project><Feature>" + prop("applicationCriterion", "MlitLandXmlVer.1.8") +
                                    prop("applicationCriterion", "MlitLandXmlVer.1.8") + "</Feature></Project>",
                                body),
       "EE3002-1"},
      {"criterion without value",
       document("<Project><Feature>" + prop("applicationCriterion", std::nullopt) + "</Feature></Project>", body),
       "EE3003-1"},
      {"no MlitLandXml", document(version("LandXmlVer.1.8"), body), "EE3003-2"},
      {"MlitLandXml in other case", document(version("mlitlandxmlVer.1.8"), body), "EE3003-2"},
      {"version 1.8", document(version("MlitLandXmlVer.1.8"), body), std::nullopt},
      {"version 2.0", document(version("MlitLandXmlVer.2.0"), body), std::nullopt},
      {"version 1.10 reads as 1.1", document(version("MlitLandXmlVer.1.10"), body), "EE3003-3"},
      {"version 1.7", document(version("MlitLandXmlVer.1.7"), body), "EE3003-3"},
      {"nothing after MlitLandXml", document(version("MlitLandXml"), body), "EE3003-3"},
      {"version text not a number", document(version("MlitLandXmlVer.x"), body), "EE3003-3"},
      {"version nan is unreadable", document(version("MlitLandXmlVer.nan"), body), "EE3003-3"},
      {"version -NaN is unreadable", document(version("MlitLandXmlVer.-NaN"), body), "EE3003-3"},
      {"version inf is not below", document(version("MlitLandXmlVer.inf"), body), std::nullopt},
      {"version -Infinity is below", document(version("MlitLandXmlVer.-Infinity"), body), "EE3003-3"},
      {"full-width digits", document(version("MlitLandXmlVer.\uFF12"), body), std::nullopt},
      {"no Alignment", document(project(), "<Alignments/>"), "EE3004-1"},
      {"two Alignments with one Alignment each",
       document(project(), "<Alignments><Alignment/></Alignments><Alignments><Alignment/></Alignments>"), "EE3004-1"},
      {"Alignment in another namespace is not one",
       document(project(), "<Alignments><Alignment xmlns=\"urn:other\"/></Alignments>"), "EE3004-1"},
  };
  // Each case has its own folder and register through open_text.
  for (const Case& c : cases) {
    auto o = open_text(c.xml);
    EXPECT_EQ(o->thrown, c.code) << c.name;
    // On a fault the register holds exactly that code once; a clean case leaves it empty.
    if (c.code) EXPECT_EQ(codes_of(o->errors), (Codes{{*c.code, 1}})) << c.name;
    else EXPECT_TRUE(o->errors.empty()) << c.name;
  }
}

// A document that is not well-formed must fail with a general exception naming the file and
// position, not a catalogue code, and it must record nothing.
TEST(XmlFileProcessorOpen, UnreadableFileIsNotACatalogueFault) {
  TempDir dir;
  const std::string path = dir.write("bad.xml", "<?xml version=\"1.0\"?>\n<LandXML>\n  <Project>\n</LandXML>\n");
  const auto table = tree_code();
  DICT_ERROR reg;
  XmlFileProcessor p(VERSION, path, *table, reg);
  try {
    p.open_file();
    // Reached only if open_file returned, which this document must never allow.
    FAIL() << "no exception";
  } catch (const JLandXMLError&) {
    // Caught ahead of std::exception, so a JLandXMLError fails the test instead of reaching the
    // message checks.
    FAIL() << "a parse failure must not be a JLandXMLError";
  } catch (const std::exception& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(path), std::string::npos) << what;
    EXPECT_NE(what.find("line 4"), std::string::npos) << what;
    EXPECT_NE(what.find("column"), std::string::npos) << what;
  }
  // A parse failure is reported only by the exception.
  EXPECT_TRUE(reg.empty());
}

// ---- the rows of a clean file -----------------------------------------------------------

TEST(XmlFileProcessorConvert, CleanFileGivesOneRowPerQuantitySurface) {
  // An item unknown as A1 but present as B1 with no answers, whose tree-code answer cell is empty
  // text, so it raises no answer fault.
  Item b1;
  b1.l4 = "B1";
  b1.answers = {};
  b1.accounting_length = "5";
  Item two;
  // Given unsorted, these answers are expected back sorted as "1-1,1-2".
  two.answers = {"1-2", "1-1"};
  // Three surfaces in the first CrossSect and one in the second. The areaCut has no side and the
  // B1 surface has side "", and both give an empty Side cell. "1e2" stays as written in
  // LengthArea.
  const std::string xml = document_of(
      cross_sect(area_surf("12.5", two, "left") + slope_surf("3.25", Item{}, "right") +
                 surf("areaCut", " area=\"2\"", feature(item_props(Item{})))) +
      cross_sect(area_surf("1e2", b1, ""), " name=\"No.2\" sta=\"40\""));
  auto o = open_text(xml);
  ASSERT_FALSE(o->thrown);
  // Needs the successful open_file above; it reads the tree that call loaded.
  const LandXmlConversion c = o->p->_convert_from_land_xml_to_df();
  EXPECT_TRUE(o->errors.empty());
  // Every row shares codeL0 "1" and codeL1 "10", so each set holds one member.
  EXPECT_EQ(c.l0_codes, (std::set<std::string>{"1"}));
  EXPECT_EQ(c.l1_codes, (std::set<std::string>{"10"}));

  const Table t = c.df_civil.to_table();
  EXPECT_EQ(t.column_names(), civil::civil_columns());
  // One row per quantity surface, in document order.
  ASSERT_EQ(t.row_count(), 4u);
  using Row = std::vector<std::string>;
  // Written from the file above: ProjectName .. CodeAnswer, then the six empty columns.
  const std::vector<Row> expected = {
      {"工事A", "No.1", "20.0", "left", "12.5", "10", VERSION, "1", "10", "100", "1000", "A1", "1-1,1-2"},
      {"工事A", "No.1", "20.0", "right", "3.25", "10", VERSION, "1", "10", "100", "1000", "A1", "1-1"},
      {"工事A", "No.1", "20.0", "", "2", "10", VERSION, "1", "10", "100", "1000", "A1", "1-1"},
      {"工事A", "No.2", "40", "", "1e2", "5", VERSION, "1", "10", "100", "1000", "B1", ""},
  };
  // Columns past the thirteen listed must be empty text, so a missing cell there would fail as
  // "<missing>".
  for (std::size_t r = 0; r < expected.size(); ++r) {
    for (std::size_t col = 0; col < t.column_count(); ++col) {
      const std::string want = col < expected[r].size() ? expected[r][col] : "";
      EXPECT_EQ(cell(t, r, t.column_names()[col]), want) << "row " << r << " " << t.column_names()[col];
    }
  }
}

// Every itemAnswer is one answer, also when its value is empty or absent: the sorted values
// are joined with one "," between every two.
TEST(XmlFileProcessorConvert, CodeAnswerKeepsEmptyAnswers) {
  // An itemAnswer Property with no value attribute at all.
  const std::string absent = prop("itemAnswer", std::nullopt);
  struct Case {
    std::vector<std::string> answers;
    std::string extra;  // further Properties of the Feature
    std::string expected;
  };
  // Empty texts sort before "1-1". An absent value counts as an empty answer, as in the fourth
  // case. A single empty answer joins to "", the same as no answer.
  const std::vector<Case> cases = {
      {{"", "", "1-1"}, "", ",,1-1"},
      {{"1-1", ""}, "", ",1-1"},
      {{"1-2", "1-1"}, "", "1-1,1-2"},
      {{"1-1"}, absent + absent, ",,1-1"},
      {{""}, "", ""},
  };
  for (const Case& c : cases) {
    Item item;
    item.answers = c.answers;
    // No side attribute, so only the answer column varies between cases.
    auto o = open_text(document_of(cross_sect(surf("areaFill", " area=\"1\"", feature(item_props(item) + c.extra)))));
    ASSERT_FALSE(o->thrown);
    const Table t = o->p->_convert_from_land_xml_to_df().df_civil.to_table();
    ASSERT_EQ(t.row_count(), 1u) << c.expected;
    // The expected text doubles as the case label.
    EXPECT_EQ(cell(t, 0, "CodeAnswer"), c.expected) << c.expected;
  }
}

// The foreign CrossSect sets a default namespace that its nested areaFill inherits, so its whole
// subtree is skipped and only the area 7 row is left.
TEST(XmlFileProcessorConvert, OnlyElementsOfTheLandXmlNamespaceAreRead) {
  const std::string foreign = "<CrossSect xmlns=\"urn:other\" name=\"X\" sta=\"1\">" + area_surf("1") + "</CrossSect>";
  const std::string xml = document_of(foreign + cross_sect(area_surf("7")));
  auto o = open_text(xml);
  ASSERT_FALSE(o->thrown);
  const LandXmlConversion c = o->p->_convert_from_land_xml_to_df();
  ASSERT_EQ(c.df_civil.row_count(), 1u);
  EXPECT_EQ(cell(c.df_civil, 0, "LengthArea"), "7");
}

// A surface gives a row only if its desc is 数量, its name matches exactly, and it holds exactly one
// unnamed Feature. "slopeFill" and "AreaFill" fail on case. When the file yields no row, EE3100-1
// is recorded once. The last case lists it after EE3200-1, so it is recorded after the surfaces
// are walked.
TEST(XmlFileProcessorConvert, SurfacesThatAreNotQuantitySurfacesGiveNoRow) {
  const std::string f = feature(item_props(Item{}));
  struct Case {
    std::string name, surfaces;
    Codes codes;
  };
  const std::vector<Case> cases = {
      {"desc absent", surf("areaFill", " area=\"1\"", f, ""), {{"EE3100-1", 1}}},
      {"desc different", surf("areaFill", " area=\"1\"", f, " desc=\"計画\""), {{"EE3100-1", 1}}},
      {"AreaFill", surf("AreaFill", " area=\"1\"", f), {{"EE3100-1", 1}}},
      {"slopeFill", surf("slopeFill", "", feature(prop("length", "1") + item_props(Item{}))), {{"EE3100-1", 1}}},
      {"only a named Feature", surf("areaFill", " area=\"1\"", feature(item_props(Item{}), " name=\"x\"")),
       {{"EE3100-1", 1}}},
      {"no Feature", surf("areaFill", " area=\"1\"", ""), {{"EE3100-1", 1}}},
      {"two unnamed Features, twice",
       surf("areaFill", " area=\"1\"", f + f) + surf("SlopeFill", "", f + f), {{"EE3200-1", 2}, {"EE3100-1", 1}}},
  };
  for (const Case& c : cases) {
    auto o = open_text(document_of(cross_sect(c.surfaces)));
    ASSERT_FALSE(o->thrown) << c.name;
    const LandXmlConversion conv = o->p->_convert_from_land_xml_to_df();
    // Both the count and empty() are checked, so a table with columns but no rows also counts as
    // empty.
    EXPECT_EQ(conv.df_civil.row_count(), 0u) << c.name;
    EXPECT_TRUE(conv.df_civil.empty()) << c.name;
    EXPECT_EQ(codes_of(o->errors), c.codes) << c.name;
  }
}

// A surface with two unnamed Features is skipped alone. The next surface still gives a row, so no
// EE3100-1 is raised.
TEST(XmlFileProcessorConvert, TwoUnnamedFeaturesSkipOnlyThatSurface) {
  const std::string f = feature(item_props(Item{}));
  // The first surface is the faulty one, so the row that survives has area 2.
  auto o = open_text(document_of(cross_sect(surf("areaFill", " area=\"1\"", f + f) + area_surf("2"))));
  const LandXmlConversion c = o->p->_convert_from_land_xml_to_df();
  ASSERT_EQ(c.df_civil.row_count(), 1u);
  EXPECT_EQ(cell(c.df_civil, 0, "LengthArea"), "2");
  EXPECT_EQ(codes_of(o->errors), (Codes{{"EE3200-1", 1}}));
}

// ---- value faults -----------------------------------------------------------------------

struct ValueCase {
  std::string name;
  std::string surface;      // one quantity surface in a clean CrossSect
  std::string error_code;   // the row's ErrorCode
  Codes codes;              // the register
};

// Puts each surface alone in a clean CrossSect. Each value fault keeps its single row and is
// marked in ErrorCode. No register entry may carry an occurrence location.
void run_value_cases(const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases) {
    auto o = open_text(document_of(cross_sect(c.surface)));
    ASSERT_FALSE(o->thrown) << c.name;
    const LandXmlConversion conv = o->p->_convert_from_land_xml_to_df();
    ASSERT_EQ(conv.df_civil.row_count(), 1u) << c.name;
    EXPECT_EQ(cell(conv.df_civil, 0, "ErrorCode"), c.error_code) << c.name;
    EXPECT_EQ(codes_of(o->errors), c.codes) << c.name;
    // Skipped for clean cases, whose register holds no entry for the file.
    if (const FileErrors* f = o->errors.find("model.xml")) {
      for (const auto& [code, entry] : *f) {
        EXPECT_TRUE(entry.occurrence_location.empty()) << c.name << " " << code;
      }
    }
  }
}

// Absent or empty gives -1, text that is no finite number gives -2, and a negative value gives -3.
// "-0" is not below zero. A value too large for a total, such as 12.E+995, counts as unreadable
// while 1e26 passes. Underscores between digits and full-width digits are accepted.
TEST(XmlFileProcessorConvert, AreaFaults) {
  // Every case shares the same clean item Properties; only the area attribute varies.
  const auto area = [](const std::string& attrs) { return surf("areaFill", attrs, feature(item_props(Item{}))); };
  run_value_cases({
      {"area absent", area(""), "EE3201-1", {{"EE3201-1", 1}}},
      {"area empty", area(" area=\"\""), "EE3201-1", {{"EE3201-1", 1}}},
      {"area blank", area(" area=\" \""), "EE3201-2", {{"EE3201-2", 1}}},
      {"area abc", area(" area=\"abc\""), "EE3201-2", {{"EE3201-2", 1}}},
      {"area nan", area(" area=\"nan\""), "EE3201-2", {{"EE3201-2", 1}}},
      {"area Infinity", area(" area=\"Infinity\""), "EE3201-2", {{"EE3201-2", 1}}},
      {"area -inf", area(" area=\"-inf\""), "EE3201-2", {{"EE3201-2", 1}}},
      {"area below zero", area(" area=\"-0.1\""), "EE3201-3", {{"EE3201-3", 1}}},
      {"area -0", area(" area=\"-0\""), "", {}},
      {"area beyond what a total can round", area(" area=\"12.E+995\""), "EE3201-2", {{"EE3201-2", 1}}},
      {"area just within it", area(" area=\"1e26\""), "", {}},
      {"area with underscore and full-width digits", area(" area=\"1_0\uFF12\""), "", {}},
  });
}

TEST(XmlFileProcessorConvert, FeatureValueFaults) {
  const auto slope = [](const std::string& props) { return surf("SlopeFill", "", feature(props)); };
  const auto area = [](const std::string& props) { return surf("areaFill", " area=\"1\"", feature(props)); };
  const std::string item = item_props(Item{});
  Item l2_missing_unknown;  // unknown item, but codeL2 is unset: no tree-code check
  l2_missing_unknown.l4 = "ZZ";
  // Removing codeL2 afterwards leaves the rest of the item intact. The case then expects only
  // EE3305-1 and no EE3309-1 for the unknown ZZ.
  std::string no_l2 = item_props(l2_missing_unknown);
  no_l2.erase(no_l2.find(prop("codeL2", "100")), prop("codeL2", "100").size());
  // An empty codeL3 is still looked up in the tree code, and no row has an empty L3 cell.
  Item blank_l3;
  blank_l3.l3 = "";
  // The suffixes follow one pattern. -1 is absent or repeated, since duplicates count as a fault
  // of the same kind; -2 is present without value, -3 unreadable and -4 below zero. length is read
  // only on slope surfaces. codeCriterion is compared as text, so "202501_1" differs from
  // "202501_01". Absent itemAnswer values give one EE3308-1 per Feature, and no EE3309-1 is
  // expected for "zz" then.
  run_value_cases({
      {"length absent", slope(item), "EE3300-1", {{"EE3300-1", 1}}},
      {"length twice", slope(prop("length", "1") + prop("length", "1") + item), "EE3300-1", {{"EE3300-1", 1}}},
      {"length without value", slope(prop("length", std::nullopt) + item), "EE3300-2", {{"EE3300-2", 1}}},
      {"length abc", slope(prop("length", "abc") + item), "EE3300-3", {{"EE3300-3", 1}}},
      {"length inf", slope(prop("length", "inf") + item), "EE3300-3", {{"EE3300-3", 1}}},
      {"length NaN", slope(prop("length", "NaN") + item), "EE3300-3", {{"EE3300-3", 1}}},
      {"length below zero", slope(prop("length", "-2") + item), "EE3300-4", {{"EE3300-4", 1}}},
      {"length is not read on an area surface", area(prop("length", "abc") + item), "", {}},
      {"accountingLength three times",
       area(prop("accountingLength", "1") + prop("accountingLength", "1") + item), "EE3301-1", {{"EE3301-1", 1}}},
      {"accountingLength nan", area(item_props(Item{.accounting_length = "nan"})), "EE3301-3", {{"EE3301-3", 1}}},
      {"accountingLength -Infinity", area(item_props(Item{.accounting_length = "-Infinity"})), "EE3301-3",
       {{"EE3301-3", 1}}},
      {"accountingLength below zero", area(item_props(Item{.accounting_length = "-1"})), "EE3301-4",
       {{"EE3301-4", 1}}},
      {"codeCriterion without its leading zero", area(item_props(Item{.code_criterion = "202501_1"})), "EE3302-3",
       {{"EE3302-3", 1}}},
      {"codeCriterion twice", area(prop("codeCriterion", VERSION) + item), "EE3302-1", {{"EE3302-1", 1}}},
      {"codeL2 absent: no tree-code check", area(no_l2), "EE3305-1", {{"EE3305-1", 1}}},
      {"codeL0 without value", area(prop("codeL0", std::nullopt) + prop("codeL1", "10") + prop("codeL2", "100") +
                                    prop("codeL3", "1000") + prop("codeL4", "A1") +
                                    prop("accountingLength", "1") + prop("codeCriterion", VERSION)),
       "EE3303-2", {{"EE3303-2", 1}}},
      {"an empty code is compared", area(item_props(blank_l3)), "EE3309-1", {{"EE3309-1", 1}}},
      {"answers without value, once per Feature", area(item + prop("itemAnswer", std::nullopt) +
                                                       prop("itemAnswer", std::nullopt) + prop("itemAnswer", "zz")),
       "EE3308-1", {{"EE3308-1", 1}}},
      {"two unknown answers", area(item_props(Item{.answers = {"1-9", "1-1", "8-8"}})), "EE3309-1,EE3309-1",
       {{"EE3309-1", 2}}},
      {"answer matched against a cell that is not text", area(item_props(Item{.l4 = "", .answers = {"9-9"}})),
       "EE3309-1", {{"EE3309-1", 1}}},
      {"item without answers known to the tree code", area(item_props(Item{.l4 = "B1", .answers = {}})), "", {}},
      {"item without answers whose answer cell is missing",
       area(item_props(Item{.l0 = "2", .l1 = "20", .l2 = "200", .l3 = "2000", .l4 = "C1", .answers = {}})), "", {}},
      {"item without answers unknown to the tree code", area(item_props(Item{.l4 = "ZZ", .answers = {}})),
       "EE3309-1", {{"EE3309-1", 1}}},
      {"Property without label is ignored", area(prop(std::nullopt, "x") + item), "", {}},
      {"unknown label is ignored", area(prop("other", "x") + item), "", {}},
  });
}

// The order within a row is area or length, then accountingLength, codeCriterion and answers, then
// the CrossSect name and station. The register keeps codes in the order they first appear, across
// rows.
TEST(XmlFileProcessorConvert, RowCodesFollowTheCheckingOrder) {
  Item unknown;
  // A criterion other than VERSION gives EE3302-3; the two unknown answers give EE3309-1 twice.
  unknown.code_criterion = "202412_01";
  unknown.answers = {"7-7", "8-8"};
  // "x" is unreadable both as a length, giving EE3301-3, and as a criterion, giving EE3302-3.
  Item faulty;
  faulty.accounting_length = "x";
  faulty.code_criterion = "x";
  // With no name the first row gets EE3400-1, and "x" as station gets EE3401-2.
  const std::string cs1 = cross_sect(area_surf("-1", unknown), " sta=\"x\"");
  // Row two pairs a negative length (EE3300-4) with an absent answer (EE3308-1). Its name is a
  // full-width space, which counts as blank (EE3400-2).
  const std::string cs2 = cross_sect(surf("SlopeFill", "", feature(prop("length", "-3") + item_props(faulty) +
                                                                    prop("itemAnswer", std::nullopt))),
                                     " name=\"\u3000\" sta=\"5\"");
  auto o = open_text(document_of(cs1 + cs2));
  const LandXmlConversion c = o->p->_convert_from_land_xml_to_df();
  ASSERT_EQ(c.df_civil.row_count(), 2u);
  EXPECT_EQ(cell(c.df_civil, 0, "ErrorCode"), "EE3201-3,EE3302-3,EE3309-1,EE3309-1,EE3400-1,EE3401-2");
  // The absent name stays missing rather than becoming empty text.
  EXPECT_EQ(cell(c.df_civil, 0, "CrossSectName"), "<missing>");
  // An unreadable station is still copied as written.
  EXPECT_EQ(cell(c.df_civil, 0, "CrossSectSta"), "x");
  EXPECT_EQ(cell(c.df_civil, 1, "ErrorCode"), "EE3300-4,EE3301-3,EE3302-3,EE3308-1,EE3400-2");
  EXPECT_EQ(codes_of(o->errors), (Codes{{"EE3201-3", 1},
                                                {"EE3302-3", 2},
                                                {"EE3309-1", 2},
                                                {"EE3400-1", 1},
                                                {"EE3401-2", 1},
                                                {"EE3300-4", 1},
                                                {"EE3301-3", 1},
                                                {"EE3308-1", 1},
                                                {"EE3400-2", 1}}));
}

// Each CrossSect fault marks every row of that CrossSect but is counted once per CrossSect. Here
// three rows plus one row give a count of 2. "+INF" is unreadable, like nan.
TEST(XmlFileProcessorConvert, CrossSectFaultsCountOncePerCrossSectAndStandInEveryRow) {
  struct Case {
    std::string name, attrs, row_code;
  };
  const std::vector<Case> cases = {
      {"name absent", " sta=\"1\"", "EE3400-1"},
      {"name blank", " name=\" \" sta=\"1\"", "EE3400-2"},
      {"sta absent", " name=\"n\"", "EE3401-1"},
      {"sta abc", " name=\"n\" sta=\"abc\"", "EE3401-2"},
      {"sta nan", " name=\"n\" sta=\"nan\"", "EE3401-2"},
      {"sta inf", " name=\"n\" sta=\"+INF\"", "EE3401-2"},
  };
  for (const Case& c : cases) {
    auto o = open_text(document_of(cross_sect(area_surf("1") + area_surf("2") + slope_surf("3"), c.attrs) +
                                   cross_sect(area_surf("4"), c.attrs)));
    const LandXmlConversion conv = o->p->_convert_from_land_xml_to_df();
    ASSERT_EQ(conv.df_civil.row_count(), 4u) << c.name;
    for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(cell(conv.df_civil, r, "ErrorCode"), c.row_code) << c.name;
    EXPECT_EQ(codes_of(o->errors), (Codes{{c.row_code, 2}})) << c.name;
  }
}

// The name and station come from the CrossSect even when its first child gives no row.
TEST(XmlFileProcessorConvert, CrossSectAttributesAreReadAtItsFirstSurface) {
  // The first child is not a quantity surface; the CrossSect is still read there.
  auto o = open_text(document_of(cross_sect(surf("other", "", "") + area_surf("1"), " name=\"N\" sta=\"3\"")));
  const LandXmlConversion c = o->p->_convert_from_land_xml_to_df();
  ASSERT_EQ(c.df_civil.row_count(), 1u);
  EXPECT_EQ(cell(c.df_civil, 0, "CrossSectName"), "N");
  EXPECT_EQ(cell(c.df_civil, 0, "CrossSectSta"), "3");
}

// Accounting lengths within one CrossSect are compared as text, so "10" and "10.0" disagree
// (EE3402-1), and an empty one is left out of the comparison. The second CrossSect, with 99, has
// another name and is not compared with the first.
TEST(XmlFileProcessorConvert, AccountingLengthsMustAgreeWithinACrossSect) {
  struct Case {
    std::string name, first, second;
    Codes codes;
  };
  const std::vector<Case> cases = {
      {"10 and 10.0 differ", "10", "10.0", {{"EE3402-1", 1}}},
      {"equal texts", "10", "10", {}},
      {"an empty one is not compared", "10", "", {}},
  };
  for (const Case& c : cases) {
    auto o = open_text(document_of(cross_sect(area_surf("1", Item{.accounting_length = c.first}) +
                                              area_surf("2", Item{.accounting_length = c.second})) +
                                   cross_sect(area_surf("1", Item{.accounting_length = "99"}),
                                              " name=\"No.2\" sta=\"40\"")));
    (void)o->p->_convert_from_land_xml_to_df();
    Codes got = codes_of(o->errors);
    std::erase_if(got, [](const auto& e) { return e.first == "EE3301-3"; });  // the empty length itself
    EXPECT_EQ(got, c.codes) << c.name;
  }
}

// CrossSects with the same name must agree on station (EE3403-1) and accounting length (EE3403-2).
// Each code is counted once per name, yet it is written into every row of each CrossSect with that
// name.
TEST(XmlFileProcessorConvert, CrossSectsSharingANameMustAgreeOnStationAndAccountingLength) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> cross_sects;  // attributes, accounting length
    Codes codes;
    std::vector<std::string> row_codes;  // one row per CrossSect
  };
  // a0 and a20 share the name A and differ only in station; b20 has another name.
  const std::string a0 = " name=\"A\" sta=\"0\"", a20 = " name=\"A\" sta=\"20\"", b20 = " name=\"B\" sta=\"20\"";
  const std::vector<Case> cases = {
      {"one name, two stations", {{a0, "10"}, {a20, "10"}}, {{"EE3403-1", 1}}, {"EE3403-1", "EE3403-1"}},
      {"one name, two lengths", {{a0, "10"}, {a0, "20"}}, {{"EE3403-2", 1}}, {"EE3403-2", "EE3403-2"}},
      {"both", {{a0, "10"}, {a20, "20"}}, {{"EE3403-1", 1}, {"EE3403-2", 1}},
       {"EE3403-1,EE3403-2", "EE3403-1,EE3403-2"}},
      {"two names", {{a0, "10"}, {b20, "20"}}, {}, {"", ""}},
      {"the same values", {{a0, "10"}, {a0, "10"}}, {}, {"", ""}},
      {"counted once per name", {{a0, "10"}, {a20, "10"}, {a0, "10"}, {b20, "10"}, {" name=\"B\" sta=\"30\"", "10"}},
       {{"EE3403-1", 2}}, {"EE3403-1", "EE3403-1", "EE3403-1", "EE3403-1", "EE3403-1"}},
  };
  for (const Case& c : cases) {
    std::string body;
    // One surface per CrossSect, so each CrossSect gives exactly one row.
    for (const auto& [attrs, length] : c.cross_sects) body += cross_sect(area_surf("1", Item{.accounting_length = length}), attrs);
    auto o = open_text(document_of(body));
    const LandXmlConversion conv = o->p->_convert_from_land_xml_to_df();
    EXPECT_EQ(codes_of(o->errors), c.codes) << c.name;
    ASSERT_EQ(conv.df_civil.row_count(), c.row_codes.size()) << c.name;
    for (std::size_t r = 0; r < c.row_codes.size(); ++r)
      EXPECT_EQ(cell(conv.df_civil, r, "ErrorCode"), c.row_codes[r]) << c.name << " row " << r;
  }
}

// The sets gather codeL0 and codeL1 from all rows; the two rows with "1" and "10" collapse into
// one member each.
TEST(XmlFileProcessorConvert, CodeSetsHoldEveryCodeMet) {
  Item other;
  other.l0 = "2";
  other.l1 = "20";
  auto o = open_text(document_of(cross_sect(area_surf("1") + area_surf("2", other) + area_surf("3"))));
  const LandXmlConversion c = o->p->_convert_from_land_xml_to_df();
  EXPECT_EQ(c.l0_codes, (std::set<std::string>{"1", "2"}));
  EXPECT_EQ(c.l1_codes, (std::set<std::string>{"10", "20"}));
}

// ---- convert ----------------------------------------------------------------------------

TEST(XmlFileProcessorConvert, FileLevelChecksComeAfterTheRowsAndLeaveNoXml) {
  // C1 is known to the tree code with a missing answer cell, so an item with no answers raises no
  // row fault. Only the file-level checks can fire.
  Item other;
  other.l0 = "2";
  other.l1 = "20";
  other.l2 = "200";
  other.l3 = "2000";
  other.l4 = "C1";
  other.answers = {};
  const std::string two_l0 = cross_sect(area_surf("1") + area_surf("2", other));
  struct Case {
    std::string name, project_attrs, cross_sects;
    Codes codes;
  };
  // These are file-level checks after the rows: Project name absent (EE3500-1), blank (EE3500-2),
  // or more than one codeL0 (EE3500-3). With a nameless Project, the two L0 codes add nothing. Row
  // faults and EE3100-1 come first in the register.
  const std::vector<Case> cases = {
      {"Project without name and two L0 codes", "", two_l0, {{"EE3500-1", 1}}},
      {"Project named with full-width spaces", " name=\"\u3000\u3000\"", cross_sect(area_surf("1")),
       {{"EE3500-2", 1}}},
      {"two L0 codes", " name=\"p\"", two_l0, {{"EE3500-3", 1}}},
      {"row faults first", " name=\"p\"", cross_sect(area_surf("x")) + two_l0, {{"EE3201-2", 1}, {"EE3500-3", 1}}},
      {"no quantity surface", "", cross_sect(""), {{"EE3100-1", 1}, {"EE3500-1", 1}}},
  };
  for (const Case& c : cases) {
    auto o = open_text(document(project(c.project_attrs), alignments(c.cross_sects)));
    ASSERT_FALSE(o->thrown) << c.name;
    // convert goes through the same row reading and then adds the file-level checks.
    const CivilConvertResult r = o->p->convert();
    // Any fault in the register means no XML is built.
    EXPECT_FALSE(r.xml.has_value()) << c.name;
    EXPECT_EQ(codes_of(o->errors), c.codes) << c.name;
    // All codes go under one file name.
    EXPECT_EQ(o->errors.size(), 1u) << c.name;
  }
}

// B1 items carry no answers and have an empty tree-code answer, so the file is free of faults and
// convert builds the XML.
TEST(XmlFileProcessorConvert, CleanFileIsHandedToTheBuilder) {
  const Item b1{.l4 = "B1", .answers = {}};
  auto o = open_text(document_of(cross_sect(area_surf("12.5", b1) + slope_surf("3", b1))));
  ASSERT_FALSE(o->thrown);
  const CivilConvertResult r = o->p->convert();
  EXPECT_TRUE(o->errors.empty());
  ASSERT_TRUE(r.xml.has_value());
  EXPECT_EQ(r.df_civil.row_count(), 2u);
}

// The first "調書" of the document, depth first.
const xml::Element* first_record(const xml::Element& e) {
  if (e.tag() == "調書") return &e;
  for (const xml::Element& c : e.children())
    if (const xml::Element* found = first_record(c)) return found;
  return nullptr;
}

// Stations and accounting lengths pass the checks in every form is_float reads (blanks,
// full-width digits, "_" between digits, exponents): the rows sort by those numbers, and each
// 区間長 is written as a plain decimal number.
TEST(XmlFileProcessorConvert, NumbersInEveryCheckedFormConvert) {
  // B1 with no answers keeps every row free of faults, so only the number forms are under test.
  const Item b1{.l4 = "B1", .answers = {}};
  struct Section {
    std::string name, sta, accounting_length;
  };
  // Read as numbers, the stations are 1e50, 100, 20, 10, -0 and 15, giving the order No.0, No.1,
  // No.5, No.2, No.3, No.4. The lengths all read as 20 except 1_0, which reads as 10, and 20.05.
  const std::vector<Section> sections = {
      {"No.4", "1e5_0", " 20 "}, {"No.3", " 1_0_0 ", "２０"}, {"No.2", "２０", "2e1"},
      {"No.1", "1_0", "２e1"},   {"No.0", "-0", "1_0"},       {"No.5", "1.5e1", "20.05"},
  };
  std::string cross_sects;
  for (const Section& s : sections) {
    Item item = b1;
    item.accounting_length = s.accounting_length;
    cross_sects += cross_sect(area_surf("1", item), " name=\"" + s.name + "\" sta=\"" + s.sta + "\"");
  }
  auto o = open_text(document_of(cross_sects));
  ASSERT_FALSE(o->thrown);
  const CivilConvertResult r = o->p->convert();
  EXPECT_TRUE(o->errors.empty());
  ASSERT_TRUE(r.xml.has_value());
  std::vector<std::string> by_station;
  // The init-statement keeps the converted table alive for the whole loop over its column.
  for (const Table t = r.df_civil.to_table(); const Cell& c : t.column("CrossSectName")) by_station.push_back(std::get<std::string>(c));
  EXPECT_EQ(by_station, (std::vector<std::string>{"No.0", "No.1", "No.5", "No.2", "No.3", "No.4"}));
  const xml::Element document = r.xml->tree();
  const xml::Element* record = first_record(document);
  ASSERT_NE(record, nullptr);
  // The record sheet lists the cross-sections by name.
  std::vector<std::string> lengths;
  // Each child of the record is one row, whose 測点 and 区間長 attributes are paired as "name=length".
  for (const xml::Element& row : record->children()) {
    std::string station, length;
    for (const auto& [name, value] : row.attributes()) {
      if (name == "測点") station = value;
      if (name == "区間長") length = value;
    }
    lengths.push_back(station + "=" + length);
  }
  // Every length form is written as a plain decimal, and 20.05 comes out as 20.1.
  EXPECT_EQ(lengths, (std::vector<std::string>{"No.0=10", "No.1=20", "No.2=20", "No.3=20", "No.4=20", "No.5=20.1"}));
}

// An absent Project name leaves ProjectName missing without flagging the row. Its fault, EE3500-1,
// is file-level only.
TEST(XmlFileProcessorConvert, ProjectNameAbsentLeavesTheCellMissing) {
  auto o = open_text(document(project(""), alignments(cross_sect(area_surf("1")))));
  const CivilConvertResult r = o->p->convert();
  ASSERT_EQ(r.df_civil.row_count(), 1u);
  EXPECT_EQ(cell(r.df_civil, 0, "ProjectName"), "<missing>");
  EXPECT_EQ(cell(r.df_civil, 0, "ErrorCode"), "");
}

// ---- the steps on their own -------------------------------------------------------------

TEST(XmlFileProcessorSteps, PropertyDataGivesTheStateCode) {
  // The state code is the prefix plus a suffix: UNSET gives "-1" and Missing gives "-2". Any
  // string, even an empty one, gives nullopt.
  EXPECT_EQ(XmlFileProcessor::_check_property_data(civil::UNSET, "EE3303"), "EE3303-1");
  EXPECT_EQ(XmlFileProcessor::_check_property_data(civil::Missing{}, "EE3303"), "EE3303-2");
  EXPECT_EQ(XmlFileProcessor::_check_property_data(std::string(), "EE3303"), std::nullopt);
}

// Unset and Missing values become empty strings and nullopt answers become empty strings in place.
// Values that are present and the answer order are kept.
TEST(XmlFileProcessorSteps, BlanksAreFilledIn) {
  civil::FeatureData d;
  d.codeL0 = civil::Missing{};
  d.codeL1 = std::string("10");
  d.itemAnswer = {std::nullopt, std::string("a")};
  const civil::FeatureData out = XmlFileProcessor::_replace_unset_and_none_with_empty_string(d);
  EXPECT_EQ(out.length, civil::FeatureValue(std::string()));
  EXPECT_EQ(out.codeL0, civil::FeatureValue(std::string()));
  EXPECT_EQ(out.codeL1, civil::FeatureValue(std::string("10")));
  EXPECT_EQ(out.itemAnswer, (std::vector<std::optional<std::string>>{std::string(), std::string("a")}));
}

// The first argument selects the kind: "slope" skips the area check, while an empty area on an
// "area" surface gives EE3201-1.
TEST(XmlFileProcessorSteps, SlopeSurfacesHaveNoAreaCheck) {
  EXPECT_EQ(XmlFileProcessor::_check_design_cross_sect_surf("slope", ""), std::nullopt);
  EXPECT_EQ(XmlFileProcessor::_check_design_cross_sect_surf("area", ""), "EE3201-1");
}

// The name code is the prefix plus "0-1" and the station code the prefix plus "1-2". " 1_0 "
// passes, so blanks and underscores between digits are read in stations too.
TEST(XmlFileProcessorSteps, NameAndStationCodesComeTogether) {
  const auto [name, sta] = XmlFileProcessor::_check_cross_sect_properties(std::nullopt, std::string("x"), "EE340");
  EXPECT_EQ(name, "EE3400-1");
  EXPECT_EQ(sta, "EE3401-2");
  const auto [n2, s2] = XmlFileProcessor::_check_cross_sect_properties(std::string("a"), std::string(" 1_0 "), "EE340");
  EXPECT_EQ(n2, std::nullopt);
  EXPECT_EQ(s2, std::nullopt);
}

}  // namespace
}  // namespace zn
