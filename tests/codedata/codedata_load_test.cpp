// The codedata-load tool as its users call it: loader lines, then one JSON line; exit status
// 2 only for failures that are not results.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "codedata_gen.hpp"
#include "xlsx/fixtures/workbook_fixture.hpp"

namespace zn {
namespace {

// One run of the tool: the exit code it returned, or -1 if popen failed or the process did not
// exit normally, plus everything it wrote to standard output.
struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs the tool in a shell with the program and its argument each in single quotes and standard
// error discarded. It reads the pipe in 4096-byte chunks until end of file, then pclose waits for
// the process and returns its wait status.
ToolRun run_tool(const std::string& arg) {
  std::string cmd = std::string("'") + CODEDATA_LOAD + "' '" + arg + "' 2>/dev/null";
  ToolRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Parses the text after the last newline, once trailing newlines are removed. With no newline at
// all, rfind gives npos and npos + 1 wraps to 0, so the whole text is parsed.
nlohmann::ordered_json last_line(const std::string& out) {
  std::string s = out;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return nlohmann::ordered_json::parse(s.substr(s.rfind('\n') + 1));
}

TEST(CodedataLoadTool, PrintsTheLoaderLinesThenOneJsonObject) {
  test::TempDir dir;
  codedata_gen::Options o;
  o.rows = 7;
  o.empty_l4_row = 2;
  const auto book = dir / "codedata_202501_01.xlsx";
  codedata_gen::write_workbook(book, o);

  ToolRun ok = run_tool(book.string());
  ASSERT_EQ(ok.status, 0) << ok.out;
  // rfind(golden, 0) == 0 means the output begins with the loader's own lines; the JSON line
  // follows them.
  EXPECT_EQ(ok.out.rfind(test::read_bytes(std::string(ZN_SOURCE_DIR) + "/tests/codedata/golden/from_workbook.txt"), 0), 0u);
  auto j = last_line(ok.out);
  std::vector<std::string> keys;
  // ordered_json keeps keys in the order they were printed, so this compares that order as well as
  // the set of keys.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "code", "rows", "columns", "continuous_codes", "seconds"}));
  EXPECT_EQ(j["status"], "ok");
  EXPECT_TRUE(j["code"].is_null());
  EXPECT_EQ(j["rows"], 7);
  EXPECT_EQ(j["columns"].size(), 23u);
  EXPECT_EQ(j["columns"][21], "連続体系管理番号");
  ASSERT_EQ(j["continuous_codes"].size(), 7u);
  EXPECT_EQ(j["continuous_codes"][0], "1_1_1_1_1");  // a blank elsewhere in L4 leaves whole numbers whole
  // empty_l4_row = 2 puts the blank in the second row, at index 1.
  EXPECT_EQ(j["continuous_codes"][1], "1_1_1_1_nan");
  EXPECT_TRUE(j["seconds"].is_number());

  // A missing workbook is a result, not a tool failure: the exit code stays 0 and the JSON carries
  // the error code.
  ToolRun missing = run_tool((dir / "codedata_209901_01.xlsx").string());
  EXPECT_EQ(missing.status, 0);
  auto e = last_line(missing.out);
  EXPECT_EQ(e["status"], "error");
  EXPECT_EQ(e["code"], "EC2000-1");
  EXPECT_EQ(e["rows"], 0);

  test::write_bytes(dir / "broken.xlsx", "not a workbook");
  EXPECT_EQ(run_tool((dir / "broken.xlsx").string()).status, 2);
}

}  // namespace
}  // namespace zn
