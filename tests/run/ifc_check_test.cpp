// ifc-check as a user runs it: a process with a workbook and models, read through its output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "codedata_gen.hpp"
#include "ifc/fixtures/ifc_fixture.hpp"
#include "ifc/step/step.hpp"
#include "fixtures/run_tool.hpp"

namespace zn {
namespace {

namespace fs = std::filesystem;
using ifc::test::TempDir;

using Outcome = zn::test::ToolOutcome;
using zn::test::slurp;

Outcome run_ifc_check(const TempDir& dir, const std::vector<std::string>& args) {
  return zn::test::run_tool(std::string("'") + IFC_CHECK + "'", args, dir.path());
}

std::string last_line(const std::string& s) {
  std::string t = s;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}

TEST(IfcCheckTool, UnloadableWorkbookExitsWithTwoAndOneErrorLine) {
  TempDir dir;
  const Outcome o = run_ifc_check(dir, {"--codedata", (dir.path() / "codedata_202501_01.xlsx").string(), "m.ifc"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_NE(o.err.find("EC2000-1"), std::string::npos) << o.err;
}

TEST(IfcCheckTool, AnUndecodableValueExitsWithOneAfterTheUnexpectedFailureLine) {
  TempDir dir;
  const fs::path workbook = dir.path() / "codedata_202501_01.xlsx";
  codedata_gen::Options options;
  options.rows = 20;
  codedata_gen::write_workbook(workbook, options);
  ifc::test::ModelBuilder b;
  b.project();
  const int beam = b.element("梁");
  // Line 11 of the file: the set, whose second property #999 does not exist.
  b.define(b.pset("工事工種体系_202501_01", {b.single("体系コード", "$"), 999}), {beam});
  const std::string model = dir.write("broken.ifc", b.text());
  const Outcome o = run_ifc_check(dir, {"--codedata", workbook.string(), model});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(last_line(o.out), "処理中に予期せぬエラーが発生しました。") << o.out;
  EXPECT_NE(o.err.find("zn::IfcDecodeError: " + model + ": line 11, column "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("#999"), std::string::npos) << o.err;
}

// The real models carry no quantity set of their own: each gets one unattached set of the
// workbook's version appended to its data section, so that the layout check passes and the
// walk visits every object. The tool then prints one object record and one quantity record per
// object of the model and records no fault; a model the reader cannot open is recorded as such.
TEST(IfcCheckTool, EveryRealModelConvertsOrRecordsItsCodes) {
  const fs::path real = fs::path(ZN_SHARED_DIR) / "real-ifc";
  if (!fs::is_directory(real)) GTEST_SKIP() << real << " is absent";
  TempDir dir;
  const fs::path workbook = dir.path() / "codedata_202501_01.xlsx";
  codedata_gen::Options options;
  options.rows = 200;
  codedata_gen::write_workbook(workbook, options);
  std::vector<fs::path> models;
  for (const auto& e : fs::recursive_directory_iterator(real))
    if (e.is_regular_file() && e.path().extension() == ".ifc") models.push_back(e.path());
  std::sort(models.begin(), models.end());
  ASSERT_FALSE(models.empty());
  int converted = 0, not_opened = 0;
  for (const fs::path& m : models) {
    std::string bytes = slurp(m);
    const std::size_t end = bytes.rfind("END-ISO-10303-21");
    const std::size_t endsec = end == std::string::npos ? std::string::npos : bytes.rfind("ENDSEC", end);
    if (endsec != std::string::npos)
      bytes.insert(endsec, "#2000000000=IFCPROPERTYSET('ZnQuantitySet000000001',$," +
                               ifc::test::s("工事工種体系_202501_01") + ",$,());\n");
    const std::string name = m.filename().string();
    const std::string path = dir.write(name, bytes);
    const Outcome o = run_ifc_check(dir, {"--codedata", workbook.string(), path});
    ASSERT_EQ(o.status, 0) << m << "\n" << o.err;
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(last_line(o.out));
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"register", "data_check", "objects", "quantities", "project_name",
                                              "applicable_date"}))
        << m;
    if (j["register"].contains(name)) {
      const auto& codes = j["register"][name];
      EXPECT_TRUE(codes.contains("ED3000-1") || codes.contains("ED3000-2")) << m << " " << codes.dump();
      EXPECT_TRUE(j["objects"].empty()) << m;
      ++not_opened;
      continue;
    }
    EXPECT_TRUE(j["register"].empty()) << m << " " << j["register"].dump();
    const step::File f(path);
    EXPECT_EQ(j["objects"].size(), f.instances_of("IfcObject").size()) << m;
    EXPECT_EQ(j["quantities"].size(), j["objects"].size()) << m;
    ++converted;
  }
  EXPECT_GT(converted, 10);
  EXPECT_EQ(converted + not_opened, static_cast<int>(models.size()));
}

}  // namespace
}  // namespace zn
