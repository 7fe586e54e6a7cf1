// The ifc-walk tool as its users call it: the walk's counts as the last line, one JSON object;
// exit status 2 with a one-line error when the model does not open.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// Result of one tool run: status stays -1 when the tool could not be started, out holds what it
// printed on standard output and err what it printed on standard error.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool through the shell with the model path as its one argument. It reads standard
// output through the pipe until end of file, takes the exit status from pclose and reads standard
// error back from a file. The file name carries the process id, so suites running at once do not
// share it.
ToolRun run_walk(const std::string& model) {
  const std::string err_file = testing::TempDir() + "ifc_walk_err_" + std::to_string(::getpid()) + ".txt";
  const std::string cmd = std::string("'") + IFC_WALK + "' '" + model + "' 2>'" + err_file + "'";
  ToolRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  // A run ended by a signal is reported as -1, so it can never pass as exit status 0 or 2.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream e(err_file);
  std::stringstream ss;
  ss << e.rdbuf();
  r.err = ss.str();
  return r;
}

// Path of a real model under the shared data directory; the test that uses it skips when the file
// is not there.
std::string real_model(const std::string& name) { return std::string(ZN_SHARED_DIR) + "/real-ifc/" + name; }

// Instances counted the plain way: lines that start with #n=.
size_t count_records(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  size_t n = 0;
  while (std::getline(in, line)) {
    // Leading spaces and tabs are skipped, so indented records count too; blank lines and lines
    // not starting with # are passed over.
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') continue;
    // digits marks the first position after #, and the check below needs i past it, so at least
    // one digit is required. Example: '#12 =IFCWALL' leaves digits at 1, the digit loop stops at
    // 3, the space loop at 4, and the = there counts one record; '#=x' counts none.
    const size_t digits = ++i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    while (i < line.size() && line[i] == ' ') ++i;
    n += i > digits && i < line.size() && line[i] == '=';
  }
  return n;
}

TEST(IfcWalkTool, PrintsTheWalksCountsAsOneJsonObject) {
  const std::string model = real_model("IFC2X3/handmade_qty000-assembly-psets-quantities.ifc");
  if (!std::ifstream(model)) GTEST_SKIP() << model << " is absent";
  const ToolRun r = run_walk(model);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string last = r.out;
  while (!last.empty() && last.back() == '\n') last.pop_back();
  // rfind gives npos when the output is a single line, and npos + 1 wraps to 0, so the whole
  // output is parsed. Trailing newlines are dropped first so the last line is never empty.
  const auto j = nlohmann::ordered_json::parse(last.substr(last.rfind('\n') + 1));
  std::vector<std::string> keys;
  // ordered_json keeps keys in the order the tool printed them, so the comparison below checks the
  // field order as well as the names.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "instances", "objects", "property_sets", "single_values",
                                            "seconds", "peak_rss_mb"}));
  EXPECT_EQ(j["schema"], "IFC2X3");
  // The tool's instance count must equal the plain count of #n= lines in the same file.
  EXPECT_EQ(j["instances"], count_records(model));
  EXPECT_GT(j["objects"].get<int>(), 0);
  EXPECT_GT(j["property_sets"].get<int>(), 0);
  EXPECT_GT(j["single_values"].get<int>(), 0);
  EXPECT_GE(j["seconds"].get<double>(), 0.0);
  EXPECT_GT(j["peak_rss_mb"].get<double>(), 0.0);
}

// Declared here because the next test calls it before its definition further down.
std::string write_model(const std::string& name, const std::string& data);

TEST(IfcWalkTool, AModelThatDoesNotOpenEndsWithOneLineSayingWhatAndWhere) {
  // Line 10 (the third of the data section) opens a string at column 13 that never ends.
  const std::string model = write_model("walk_unterminated.ifc",
                                        "#1=IFCWALL('g',$,'w',$,$,$,$,$,$);\n#2=IFCWALL('h',$,'w',$,$,$,$,$,$);\n"
                                        "#10=IFCWALL('unterminated,$);");
  const ToolRun malformed = run_walk(model);
  EXPECT_EQ(malformed.status, 2);
  // Nothing reaches standard output, so no partial JSON line can be taken for counts.
  EXPECT_TRUE(malformed.out.empty());
  EXPECT_NE(malformed.err.find("line 10, column 13"), std::string::npos) << malformed.err;
  EXPECT_NE(malformed.err.find(model), std::string::npos) << malformed.err;
  // Exactly one newline means the error is a single line.
  EXPECT_EQ(std::count(malformed.err.begin(), malformed.err.end(), '\n'), 1) << malformed.err;

  // A path that does not exist gets the same exit status and is named in the message.
  const ToolRun missing = run_walk("/nonexistent/model.ifc");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("/nonexistent/model.ifc"), std::string::npos) << missing.err;
}

std::string write_model(const std::string& name, const std::string& data) {
  const std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary)
      << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
         "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
      << data << "\nENDSEC;\nEND-ISO-10303-21;\n";
  return path;
}

// Hostile models end the walk with one line saying what and where, never with a crash.
TEST(IfcWalkTool, HostileModelsEndWithOneLine) {
  // Every case shares a wall and a property set whose one property is #3; each case supplies its
  // own #3 and ends relation #4 so it points at #2.
  const std::string head = "#1=IFCWALL('g',$,'w',$,$,$,$,$,$);\n#2=IFCPROPERTYSET('s',$,'p',$,(#3));\n";
  const std::string rel = "#4=IFCRELDEFINESBYPROPERTIES('r',$,$,$,(#1),";
  const struct {
    const char* name;
    std::string data;
    const char* what;
  } cases[] = {
      {"no_attributes.ifc", head + "#3=IFCPROPERTYSINGLEVALUE();\n" + rel + "#2);", "no item after the last"},
      {"one_attribute.ifc", head + "#3=IFCPROPERTYSINGLEVALUE('n');\n" + rel + "#2);", "no item after the last"},
      {"deep.ifc", head + "#3=IFCPROPERTYSINGLEVALUE('n',$,$,$);\n" + rel + std::string(100000, '(') + "#2" +
                       std::string(100000, ')') + ");", "nested too deeply"},
      {"nested_set.ifc", head + "#3=IFCPROPERTYSINGLEVALUE('n',$,$,$);\n" + rel + "((#2)));", "expected a reference"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run_walk(write_model(c.name, c.data));
    EXPECT_EQ(r.status, 2) << c.name << r.out;
    EXPECT_NE(r.err.find(c.what), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("line 1"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
  }
}

}  // namespace
