#include "run/settings.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ifc/fixtures/ifc_fixture.hpp"

namespace zn {
namespace {

namespace fs = std::filesystem;
using ifc::test::TempDir;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string golden(const std::string& name) { return slurp(fs::path(ZN_SOURCE_DIR) / "tests/run/golden" / name); }

constexpr const char* DEFAULT_BOOK = "codedata_202404_01.xlsx";

// The map as one compact line, keys in order.
std::string read(const TempDir& dir, const std::string& file_text) {
  const fs::path p = dir.path() / "config.json";
  std::ofstream(p, std::ios::binary) << file_text;
  return set_default_config(p, DEFAULT_BOOK).dump();
}

const std::string DEFAULTS =
    R"({"version":"2.0","codedata":"codedata_202404_01.xlsx","input_type":"IFC","input_ifc":"","input_xml":"","input_xlsx":""})";

TEST(Settings, NoFileGivesTheDefaultsInKeyOrder) {
  TempDir dir;
  EXPECT_EQ(set_default_config(dir.path() / "config.json", DEFAULT_BOOK).dump(), DEFAULTS);
}

TEST(Settings, EachKeyIsCheckedWhenRead) {
  struct Case {
    std::string file, expected;
  };
  const std::vector<Case> cases = {
      // the version decides whether anything of the file is used
      {R"({"version":"2.1","codedata":"x.xlsx"})", DEFAULTS},
      {R"({"version":2.0,"codedata":"x.xlsx"})", DEFAULTS},
      {R"({"codedata":"x.xlsx"})", DEFAULTS},
      {R"({"version":null})", DEFAULTS},
      {R"({"version":"2.0"})", DEFAULTS},
      // model type: case matters
      {R"({"version":"2.0","input_type":"ifc"})",
       R"({"version":"2.0","input_type":"IFC","codedata":"codedata_202404_01.xlsx","input_ifc":"","input_xml":"","input_xlsx":""})"},
      {R"({"version":"2.0","input_type":"Excel"})",
       R"({"version":"2.0","input_type":"Excel","codedata":"codedata_202404_01.xlsx","input_ifc":"","input_xml":"","input_xlsx":""})"},
      // paths: extension in any case, several only for IFC, text only
      {R"({"version":"2.0","input_ifc":"a.ifc;b.IFC"})",
       R"({"version":"2.0","input_ifc":"a.ifc;b.IFC","codedata":"codedata_202404_01.xlsx","input_type":"IFC","input_xml":"","input_xlsx":""})"},
      {R"({"version":"2.0","input_ifc":"a.ifc;b.xml"})",
       R"({"version":"2.0","input_ifc":"","codedata":"codedata_202404_01.xlsx","input_type":"IFC","input_xml":"","input_xlsx":""})"},
      {R"({"version":"2.0","input_xlsx":"a.xlsx;b.xlsx","input_xml":"C:\\d\\m.XML"})",
       R"({"version":"2.0","input_xlsx":"","input_xml":"C:\\d\\m.XML","codedata":"codedata_202404_01.xlsx","input_type":"IFC","input_ifc":""})"},
      {R"({"version":"2.0","input_xlsx":"m.XLSX"})",
       R"({"version":"2.0","input_xlsx":"m.XLSX","codedata":"codedata_202404_01.xlsx","input_type":"IFC","input_ifc":"","input_xml":""})"},
      {R"({"version":"2.0","input_ifc":"   "})",
       R"({"version":"2.0","input_ifc":"","codedata":"codedata_202404_01.xlsx","input_type":"IFC","input_xml":"","input_xlsx":""})"},
      {R"({"version":"2.0","input_ifc":"no dot at all"})",
       R"({"version":"2.0","input_ifc":"no dot at all","codedata":"codedata_202404_01.xlsx","input_type":"IFC","input_xml":"","input_xlsx":""})"},
      {R"({"version":"2.0","input_ifc":".ifc","input_xml":"a.xml."})",
       R"({"version":"2.0","input_ifc":"","input_xml":"","codedata":"codedata_202404_01.xlsx","input_type":"IFC","input_xlsx":""})"},
      // the workbook name is not checked; any other kind of path value is
      {R"({"version":"2.0","input_ifc":5,"codedata":5})",
       R"({"version":"2.0","input_ifc":"","codedata":5,"input_type":"IFC","input_xml":"","input_xlsx":""})"},
      {R"({"version":"2.0","codedata":null,"input_type":null})", DEFAULTS},
      {R"({"version":"2.0","input_type":null,"codedata":null})",
       R"({"version":"2.0","input_type":"IFC","codedata":"codedata_202404_01.xlsx","input_ifc":"","input_xml":"","input_xlsx":""})"},
      // keys of the file keep their place; unknown ones stay
      {R"({"extra":[1,{"a":true}],"input_xml":"m.xml","version":"2.0"})",
       R"({"extra":[1,{"a":true}],"input_xml":"m.xml","version":"2.0","codedata":"codedata_202404_01.xlsx","input_type":"IFC","input_ifc":"","input_xlsx":""})"},
      // a file that cannot be used gives the defaults
      {"", DEFAULTS},
      {"{\"version\": \"2.0\",", DEFAULTS},
      {R"(["version","2.0"])", DEFAULTS},
      // a file saved with a byte-order mark is read as if it had none
      {"\xEF\xBB\xBF{\"version\":\"2.0\",\"input_type\":\"Excel\"}",
       R"({"version":"2.0","input_type":"Excel","codedata":"codedata_202404_01.xlsx","input_ifc":"","input_xml":"","input_xlsx":""})"},
      {"{\"version\":\"2.0\",\"codedata\":\"\xFF\"}", DEFAULTS},
  };
  TempDir dir;
  for (const Case& c : cases) EXPECT_EQ(read(dir, c.file), c.expected) << c.file;
}

TEST(Settings, OnlyTheValueTrueOfWriteBcfAsksForTheBcfFile) {
  struct Case {
    std::string file;
    bool requested;
  };
  const std::vector<Case> cases = {
      {R"({"version":"2.0","write_bcf":true})", true},
      {R"({"write_bcf":true,"version":"2.0","input_type":"Excel"})", true},
      {R"({"version":"2.0","write_bcf":false})", false},
      {R"({"version":"2.0","write_bcf":"true"})", false},
      {R"({"version":"2.0","write_bcf":1})", false},
      {R"({"version":"2.0","write_bcf":null})", false},
      {R"({"version":"2.0"})", false},
      // a file whose settings are not used asks for nothing either
      {R"({"version":"2.1","write_bcf":true})", false},
  };
  TempDir dir;
  const fs::path p = dir.path() / "config.json";
  for (const Case& c : cases) {
    std::ofstream(p, std::ios::binary) << c.file;
    EXPECT_EQ(bcf_requested(set_default_config(p, DEFAULT_BOOK)), c.requested) << c.file;
  }
}

TEST(Settings, WriteBcfIsKeptAndWrittenBackInItsPlace) {
  TempDir dir;
  const fs::path p = dir.path() / "config.json";
  std::ofstream(p, std::ios::binary) << R"({"version":"2.0","write_bcf":true,"codedata":"b.xlsx"})";
  const Settings settings = set_default_config(p, DEFAULT_BOOK);
  write_config(p, settings);
  EXPECT_EQ(slurp(p),
            "{\r\n  \"version\": \"2.0\",\r\n  \"write_bcf\": true,\r\n  \"codedata\": \"b.xlsx\",\r\n"
            "  \"input_type\": \"IFC\",\r\n  \"input_ifc\": \"\",\r\n  \"input_xml\": \"\",\r\n  \"input_xlsx\": \"\"\r\n}");
}

TEST(Settings, AFolderInPlaceOfTheFileGivesTheDefaults) {
  TempDir dir;
  fs::create_directory(dir.path() / "config.json");
  EXPECT_EQ(set_default_config(dir.path() / "config.json", DEFAULT_BOOK).dump(), DEFAULTS);
  // A pipe gives them at once, rather than holding the start-up until some writer comes.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.json").c_str(), 0600), 0);
  EXPECT_EQ(set_default_config(dir.path() / "pipe.json", DEFAULT_BOOK).dump(), DEFAULTS);
}

TEST(Settings, WrittenLayoutRoundTripsByteForByte) {
  // Nested values, escapes, Japanese text and a Windows path, one member per line, CR LF.
  const std::string bytes = golden("config_nested.json");
  const Settings s = Settings::parse(bytes);
  EXPECT_EQ(config_text(s), bytes);
  TempDir dir;
  const fs::path p = dir.path() / "config.json";
  std::ofstream(p, std::ios::binary) << bytes;
  const Settings read_back = set_default_config(p, DEFAULT_BOOK);
  EXPECT_EQ(read_back, s);
  write_config(p, read_back);
  EXPECT_EQ(slurp(p), bytes);
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path()), fs::directory_iterator()),
            std::vector<fs::path>{p});
}

// `depth` arrays nested one in the other, the innermost empty: "[[[]]]" for 3.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Settings, AFileNestedDeeperThanTheBoundGivesTheDefaults) {
  struct Case {
    std::string file;
    bool kept;  // the unknown key reaches the settings
  };
  const std::string head = R"({"version":"2.0","input_type":"Excel","extra":)";
  const std::vector<Case> cases = {
      // the object is level 1: 63 arrays below it is the deepest file that is read
      {head + nested_arrays(63) + "}", true},
      {head + nested_arrays(64) + "}", false},
      {head + R"({"a":{"b":)" + nested_arrays(62) + "}}}", false},
      // the size that crashed every run, in 40 KB
      {head + nested_arrays(20000) + "}", false},
      // brackets inside texts are no nesting, escaped quotation marks do not end the text
      {head + "\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"}", true},
      // an unbalanced file is malformed whatever its depth
      {head + std::string(10, ']') + "}", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string read_back = read(dir, c.file);
    if (c.kept) EXPECT_NE(read_back.find("\"extra\":"), std::string::npos) << c.file.substr(0, 80);
    else EXPECT_TRUE(read_back == DEFAULTS) << c.file.substr(0, 80) << " read as " << read_back.substr(0, 200);
  }
}

// The stack of the thread that writes deep values: small enough that a writer recursing once
// per level overflows it; a sanitizer's frames are several times larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kWriterStack = 1024 * 1024;
#else
constexpr std::size_t kWriterStack = 64 * 1024;
#endif

TEST(Settings, DeepValuesAreWrittenWithoutRecursionInTheUsualLayout) {
  // Three levels, by the layout's rule: each item on its own line, two spaces a level, CR LF.
  Settings three = Settings::array();
  three.push_back(Settings::array({Settings::array(), 1}));
  EXPECT_EQ(config_text(three), "[\r\n  [\r\n    [],\r\n    1\r\n  ]\r\n]");

  // Deep values are written in a thread of kWriterStack bytes of stack, which a writer that
  // recursed once per level would overflow; the text is what the rule makes of them.
  constexpr std::size_t kDepth = 3000;
  Settings deep = Settings::array();
  for (std::size_t i = 1; i < kDepth; ++i) {
    Settings outer = Settings::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  Settings top = Settings::object();
  top["deep"] = std::move(deep);
  struct Job {
    const Settings* settings;
    std::string text;
  } job{&top, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kWriterStack);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* p) -> void* {
                  auto* j = static_cast<Job*>(p);
                  j->text = config_text(*j->settings);
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  const std::string& text = job.text;
  // Array k of the chain (from 1) opens k levels in; the innermost one is empty: "[]".
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 2 * kDepth);
  EXPECT_TRUE(text.starts_with("{\r\n  \"deep\": [\r\n    [\r\n      [\r\n"));
  EXPECT_TRUE(text.ends_with("\r\n      ]\r\n    ]\r\n  ]\r\n}"));
  const std::string innermost = "\r\n" + std::string(2 * kDepth, ' ') + "[]\r\n";
  EXPECT_NE(text.find(innermost), std::string::npos);
}

TEST(Settings, AFileTooDeepIsReplacedByTheDefaultsAtTheNextWrite) {
  TempDir dir;
  const fs::path p = dir.path() / "config.json";
  std::ofstream(p, std::ios::binary) << R"({"version":"2.0","extra":)" + nested_arrays(20000) + "}";
  const Settings settings = set_default_config(p, DEFAULT_BOOK);
  write_config(p, settings);
  EXPECT_EQ(slurp(p),
            "{\r\n  \"version\": \"2.0\",\r\n  \"codedata\": \"codedata_202404_01.xlsx\",\r\n"
            "  \"input_type\": \"IFC\",\r\n  \"input_ifc\": \"\",\r\n  \"input_xml\": \"\",\r\n  \"input_xlsx\": \"\"\r\n}");
}

// The settings file is the user's: a read-only one stays read-only when a run rewrites it, and
// a link planted where the temporary file once was is not written through.
TEST(Settings, WritingKeepsTheFilesPermissionsAndFollowsNoPlantedLink) {
  TempDir dir, elsewhere;
  const std::string outside = elsewhere.write("precious", "keep me");
  const fs::path p = dir.path() / "config.json";
  fs::create_symlink(outside, dir.path() / "config.json.tmp");
  const Settings settings = set_default_config(p, DEFAULT_BOOK);
  write_config(p, settings);
  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
  write_config(p, settings);
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(slurp(outside), "keep me");
  EXPECT_EQ(slurp(p), config_text(settings));
}

// A model path in Shift_JIS bytes (a file unzipped on Linux, named on the command line) is
// saved with U+FFFD for each byte that is no UTF-8, so the file stays JSON and the next run keeps its
// other settings instead of falling back to the defaults.
TEST(Settings, TextsThatAreNoUtf8AreSavedAsReplacementCharacters) {
  TempDir dir;
  const fs::path p = dir.path() / "config.json";
  Settings settings = set_default_config(p, DEFAULT_BOOK);
  settings["input_type"] = "IFC";
  settings["input_ifc"] = "\x83\x82\x83\x66\x83\x8B.ifc;\xE3\x81.ifc";
  settings["codedata"] = "codedata_202501_01.xlsx";
  write_config(p, settings);
  const std::string R = "\uFFFD";
  EXPECT_NE(slurp(p).find("\"input_ifc\": \"" + R + R + R + "f" + R + R + ".ifc;" + R + R + ".ifc\""), std::string::npos)
      << slurp(p);
  const Settings read_back = set_default_config(p, DEFAULT_BOOK);
  EXPECT_EQ(read_back["codedata"], "codedata_202501_01.xlsx");
  EXPECT_EQ(read_back["input_ifc"], R + R + R + "f" + R + R + ".ifc;" + R + R + ".ifc");
}

TEST(Settings, TheSavedWorkbookIsChosenWhenStillFoundElseTheFirst) {
  const std::vector<std::string> names = {"codedata_202404_01.xlsx", "codedata_202501_01.xlsx"};
  struct Case {
    const char* name;
    Settings settings;
    std::size_t expected;
  };
  for (const Case& c : std::vector<Case>{
           {"saved and found", {{"codedata", "codedata_202501_01.xlsx"}}, 1},
           {"saved, gone since", {{"codedata", "codedata_202601_01.xlsx"}}, 0},
           {"case differs", {{"codedata", "CODEDATA_202501_01.xlsx"}}, 0},
           {"not a text", {{"codedata", 202501}}, 0},
           {"no key", Settings::object(), 0}})
    EXPECT_EQ(saved_codedata_index(c.settings, names), c.expected) << c.name;
  EXPECT_EQ(saved_codedata_index({{"codedata", "codedata_202501_01.xlsx"}}, {}), 0u);
}

TEST(Settings, TheCivilTypesAreOptedInOnlyByTrueAndTheKeyIsKeptAsWritten) {
  struct Case {
    const char* value;  // the JSON text under "civil_types"; null: no key at all
    bool enabled;
  };
  for (const Case& c : std::vector<Case>{{"true", true},
                                         {"false", false},
                                         {R"("true")", false},
                                         {"1", false},
                                         {"null", false},
                                         {"[true]", false},
                                         {nullptr, false}}) {
    const std::string name = c.value ? c.value : "no key";
    TempDir dir;
    const std::string file = c.value ? std::string(R"({"version": "2.0", "civil_types": )") + c.value + "}"
                                     : std::string(R"({"version": "2.0"})");
    std::ofstream(dir.path() / "config.json", std::ios::binary) << file;
    const Settings settings = set_default_config(dir.path() / "config.json", DEFAULT_BOOK);
    EXPECT_EQ(civil_types_enabled(settings), c.enabled) << name;
    // Ours, and unchecked: the value stays in its place, whatever it is, and is written back.
    if (c.value) {
      EXPECT_EQ(std::next(settings.begin()).key(), "civil_types") << name;
      EXPECT_EQ(settings["civil_types"], Settings::parse(c.value)) << name;
    }
  }
  // Without the version nothing of the file is used, the opt-in neither.
  TempDir dir;
  EXPECT_EQ(read(dir, R"({"civil_types": true})"), DEFAULTS);
}

TEST(Settings, PathExtensionIsOfTheLastComponent) {
  struct Case {
    const char* path;
    const char* ext;
  };
  for (const Case& c : std::vector<Case>{{"a.ifc", ".ifc"},
                                         {"dir.v2/a", ""},
                                         {"dir.v2\\a", ""},
                                         {"C:\\m\\b.IFC", ".IFC"},
                                         {".ifc", ""},
                                         {"a.", ""},
                                         {"a.b.xlsx", ".xlsx"},
                                         {"x/..ifc", ".ifc"}})
    EXPECT_EQ(path_extension(c.path), c.ext) << c.path;
}

}  // namespace
}  // namespace zn
