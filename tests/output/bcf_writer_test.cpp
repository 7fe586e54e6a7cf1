// faults.bcfzip: the objects it selects, its topics' texts, its layout and schemas, its
// streaming of large selections and its atomic writing.
#include "output/bcf_writer.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/bcf_archive.hpp"
#include "shared/error_code.hpp"
#include "shared/error_register.hpp"
#include "fixtures/temp_dir.hpp"

namespace zn::bcf {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using test::read_bcf;
using test::xpath;
using test::xpath_one;

// Copies the GUID's characters out through data() and size() so tests can compare it with plain
// strings.
std::string text(const IfcGuid& g) { return std::string(g.data(), g.size()); }

Texts texts(const std::vector<IfcGuid>& guids) {
  Texts out;
  for (const IfcGuid& g : guids) out.push_back(text(g));
  return out;
}

// 2026-12-16 19:27:11 in a zone `offset_seconds` east of UTC.
std::tm run_time(long offset_seconds = 9 * 3600) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 16;
  t.tm_hour = 19;
  t.tm_min = 27;
  t.tm_sec = 11;
  // tm_gmtoff is a field of POSIX-style C libraries rather than of standard C++; date_time_text
  // renders its offset from it, as the date test below checks.
  t.tm_gmtoff = offset_seconds;
  return t;
}

// A GlobalId of the IFC alphabet numbered n.
std::string gid(int n) {
  // Pads with underscores to 22 characters: gid(9) is '0Zx$', 17 underscores and '9'. Every
  // character is a digit, a letter, '_' or '$', and distinct n give distinct ids.
  std::string s = std::to_string(n);
  return "0Zx$" + std::string(18 - s.size(), '_') + s;
}

std::string first_line(const std::string& code) {
  // Titles use only the first line of a catalogue message; for a one-line message find gives npos
  // and substr keeps the whole of it.
  const std::string& m = error_code_data(code).message;
  return m.substr(0, m.find('\n'));
}

TEST(BcfGuid, AcceptsOnlyTwentyTwoCharactersOfTheIfcAlphabet) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"0YvctVUKr0kugbFTf53O9L", true},
      {"3$_aZz09AZaz09AZaz09_$", true},
      {"0YvctVUKr0kugbFTf53O9", false},    // 21
      {"0YvctVUKr0kugbFTf53O9LL", false},  // 23
      {"0YvctVUKr0kugbFTf53O9-", false},
      {"0YvctVUKr0kugbFTf53O9,", false},
      {"0YvctVUKr0kugbFTf53O9 ", false},
      {"0YvctVUKr0kugbFTf53O\xC3\xA9", false},  // 22 bytes, not 22 characters of the alphabet
      {"", false},
  };
  // An accepted text must come back unchanged through the GUID's characters.
  for (const Case& c : cases) {
    const std::optional<IfcGuid> g = ifc_guid(c.text);
    EXPECT_EQ(g.has_value(), c.accepted) << c.text;
    if (g) {
      EXPECT_EQ(text(*g), c.text);
    }
  }
}

TEST(BcfUuid, IsAFreshVersionFourUuidInCanonicalLowerCase) {
  // The literal 4 fixes the version digit and [89ab] the variant bits; only lowercase hex matches.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  // Two thousand draws must all match the form, and none may repeat.
  for (int i = 0; i < 2000; ++i) {
    const std::string u = new_uuid();
    ASSERT_TRUE(std::regex_match(u, form)) << u;
    EXPECT_TRUE(seen.insert(u).second) << u;
  }
}

TEST(BcfDateTime, CarriesTheOffsetFromUtc) {
  struct Case {
    long offset_seconds;
    std::string text;
  };
  const std::vector<Case> cases = {
      {9 * 3600, "2026-12-16T19:27:11+09:00"},
      {0, "2026-12-16T19:27:11+00:00"},
      {-(5 * 3600 + 30 * 60), "2026-12-16T19:27:11-05:30"},
      {5 * 3600 + 45 * 60, "2026-12-16T19:27:11+05:45"},
  };
  // The offset is written as a sign, hours and minutes: -(5*3600+30*60) seconds gives -05:30, and
  // zero gives +00:00 rather than Z.
  for (const Case& c : cases) EXPECT_EQ(date_time_text(run_time(c.offset_seconds)), c.text) << c.offset_seconds;
}

TEST(FaultObjects, TakeEachRowOncePerCodeAndSelectOnlyGlobalIds) {
  // Rows are added as file, comma-separated fault codes and object id; the cases below read back
  // the topic of each file and code pair.
  FaultObjects objects;
  objects.add_object("a.ifc", "ED3501-3", gid(1));
  objects.add_object("a.ifc", "ED3501-3,ED3601-3", gid(2));
  objects.add_object("a.ifc", "ED3601-3,ED3601-3", gid(3));  // one object, named twice
  objects.add_object("a.ifc", "", gid(4));                    // no fault
  objects.add_object("a.ifc", "ED3501-3", "not a GlobalId");  // counted, not selectable
  objects.add_object("b.ifc", "ED3501-3", gid(5));
  // An empty id is counted but not selected, so a.ifc with ED3501-3 counts gid(1), gid(2), the
  // non-GlobalId row and this row: 4 objects, 2 components.
  objects.add_object("a.ifc", "ED3501-3", "");

  struct Case {
    std::string file, code;
    std::size_t objects;
    Texts components;
  };
  const std::vector<Case> cases = {
      {"a.ifc", "ED3501-3", 4, {gid(1), gid(2)}},
      {"a.ifc", "ED3601-3", 2, {gid(2), gid(3)}},
      {"b.ifc", "ED3501-3", 1, {gid(5)}},
  };
  for (const Case& c : cases) {
    const FaultObjects::Topic* t = objects.topic(c.file, c.code);
    ASSERT_NE(t, nullptr) << c.file << " " << c.code;
    EXPECT_EQ(t->objects, c.objects) << c.file << " " << c.code;
    EXPECT_EQ(texts(t->components), c.components) << c.file << " " << c.code;
  }
  // A file and code pair that no row names has no topic at all, not an empty one.
  EXPECT_EQ(objects.topic("b.ifc", "ED3601-3"), nullptr);
  EXPECT_EQ(objects.topic("c.ifc", "ED3501-3"), nullptr);

  objects.set_project("a.ifc", "0YvctVUKr0kugbFTf53O9L");
  // A project id that is no GlobalId is not stored, so project() is empty for b.ifc, just as for a
  // file never named.
  objects.set_project("b.ifc", "no GlobalId");
  EXPECT_EQ(text(*objects.project("a.ifc")), "0YvctVUKr0kugbFTf53O9L");
  EXPECT_FALSE(objects.project("b.ifc"));
  EXPECT_FALSE(objects.project("c.ifc"));
}

// A register of a run over two model files and a path fault, with the objects the object
// sheet shows for them.
struct RunFaults {
  DICT_ERROR errors;
  FaultObjects objects;
  // The register holds five file and code pairs in insertion order: ED3501-3 and ED3601-3 for
  // a.ifc, ED3101-1 twice with object texts, ED2000-1 with no file, and ED3000-2 for b.ifc. Only
  // a.ifc has objects and a project.
  RunFaults() {
    add_to_error_dict(errors, "ED3501-3", "a.ifc");
    add_to_error_dict(errors, "ED3501-3", "a.ifc");
    add_to_error_dict(errors, "ED3601-3", "a.ifc");
    add_to_error_dict(errors, "ED3101-1", "a.ifc", 1, "IfcBeam [" + gid(9) + "]");
    add_to_error_dict(errors, "ED3101-1", "a.ifc", 1, "IfcSlab [" + gid(10) + "]");
    add_to_error_dict(errors, "ED2000-1", "");
    add_to_error_dict(errors, "ED3000-2", "b.ifc");
    objects.set_project("a.ifc", "0YvctVUKr0kugbFTf53O9L");
    objects.add_object("a.ifc", "ED3501-3", gid(1));
    objects.add_object("a.ifc", "ED3501-3,ED3601-3", gid(2));
    objects.add_object("a.ifc", "", gid(3));
  }
};

// The schemas the writer's files are checked against refuse what BCF 2.1 refuses: elements
// out of order or missing, attributes of the wrong form.
TEST(BcfSchemas, RefuseWhatBcf21Refuses) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string guid = "4b1f0c1e-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
  // topic_open.substr(8) drops the 8 characters of '<Markup>', so a Header can be put in front of
  // the Topic.
  const std::string topic_open = "<Markup><Topic Guid=\"" + guid + "\">";
  const std::string dated = "<CreationDate>2026-12-16T19:27:11+09:00</CreationDate><CreationAuthor>Z</CreationAuthor>";
  struct Case {
    std::string name, xsd, xml;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"a good markup", "markup.xsd", topic_open + "<Title>t</Title><Labels>l</Labels>" + dated + "</Topic></Markup>", true},
      {"labels before the title", "markup.xsd",
       topic_open + "<Labels>l</Labels><Title>t</Title>" + dated + "</Topic></Markup>", false},
      {"no creation author", "markup.xsd",
       topic_open + "<Title>t</Title><CreationDate>2026-12-16T19:27:11+09:00</CreationDate></Topic></Markup>", false},
      {"a date without its time", "markup.xsd",
       topic_open + "<Title>t</Title><CreationDate>2026-12-16</CreationDate><CreationAuthor>Z</CreationAuthor>"
                    "</Topic></Markup>",
       false},
      {"a topic GUID that is no UUID", "markup.xsd",
       "<Markup><Topic Guid=\"topic-1\"><Title>t</Title>" + dated + "</Topic></Markup>", false},
      {"a project GlobalId of 21 characters", "markup.xsd",
       "<Markup><Header><File IfcProject=\"0YvctVUKr0kugbFTf53O9\"/></Header>" + topic_open.substr(8) +
           "<Title>t</Title>" + dated + "</Topic></Markup>",
       false},
      {"a good viewpoint", "visinfo.xsd",
       "<VisualizationInfo Guid=\"" + guid + "\"><Components><Selection><Component IfcGuid=\"0YvctVUKr0kugbFTf53O9L\"/>"
       "</Selection><Visibility DefaultVisibility=\"true\"/></Components></VisualizationInfo>",
       true},
      {"the selection after the visibility", "visinfo.xsd",
       "<VisualizationInfo Guid=\"" + guid + "\"><Components><Visibility DefaultVisibility=\"true\"/><Selection>"
       "<Component IfcGuid=\"0YvctVUKr0kugbFTf53O9L\"/></Selection></Components></VisualizationInfo>",
       false},
      {"an empty selection", "visinfo.xsd",
       "<VisualizationInfo Guid=\"" + guid + "\"><Components><Selection/><Visibility/></Components></VisualizationInfo>",
       false},
      {"a component GlobalId with a dash", "visinfo.xsd",
       "<VisualizationInfo Guid=\"" + guid + "\"><Components><Selection><Component IfcGuid=\"0YvctVUKr0kugbFTf53O9-\"/>"
       "</Selection><Visibility/></Components></VisualizationInfo>",
       false},
      {"a version without its id", "version.xsd", "<Version><DetailedVersion>2.1</DetailedVersion></Version>", false},
  };
  // schema_faults lists the validation messages; an empty list means the document is valid against
  // that schema.
  for (const Case& c : cases)
    EXPECT_EQ(test::schema_faults(test::bcf_schema_dir() / c.xsd, decl + c.xml).empty(), c.valid) << c.name;
}

TEST(BcfWriter, EveryFileHasTheLayoutAndSchemaOfBcf21) {
  test::TempDir dir;
  RunFaults run;
  write_bcf(dir / "faults.bcfzip", run.errors, run.objects, run_time());
  const test::BcfFile bcf = read_bcf(dir / "faults.bcfzip");
  EXPECT_EQ(bcf.faults, "");
  EXPECT_EQ(xpath_one(bcf.version, "/Version/@VersionId"), "2.1");
  // One topic per file and code pair in RunFaults' register.
  EXPECT_EQ(bcf.topics.size(), 5u);
  // Written under a temporary name and renamed: nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(BcfWriter, OneTopicPerModelFileAndCodeInTheRegistersOrder) {
  test::TempDir dir;
  RunFaults run;
  write_bcf(dir / "faults.bcfzip", run.errors, run.objects, run_time());
  const test::BcfFile bcf = read_bcf(dir / "faults.bcfzip");
  ASSERT_EQ(bcf.faults, "");

  // The +09:00 comes from run_time()'s default offset of nine hours east.
  const std::string date = "2026-12-16T19:27:11+09:00";
  // A description is the catalogue message, a blank line and the location heading, followed by the
  // catalogue's occurrence location or, for listed objects, one line per object.
  const std::string where = "\n\n発生箇所：";
  auto message = [](const std::string& code) { return error_code_data(code).message; };
  auto location = [](const std::string& code) { return error_code_data(code).occurrence_location; };
  struct Expected {
    std::string title;
    Texts labels;
    std::string description;
    Texts header;  // IfcProject, Filename, Date; empty for no header
    Texts components;
  };
  // Titles count the object sheet's objects, with a singular for one: ED3501-3 has gid(1) and
  // gid(2), ED3601-3 only gid(2), and the rest none.
  const std::vector<Expected> expected = {
      {"[ED3501-3] " + first_line("ED3501-3") + " (2 objects)",
       {"ED3501-3", "a.ifc"},
       message("ED3501-3") + where + location("ED3501-3"),
       {"0YvctVUKr0kugbFTf53O9L", "a.ifc", date},
       {gid(1), gid(2)}},
      {"[ED3601-3] " + first_line("ED3601-3") + " (1 object)",
       {"ED3601-3", "a.ifc"},
       message("ED3601-3") + where + location("ED3601-3"),
       {"0YvctVUKr0kugbFTf53O9L", "a.ifc", date},
       {gid(2)}},
      // Objects with several quantity sets are not on the object sheet: nothing to select,
      // and the description lists them as the log does.
      {"[ED3101-1] " + first_line("ED3101-1") + " (0 objects)",
       {"ED3101-1", "a.ifc"},
       message("ED3101-1") + where + "\nIfcBeam [" + gid(9) + "]\nIfcSlab [" + gid(10) + "]",
       {"0YvctVUKr0kugbFTf53O9L", "a.ifc", date},
       {}},
      // A path fault concerns no model file: no header, no file label.
      {"[ED2000-1] " + first_line("ED2000-1") + " (0 objects)", {"ED2000-1"}, message("ED2000-1"), {}, {}},
      // A file that could not be read names no project.
      {"[ED3000-2] " + first_line("ED3000-2") + " (0 objects)",
       {"ED3000-2", "b.ifc"},
       message("ED3000-2") + where + location("ED3000-2"),
       {"", "b.ifc", date},
       {}},
  };
  ASSERT_EQ(bcf.topics.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const test::BcfTopic& t = bcf.topics[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.title);
    EXPECT_EQ(t.title(), e.title);
    EXPECT_EQ(t.labels(), e.labels);
    EXPECT_EQ(xpath_one(t.markup, "/Markup/Topic/Description"), e.description);
    EXPECT_EQ(xpath_one(t.markup, "/Markup/Topic/@TopicType"), "Error");
    EXPECT_EQ(xpath_one(t.markup, "/Markup/Topic/@TopicStatus"), "Open");
    EXPECT_EQ(xpath_one(t.markup, "/Markup/Topic/CreationDate"), date);
    EXPECT_EQ(xpath_one(t.markup, "/Markup/Topic/CreationAuthor"), "Zennovar");
    // Every topic points at exactly one viewpoint, under the same file name.
    EXPECT_EQ(xpath(t.markup, "/Markup/Viewpoints/Viewpoint"), Texts{"viewpoint.bcfv"});
    if (e.header.empty()) {
      EXPECT_EQ(xpath(t.markup, "/Markup/Header").size(), 0u);
    } else {
      const Texts project = xpath(t.markup, "/Markup/Header/File/@IfcProject");
      // A topic without a project has no IfcProject attribute, and the empty list is compared as
      // an empty string.
      EXPECT_EQ(project.empty() ? "" : project[0], e.header[0]);
      EXPECT_EQ(xpath_one(t.markup, "/Markup/Header/File/Filename"), e.header[1]);
      EXPECT_EQ(xpath_one(t.markup, "/Markup/Header/File/Date"), e.header[2]);
    }
    EXPECT_EQ(t.components(), e.components);
    EXPECT_EQ(xpath_one(t.viewpoint, "/VisualizationInfo/Components/Visibility/@DefaultVisibility"), "true");
    // Without a camera, tools select the components and zoom to them.
    EXPECT_EQ(xpath(t.viewpoint, "/VisualizationInfo/*[local-name() != 'Components']").size(), 0u);
  }
}

TEST(BcfWriter, TextsAreEscapedAndNeverHoldACharacterXmlForbids) {
  test::TempDir dir;
  DICT_ERROR errors;
  // The file name mixes XML's special characters with a control byte and a byte that is no UTF-8;
  // the object text does the same.
  const std::string file = "a&b <c> \"d\"\x01\xFF.ifc";
  add_to_error_dict(errors, "ED3101-1", file, 1, "IfcBeam [x&y<z>]\x02");
  FaultObjects objects;
  write_bcf(dir / "faults.bcfzip", errors, objects, run_time());
  const test::BcfFile bcf = read_bcf(dir / "faults.bcfzip");
  ASSERT_EQ(bcf.faults, "");
  ASSERT_EQ(bcf.topics.size(), 1u);
  // After parsing, the special characters come back literal, which shows they were escaped. The
  // two bytes XML cannot hold each come back as one replacement sequence.
  const std::string kept = "a&b <c> \"d\"\xEF\xBF\xBD\xEF\xBF\xBD.ifc";
  EXPECT_EQ(xpath_one(bcf.topics[0].markup, "/Markup/Header/File/Filename"), kept);
  // The file label carries the same cleaned name as the header.
  EXPECT_EQ(bcf.topics[0].labels(), (Texts{"ED3101-1", kept}));
  const std::string description = xpath_one(bcf.topics[0].markup, "/Markup/Topic/Description");
  EXPECT_NE(description.find("IfcBeam [x&y<z>]\xEF\xBF\xBD"), std::string::npos) << description;
}

TEST(BcfWriter, StreamsASelectionOfManyObjectsWhole) {
  test::TempDir dir;
  DICT_ERROR errors;
  FaultObjects objects;
  constexpr int kObjects = 60000;  // about ten of the chunks the viewpoint is written in
  Texts guids;
  // Each i adds one register entry and one object row with gid(i), so the topic counts 60000 and
  // its selection must list every id in order, with none lost between chunks.
  for (int i = 0; i < kObjects; ++i) {
    guids.push_back(gid(i));
    add_to_error_dict(errors, "ED3601-3", "big.ifc");
    objects.add_object("big.ifc", "ED3601-3", guids.back());
  }
  write_bcf(dir / "faults.bcfzip", errors, objects, run_time());
  const test::BcfFile bcf = read_bcf(dir / "faults.bcfzip");
  ASSERT_EQ(bcf.faults, "");
  ASSERT_EQ(bcf.topics.size(), 1u);
  EXPECT_EQ(bcf.topics[0].title(), "[ED3601-3] " + first_line("ED3601-3") + " (60000 objects)");
  EXPECT_EQ(bcf.topics[0].components(), guids);
}

TEST(BcfWriter, AFailureIsThrownAndLeavesNothingBehind) {
  test::TempDir dir;
  RunFaults run;
  // A parent folder that does not exist makes the write throw.
  EXPECT_THROW(write_bcf(dir / "missing" / "faults.bcfzip", run.errors, run.objects, run_time()), std::exception);
  // A code the catalogue lacks is a program fault; the half-written file goes with it.
  add_to_error_dict(run.errors, "ED9999-9", "a.ifc");
  EXPECT_THROW(write_bcf(dir / "faults.bcfzip", run.errors, run.objects, run_time()), UnknownErrorCode);
  // Neither failed write leaves anything: no archive and no temporary file.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(BcfWriter, SaveWritesIntoTheOutputFolderAndPrintsItsLine) {
  test::TempDir dir;
  RunFaults run;
  std::ostringstream console;
  save_bcf(dir.path(), run.errors, run.objects, run_time(), console);
  // The console line is the saved path followed by a space and a blank line.
  EXPECT_EQ(console.str(), "BCFファイル(.bcfzip)を保存しました: " + dir.path().string() + "/faults.bcfzip \n\n");
  EXPECT_EQ(read_bcf(dir / "faults.bcfzip").faults, "");
}

}  // namespace
}  // namespace zn::bcf
