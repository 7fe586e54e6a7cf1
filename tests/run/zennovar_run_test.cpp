// zennovar-run as a user runs it: a process in a working folder of its own, with `data`
// holding a tree-code workbook, read through its output, its exit status and the files it
// leaves. One test per outcome of a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <csignal>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/bcf_archive.hpp"
#include "civil/fixtures/civil_totals_fixture.hpp"
#include "ifc/fixtures/ifc_fixture.hpp"
#include "fixtures/in_folder.hpp"
#include "run/run.hpp"
#include "fixtures/run_tool.hpp"
#include "shared/enum.hpp"
#include "shared/error_code.hpp"
#include "shared/util.hpp"
#include "xlsx/xlsx_reader.hpp"
#include "xlsx/zip_archive.hpp"

namespace zn {
namespace {

namespace fs = std::filesystem;
using ifc::test::clean_model;
using ifc::test::no_sets_model;
using ifc::test::TempDir;
using json = nlohmann::ordered_json;
using Texts = std::vector<std::string>;

// The tree-code workbook that Work writes into data. Its name passes is_codedata_file_name, so
// start-up accepts it.
constexpr const char* BOOK = "codedata_202501_01.xlsx";
// The line the tool prints on standard output before the box of any start-up error, as
// StartupFaults expects it.
constexpr const char* STARTUP_LINE = "実行ファイル起動時にエラーが発生しました。詳細はエラーダイアログをご確認ください。\n";
// The message of the box for an unexpected failure, which every exit status 2 test after start-up
// looks for after "error\n".
constexpr const char* UNEXPECTED = "処理中に予期せぬエラーが発生しました。";

using zn::test::slurp;

// A tree-code workbook of the 21 input columns, each row's cells in that order; a number
// goes in as a number, a missing cell stays empty.
void write_tree_workbook(const fs::path& path, const std::vector<std::vector<Cell>>& rows) {
  namespace col = PreprocessedCodedataColumn;
  // workbook_new does not make folders, so the parent has to exist before the workbook can be
  // created there.
  fs::create_directories(path.parent_path());
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  // Row 0 is the header: the names of the first 21 PreprocessedCodedataColumn members, in member
  // order. Data rows start at row 1.
  for (std::size_t c = 0; c < 21; ++c)
    worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), std::string(col::members[c].value).c_str(), nullptr);
  // An empty Cell matches neither branch and writes nothing. A row shorter than 21 cells leaves
  // its trailing columns blank.
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const auto row = static_cast<lxw_row_t>(r + 1);
      const auto cc = static_cast<lxw_col_t>(c);
      if (const double* d = std::get_if<double>(&rows[r][c])) worksheet_write_number(ws, row, cc, *d, nullptr);
      if (const std::string* t = std::get_if<std::string>(&rows[r][c])) worksheet_write_string(ws, row, cc, t->c_str(), nullptr);
    }
  // A failed ASSERT here returns from this helper only; the calling test carries on with a broken
  // workbook.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

// A cell of a tree-code row: a number for digits, missing for an empty text or "nan".
Cell number_cell(const std::string& v) { return v.empty() || v == "nan" ? Cell{} : Cell{std::stod(v)}; }
Cell text_cell(const std::string& v) { return v.empty() ? Cell{} : Cell{v}; }

// The rows of the IFC fixture tree code; unit m2.
std::vector<std::vector<Cell>> fixture_tree_rows() {
  // Each fixture code such as "10_20_30_40_50" and its name are split at '_' level by level. The
  // cells alternate code, name for the five levels, ten cells in all.
  std::vector<std::vector<Cell>> out;
  for (const auto& t : ifc::test::tree_rows()) {
    std::vector<Cell> row;
    std::stringstream codes(t.code), names(t.name);
    std::string code, name;
    for (int level = 0; level < 5; ++level) {
      std::getline(codes, code, '_');
      std::getline(names, name, '_');
      row.push_back(number_cell(code));
      row.push_back(text_cell(name));
    }
    // These ten cells follow the five levels: the unit twice, property, classification, the
    // question number twice, question name, answer, answer code, answer name. With the ten level
    // cells that makes 20, so the 21st column stays empty.
    for (const Cell& c : {text_cell("m2"), text_cell("m2"), number_cell(t.property), number_cell(t.classification),
                          number_cell(t.question), number_cell(t.question), text_cell(t.question_name),
                          number_cell(t.answer), text_cell(t.answer_code), text_cell(t.answer_name)})
      row.push_back(c);
    out.push_back(std::move(row));
  }
  return out;
}

void write_tree_workbook(const fs::path& path) { write_tree_workbook(path, fixture_tree_rows()); }

// status stays -1 unless run fills it. out is standard output with the trailing JSON line removed
// by run.
struct Outcome {
  int status = -1;
  std::string out, err;
  json summary;  // the --json line
};

// A working folder with data/codedata_202501_01.xlsx.
class Work {
 public:
  // Passing false leaves no data folder at all, which the start-up fault tests need.
  explicit Work(bool with_workbook = true) {
    if (with_workbook) write_tree_workbook(dir_.path() / "data" / BOOK);
  }
  const fs::path& path() const { return dir_.path(); }
  std::string write(const std::string& name, const std::string& bytes) const { return dir_.write(name, bytes); }

  // `limits`, shell text ending in "&&", is run before the tool (ulimit ... &&).
  Outcome run(const Texts& args, const fs::path& folder = {}, const std::string& limits = {}) const {
    const fs::path cwd = folder.empty() ? dir_.path() : folder;
    zn::test::ToolOutcome run =
        zn::test::run_tool("cd '" + cwd.string() + "' && " + limits + " '" + ZENNOVAR_RUN + "' --json", args, dir_.path());
    Outcome o{run.status, std::move(run.out), std::move(run.err), {}};
    std::string t = o.out;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    // Trailing newlines are dropped, and then only the text after the last remaining newline is
    // parsed (all of it when there is none). When the tool prints nothing but the summary, out
    // ends up empty, as the pre-run warning tests expect.
    o.summary = json::parse(t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1));
    // This cut assumes the tool printed the summary exactly as ordered_json::dump() renders it,
    // followed by one newline. For example, "a\n{...}\n" becomes "a\n".
    o.out.resize(o.out.size() - o.summary.dump().size() - 1);
    return o;
  }

  std::string config() const { return slurp(dir_.path() / "data/config.json"); }
  bool has_config() const { return fs::exists(dir_.path() / "data/config.json"); }
  bool has_output() const { return fs::exists(dir_.path() / "output"); }

 private:
  TempDir dir_;
};

// The console text from the IFC run's first line on (the tree-code loader writes before it).
std::string from_run_start(const std::string& out) {
  // When the start line is missing, the whole text is returned, which the civil tests rely on
  // after slicing at their own start line.
  const auto at = out.find("IFC処理開始");
  return at == std::string::npos ? out : out.substr(at);
}

Texts sheet_names(const fs::path& workbook) {
  const auto archive = xlsx_detail::ZipArchive::open_file(workbook, 1 << 24);
  const std::string xml = archive.read_all("xl/workbook.xml");
  Texts names;
  constexpr std::string_view head = "<sheet name=\"";
  // Each match of the `<sheet name="` prefix yields the text up to the next quote, in the order
  // the sheets appear in xl/workbook.xml.
  for (std::size_t at = xml.find(head); at != std::string::npos; at = xml.find(head, at)) {
    at += head.size();
    names.push_back(xml.substr(at, xml.find('"', at) - at));
  }
  return names;
}

// Builds the "saved" line the tool prints for each file, each ending in " \n\n". Any name other
// than log.txt or result.xlsx gets the xml label, so faults.bcfzip lines are written out by hand
// in their tests.
std::string saved_lines(const std::string& folder, const Texts& files) {
  std::string s;
  for (const std::string& f : files) {
    const std::string what = f == "log.txt"       ? "ログファイル(.txt)を保存しました: "
                             : f == "result.xlsx" ? "データ確認用ファイル(.xlsx)を保存しました: "
                                                  : "設計数量管理機能用ファイル(.xml)を保存しました: ";
    s += what + folder + "/" + f + " \n\n";
  }
  return s;
}

// These are the console lines for one model. converted adds the read-complete, convert and
// convert-complete lines, so a file that fails mid-conversion is spelled out by hand instead.
std::string file_lines(const std::string& name, bool converted) {
  std::string s = "IFC読み込み中\nファイル名： " + name + " \n\n";
  if (converted) s += "IFC読み込み完了 \n\nIFC変換中 \n\nIFC変換完了 \n\n";
  return s;
}

TEST(ZennovarRun, CleanTwoFileRunWritesAllThreeFilesAndSavesTheSelection) {
  Work w;
  w.write("a.ifc", clean_model("工事A", false, "1F"));
  w.write("b.ifc", clean_model("工事B", true, "1F"));
  const Outcome o = w.run({"a.ifc", "b.ifc"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const std::string folder = o.summary["output_folder"];
  // output/YYYYMMDD_HHMMSS
  const std::string prefix = w.path().string() + "/output/";
  ASSERT_EQ(folder.substr(0, prefix.size()), prefix);
  const std::string stamp = folder.substr(prefix.size());
  ASSERT_EQ(stamp.size(), 15u) << folder;
  // The folder name must be 15 characters: digits everywhere except an underscore at index 8.
  for (std::size_t i = 0; i < stamp.size(); ++i) EXPECT_TRUE(i == 8 ? stamp[i] == '_' : std::isdigit(static_cast<unsigned char>(stamp[i]))) << folder;
  // The dumps are compared as strings, so key order matters as well as values; ordered_json keeps
  // insertion order.
  EXPECT_EQ(o.summary.dump(),
            json({{"status", 0}, {"output_folder", folder}, {"error_count", 0},
                  {"files", {"log.txt", "result.xlsx", "result.xml"}}})
                .dump());
  EXPECT_EQ(from_run_start(o.out),
            "IFC処理開始 \n\n" + file_lines("a.ifc", true) + file_lines("b.ifc", true) +
                saved_lines(folder, {"log.txt", "result.xlsx", "result.xml"}) +
                "info\n処理が正常に完了しました。\n\n出力フォルダ: " + folder +
                "\nログファイル: log.txt\nデータ確認用ファイル：result.xlsx\n設計数量管理機能用ファイル：result.xml\n"
                "IFC処理完了 \n\n");
  EXPECT_EQ(o.err, "");
  // The saved selection must match the golden settings file byte for byte.
  EXPECT_EQ(w.config(), slurp(fs::path(ZN_SOURCE_DIR) / "tests/run/golden/config_two_files.json"));

  EXPECT_EQ(sheet_names(fs::path(folder) / "result.xlsx"), (Texts{"Sheet1", "Sheet2"}));
  const Table objects = read_xlsx(fs::path(folder) / "result.xlsx");
  EXPECT_EQ(objects.row_count(), 4u);  // a storey and a beam from each file
  const std::string xml = slurp(fs::path(folder) / "result.xml");
  EXPECT_NE(xml.find("<工事名>工事B</工事名>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<数量>12.5</数量>"), std::string::npos) << xml;
  // result.xml has bare LF line ends, while log.txt uses CRLF, as the date-line check further down
  // shows.
  EXPECT_EQ(xml.find('\r'), std::string::npos);

  // Alone, it repeats the last run, into a folder of its own even within the same second.
  const Outcome again = w.run({});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.summary["output_folder"], folder);
  EXPECT_EQ(again.summary["files"].size(), 3u);
}

TEST(ZennovarRun, ACleanRunWithoutAnyQuantityRowStillConverts) {
  Work w;
  w.write("a.ifc", clean_model());  // its beam stands in no structure, so nothing is totalled
  const Outcome o = w.run({"a.ifc"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const fs::path folder = std::string(o.summary["output_folder"]);
  EXPECT_EQ(sheet_names(folder / "result.xlsx"), (Texts{"Sheet1", "Sheet2"}));
  // A run with nothing to total still writes both sheets and the golden empty result.xml.
  EXPECT_EQ(slurp(folder / "result.xml"), slurp(fs::path(ZN_SOURCE_DIR) / "tests/output/golden/result_empty.xml"));
}

TEST(ZennovarRun, RunsWithinOneSecondNeverShareAFolder) {
  // The run's time is handed to the folder's choice: folders standing for the coming seconds
  // (and a link, even a dangling one) move the run on to the first free second.
  TempDir dir;
  const std::string root = dir.path().string();
  // This sets 2026-12-31 23:59:57 local time. tm_year counts from 1900 and tm_mon from 0 (11 is
  // December), and tm_isdst -1 lets mktime work out daylight saving.
  std::tm start{};
  start.tm_year = 2026 - 1900;
  start.tm_mon = 11;
  start.tm_mday = 31;
  start.tm_hour = 23;
  start.tm_min = 59;
  start.tm_sec = 57;
  start.tm_isdst = -1;
  const std::time_t t0 = std::mktime(&start);
  // The seconds 57, 58 and 59 are taken by folders, and midnight by a link to a missing target. So
  // the first free name is 00:00:01 of the next year, four seconds past t0, and t is moved forward
  // to match.
  for (const char* taken : {"20261231_235957", "20261231_235958", "20261231_235959"})
    fs::create_directories(dir.path() / taken);
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "20270101_000000");
  std::time_t t = t0;
  EXPECT_EQ(new_output_folder(root, t), root + "/20270101_000001");
  EXPECT_EQ(t, t0 + 4);
  // 23:59:56 has no folder, so it is returned and t is left unchanged.
  t = t0 - 1;
  EXPECT_EQ(new_output_folder(root, t), root + "/20261231_235956");  // a free second is kept
  EXPECT_EQ(t, t0 - 1);

  // A run writes into the folder it chose, and its log names that folder's time.
  Work w;
  w.write("a.ifc", clean_model());
  const Outcome o = w.run({"a.ifc"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const fs::path folder = std::string(o.summary["output_folder"]);
  // Exactly three entries: the run's three files, with nothing temporary left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
  const std::string n = folder.filename().string();
  // This rebuilds "YYYY/MM/DD HH:MM:SS" from the folder name. The log must begin with the date
  // line carrying that stamp and a CRLF.
  const std::string stamp = n.substr(0, 4) + "/" + n.substr(4, 2) + "/" + n.substr(6, 2) + " " + n.substr(9, 2) + ":" +
                            n.substr(11, 2) + ":" + n.substr(13, 2);
  EXPECT_EQ(slurp(folder / "log.txt").find("実行日時: " + stamp + "\r\n"), 0u);
}

// Stopped by a signal, the tool says so on standard error, ends by that signal and leaves no
// temporary file. The run is held mid-way without waiting on the clock: its standard output is
// a pipe filled to the brim before it starts, so its first console write blocks, and the test
// sees that write in /proc before it sends the signal. Whatever the run had saved by then may
// stay; nothing else may.
TEST(ZennovarRun, AnInterruptSaysTheRunWasStoppedAndEndsByItsSignal) {
  // Each signal gets a fresh working folder, pipe and child, so nothing carries over from the
  // first pass.
  for (const int signal_number : {SIGTERM, SIGINT}) {
    Work w;
    w.write("a.ifc", clean_model());
    int out[2];
    // Both ends are close-on-exec. dup2 clears that flag on the new standard output, so the tool
    // keeps only its write end, and the read end closes at exec.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // The pipe is made non-blocking only to fill it. Big writes stop at the first short or refused
    // one, and then single bytes fill whatever room is left.
    ASSERT_EQ(::fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    while (::write(out[1], block.data(), block.size()) > 0) {
    }
    while (::write(out[1], "x", 1) > 0) {
    }
    // The flag lives on the shared open file description, so clearing it here makes the child's
    // inherited standard output block as well.
    ASSERT_EQ(::fcntl(out[1], F_SETFL, 0), 0);  // the tool's writes wait for room
    const fs::path err = w.path() / "stderr.txt";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // In the child, exit codes 120 and 121 mark a failed chdir or exec. _exit avoids running the
    // test process's exit handlers and buffers in the copy.
    if (child == 0) {
      if (::chdir(w.path().c_str()) != 0) ::_exit(120);
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(fd, STDERR_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(null, STDIN_FILENO);
      // A signal the test runner ignores would stay ignored in the tool.
      ::signal(signal_number, SIG_DFL);
      ::execl(ZENNOVAR_RUN, ZENNOVAR_RUN, "a.ifc", static_cast<char*>(nullptr));
      ::_exit(121);
    }
    ::close(out[1]);
    // The main thread in write(1, ...): "<number of write> 0x1 ..." in /proc/<pid>/syscall.
    const std::string blocked = std::to_string(SYS_write) + " 0x1 ";
    const std::string syscall_file = "/proc/" + std::to_string(child) + "/syscall";
    int status = 0;
    bool exited = false, held = false, readable = true;
    // This polls without sleeping until the child sits in write(1, ...), ends, or the syscall file
    // can no longer be read.
    while (!held && !exited && readable) {
      std::ifstream in(syscall_file);
      std::string line;
      readable = static_cast<bool>(std::getline(in, line));
      held = line.starts_with(blocked);
      if (!held) {
        exited = ::waitpid(child, &status, WNOHANG) == child;
        ::sched_yield();
      }
    }
    // If /proc cannot show the call, the child is killed and reaped and the read end closed before
    // GTEST_SKIP leaves the test.
    if (!exited && !held) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ::close(out[0]);
      GTEST_SKIP() << syscall_file << " cannot be read here";
    }
    // Ending before blocking means the tool never wrote to standard output, so the signal would
    // have nothing to interrupt.
    ASSERT_FALSE(exited) << "the tool ended without writing to its standard output";
    ASSERT_EQ(::kill(child, signal_number), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(out[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_number;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(slurp(err), "処理が中断されました。書き込み中のファイルは削除しました。\n");
    // No ".tmp." name may be left anywhere. Files directly inside an output/<stamp> folder may
    // only be the three result files.
    for (const auto& e : fs::recursive_directory_iterator(w.path())) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".tmp."), std::string::npos) << e.path();
      if (e.path().parent_path().parent_path() == w.path() / "output") {
        EXPECT_TRUE(name == "log.txt" || name == "result.xlsx" || name == "result.xml") << e.path();
      }
    }
  }
}

// a.ifc has no property sets and faults while converting, and b.ifc is clean. The run ends with
// status 1, keeps the log and the sheet, and writes no result.xml.
TEST(ZennovarRun, FaultsWithoutAPathFaultKeepTheDataCheckWorkbook) {
  Work w;
  w.write("a.ifc", no_sets_model());
  w.write("b.ifc", clean_model("工事B"));
  const Outcome o = w.run({"a.ifc", "b.ifc"});
  ASSERT_EQ(o.status, 1) << o.out << o.err;
  const std::string folder = o.summary["output_folder"];
  EXPECT_EQ(o.summary["files"], json({"log.txt", "result.xlsx"}));
  EXPECT_EQ(o.summary["error_count"], 1);
  // a.ifc's lines stop at the convert line, with no completion line, so they are spelled out
  // instead of taken from file_lines.
  EXPECT_EQ(from_run_start(o.out),
            "IFC処理開始 \n\nIFC読み込み中\nファイル名： a.ifc \n\nIFC読み込み完了 \n\nIFC変換中 \n\n" +
                file_lines("b.ifc", true) + "IFCの読み込みでエラーが発生しました。 \n\n" +
                saved_lines(folder, {"log.txt", "result.xlsx"}) +
                "error\nIFCの読み込みでエラーが発生しました。\nエラー件数: 1件\n"
                "エラーの詳細は下記ファイルをご確認ください。\n出力フォルダ: " + folder +
                "\nログファイル: log.txt\nデータ確認用ファイル：result.xlsx\n\nIFC処理完了 \n\n");
  // Only Sheet1 is written. Its single row is b.ifc's beam, because the faulty file contributes
  // none.
  EXPECT_EQ(sheet_names(fs::path(folder) / "result.xlsx"), Texts{"Sheet1"});
  EXPECT_EQ(read_xlsx(fs::path(folder) / "result.xlsx").row_count(), 1u);  // b.ifc's beam
}

// The run has two faults: the over-long path (ED1001-1) and c.ifc's missing sets (ED3100-1). With
// a path fault the workbook is dropped and only log.txt is written.
TEST(ZennovarRun, APathFaultDropsTheWorkbookAndCountsEveryEntry) {
  Work w;
  // A model path longer than a path may be; it exists, so the pre-run checks pass it.
  std::string deep;
  // Six folders of 45 letters plus a slash make 276 characters before the file name.
  for (int i = 0; i < 6; ++i) deep += std::string(45, 'd') + "/";
  w.write(deep + "long.ifc", clean_model());
  w.write("b.ifc", clean_model());
  w.write("c.ifc", no_sets_model());
  const Outcome o = w.run({deep + "long.ifc", "b.ifc", "c.ifc"});
  ASSERT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_EQ(o.summary["files"], json({"log.txt"}));
  EXPECT_EQ(o.summary["error_count"], 2);
  const std::string folder = o.summary["output_folder"];
  EXPECT_NE(o.out.find("エラー件数: 2件\nエラーの詳細は下記ファイルをご確認ください。\n出力フォルダ: " + folder +
                       "\nログファイル: log.txt\n\nIFC処理完了 \n\n"),
            std::string::npos)
      << o.out;
  const std::string log = slurp(fs::path(folder) / "log.txt");
  EXPECT_NE(log.find("[ED1001-1]"), std::string::npos);
  EXPECT_NE(log.find("[ED3100-1]"), std::string::npos);
}

// The count in the box and in --json is the sum of the register's counts, not its number of
// entries: two path faults under "" make one entry counted twice, and three objects with two
// quantity sets each make one entry counted three times.
TEST(ZennovarRun, TheFaultCountAddsTheCountsOfEveryEntry) {
  // The summary's error_count of 5 is 2 for the two path faults plus 3 for the three beams
  // carrying two sets each.
  Work w;
  std::string deep;
  for (int i = 0; i < 6; ++i) deep += std::string(45, 'd') + "/";
  w.write(deep + "long1.ifc", clean_model());
  w.write(deep + "long2.ifc", clean_model());
  ifc::test::ModelBuilder b;
  b.project("工事D");
  std::vector<int> beams;
  for (int i = 0; i < 3; ++i) beams.push_back(b.element("梁"));
  // Two identical sets, code and quantity, are defined on the same three beams.
  for (int set = 0; set < 2; ++set)
    b.define(b.pset("工事工種体系_202501_01", {b.single("体系コード", "10_20_30_40_50", ifc::test::label("土木_道路_舗装_表層_材料")),
                                               b.single("数量", "10_20_30_40_50", "IFCREAL(12.5)")}),
             beams);
  w.write("twice.ifc", b.text());
  const Outcome o = w.run({deep + "long1.ifc", deep + "long2.ifc", "twice.ifc"});
  ASSERT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_EQ(o.summary["error_count"], 5);
  EXPECT_NE(o.out.find("エラー件数: 5件\n"), std::string::npos) << o.out;
  const std::string log = slurp(fs::path(std::string(o.summary["output_folder"])) / "log.txt");
  // The path faults are listed under a model-file line with an empty name.
  EXPECT_NE(log.find("モデルファイル: \r\n----------------------------------------\r\n[ED1001-1]"), std::string::npos)
      << log;
  // The entry's count follows the code after an ideographic space (U+3000).
  EXPECT_NE(log.find("[ED3101-1]\u30003件"), std::string::npos) << log;
}

// Neither file is a model, so the run ends with status 1. The sheet still has the header of every
// IfcObjectColumn member in order and no rows, and no result.xml is written.
TEST(ZennovarRun, AllFilesInvalidGiveTheHeadedEmptySheet) {
  Work w;
  w.write("a.ifc", "not a model");
  w.write("b.ifc", "ISO-10303-21;\nHEADER;\nENDSEC;\n");
  const Outcome o = w.run({"a.ifc", "b.ifc"});
  ASSERT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_EQ(o.summary["files"], json({"log.txt", "result.xlsx"}));
  const Table sheet = read_xlsx(fs::path(std::string(o.summary["output_folder"])) / "result.xlsx");
  Texts expected;
  for (const EnumText& c : IfcObjectColumn::members) expected.emplace_back(c.value);
  EXPECT_EQ(sheet.column_names(), expected);
  EXPECT_EQ(sheet.row_count(), 0u);
}

// A workbook with only its header row passes start-up but fails to load (EC3001-1). The run then
// ends with status 2 before any IFC line and makes no output folder, yet the model selection is
// already saved in the settings file.
TEST(ZennovarRun, TreeCodeFailureSavesTheSelectionButConvertsNothing) {
  Work w(false);
  fs::create_directories(w.path() / "data");
  lxw_workbook* wb = workbook_new((w.path() / "data" / BOOK).c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  for (std::size_t c = 0; c < 21; ++c)
    worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c),
                           std::string(PreprocessedCodedataColumn::members[c].value).c_str(), nullptr);
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  w.write("a.ifc", clean_model());
  const Outcome o = w.run({"a.ifc"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.summary["output_folder"], nullptr);
  EXPECT_EQ(o.summary["files"], json::array());
  EXPECT_NE(o.out.find("error\n[EC3001-1]\n" + error_code_data("EC3001-1").message + "\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("IFC処理開始"), std::string::npos);
  EXPECT_FALSE(w.has_output());
  EXPECT_NE(w.config().find("\"input_ifc\": \"a.ifc\""), std::string::npos);
}

// A file named output stops the output folder from being made. The failure happens while writing
// log.txt, gives status 2 with the unexpected-failure box and no completion line, and keeps the
// settings file written before it.
TEST(ZennovarRun, UnexpectedFailureIsReportedAndKeepsWhatWasWritten) {
  Work w;
  w.write("a.ifc", clean_model());
  w.write("output", "a file where the output folder must be made");
  const Outcome o = w.run({"a.ifc"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.summary["files"], json::array());
  EXPECT_EQ(o.summary["output_folder"], nullptr);
  EXPECT_NE(o.out.find(std::string("error\n") + UNEXPECTED + "\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("IFC処理完了"), std::string::npos);
  EXPECT_NE(o.err.find("unexpected failure while writing log.txt"), std::string::npos) << o.err;
  EXPECT_TRUE(w.has_config());
}

// A reference to a missing entity is an unexpected failure (status 2), not a model fault. Standard
// error must name the file's position among the inputs, its name, line and entity, and never the
// ED3000-1 code. No output folder is made, even though good.ifc was read first.
TEST(ZennovarRun, AnUndecodableValueIsAnUnexpectedFailureNamingFileAndLine) {
  Work w;
  w.write("good.ifc", clean_model());
  w.write("broken.ifc", [] {
    ifc::test::ModelBuilder b;
    b.project();
    const int beam = b.element("梁");
    // Line 11 of the file: the set, whose second property #999 does not exist.
    b.define(b.pset("工事工種体系_202501_01", {b.single("体系コード", "$"), 999}), {beam});
    return b.text();
  }());
  const Outcome o = w.run({"good.ifc", "broken.ifc"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.summary["output_folder"], nullptr);
  EXPECT_EQ(o.summary["files"], json::array());
  EXPECT_NE(o.out.find(std::string("error\n") + UNEXPECTED + "\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("IFC処理完了"), std::string::npos);
  EXPECT_NE(o.err.find("unexpected failure while converting model file 2 of 2"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("broken.ifc: line 11, column "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("#999"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("ED3000-1"), std::string::npos) << o.err;
  EXPECT_FALSE(w.has_output());
}

// The first block shows a missing data folder giving EB2000-1 with its path and leaving the folder
// made, so a second run gives EB2001-1. Neither run saves settings. The second block gives the
// long folder its own workbook so that only the length check fails.
TEST(ZennovarRun, StartupFaults) {
  {
    Work w(false);
    const Outcome o = w.run({});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, STARTUP_LINE + ("error\n[EB2000-1]\n" + error_code_data("EB2000-1").message) + "\nフォルダパス: " +
                         (w.path() / "data").string() + "\n");
    EXPECT_TRUE(fs::is_directory(w.path() / "data"));
    const Outcome second = w.run({});
    EXPECT_EQ(second.out, STARTUP_LINE + ("error\n[EB2001-1]\n" + error_code_data("EB2001-1").message) + "\n");
    EXPECT_FALSE(w.has_config());
  }
  {
    Work w;
    fs::path deep = w.path();
    while (deep.string().size() <= 225) deep /= std::string(40, 'f');
    fs::create_directories(deep);
    write_tree_workbook(deep / "data" / BOOK);
    const Outcome o = w.run({}, deep);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, STARTUP_LINE + ("error\n[EB1000-1]\n" + error_code_data("EB1000-1").message) + "\n");
  }
}

// Each warning goes to standard error alone, with status 2, nothing on standard output but the
// summary, and no output folder. Across all cases no settings file or output folder is ever made.
TEST(ZennovarRun, PreRunWarningsStopTheRunBeforeAnythingIsWritten) {
  Work w;
  w.write("a.ifc", "x");
  w.write("sub/a.IFC", "x");
  w.write("m.xml", "x");
  struct Case {
    Texts args;
    std::string warning;
  };
  // The cases are: no model, mixed extensions, a missing file, and two files whose names differ
  // only in letter case and folder, which still count as duplicates.
  const std::vector<Case> cases = {
      {{}, "BIM/CIMモデルファイルを選択してください。"},
      {{"a.ifc", "m.xml"}, "BIM/CIMモデルファイルタイプで選択している拡張子を選択してください。"},
      {{"gone.ifc"}, "BIM/CIMモデルファイルが見つかりません。選択し直してください。"},
      {{"a.ifc", "sub/a.IFC"}, "BIM/CIMモデルファイル名は重複しないように選択してください。"},
  };
  for (const Case& c : cases) {
    const Outcome o = w.run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.warning + "\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.summary["output_folder"], nullptr);
  }
  EXPECT_FALSE(w.has_config());
  EXPECT_FALSE(w.has_output());
}

// --codedata names a workbook absent from data, while BOOK is present, so start-up passes. The run
// then reports EB2002-1 without the start-up line and deletes that workbook's leftover .pkl file.
TEST(ZennovarRun, AWorkbookGoneSinceStartupEndsTheProgramAndTakesItsCache) {
  Work w;
  w.write("a.ifc", clean_model());
  w.write("data/codedata_202404_01.pkl", "a cache without its workbook");
  const Outcome o = w.run({"--codedata", "codedata_202404_01.xlsx", "a.ifc"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "error\n[EB2002-1]\n" + error_code_data("EB2002-1").message + "\n");
  EXPECT_FALSE(fs::exists(w.path() / "data/codedata_202404_01.pkl"));
  EXPECT_FALSE(w.has_config());
}

// A progress report as one line: the phase, the file of how many (while a model is read and
// while the run's files are written), and the objects walked of how many.
std::string progress_line(const RunProgress& p) {
  using P = RunProgress::Phase;
  // The name is picked by the phase's integer value, in this list's order.
  const char* names[] = {"codedata", "open", "convert", "totals", "log", "workbook", "xml"};
  std::string line = names[static_cast<int>(p.phase)];
  // The file counter is left out for the tree-code and totals phases. Object counts appear only
  // while converting once the total is known. For example, convert with file 1 of 2 and 2 of 2
  // objects gives "convert 1/2 2/2".
  if (p.phase != P::CODEDATA && p.phase != P::TOTALS) line += " " + std::to_string(p.file) + "/" + std::to_string(p.files);
  if (p.phase == P::CONVERT && p.objects) line += " " + std::to_string(p.objects_done) + "/" + std::to_string(p.objects);
  return line;
}

// execute runs in this process with the progress callback gathering lines. Each model reports
// convert once before its objects are counted and once after. The three writing phases count 1/3
// to 3/3.
TEST(RunProgress, ReportsEachPhaseAndFileOfARun) {
  Work w;
  w.write("a.ifc", clean_model("工事A", false, "1F"));
  w.write("b.ifc", clean_model("工事B", false, "1F"));
  test::InFolder in(w.path());
  std::vector<std::string> heard;
  RunContext context;
  // output_root() is taken after InFolder, inside the working folder.
  context.output_dir = output_root();
  std::ostringstream console;
  context.console = &console;
  context.progress = [&](const RunProgress& p) { heard.push_back(progress_line(p)); };
  context.dialogue = [](const std::string&, ErrorLevel, void*) {};
  Settings settings = set_default_config(CONFIG_PATH, BOOK);
  // The arguments are the workbook name, the model type, and the model paths joined by ';'.
  const RunOutcome o = execute({BOOK, "IFC", "a.ifc;b.ifc"}, settings, context);
  EXPECT_EQ(o.status, RunStatus::SUCCESS);
  // Each model has a storey and a beam: two objects.
  EXPECT_EQ(heard, (Texts{"codedata", "open 1/2", "convert 1/2", "convert 1/2 2/2", "open 2/2", "convert 2/2",
                          "convert 2/2 2/2", "totals", "log 1/3", "workbook 2/3", "xml 3/3"}));
}

// A successful run and one that fails after start-up each show exactly one box. That box goes
// through context.dialogue, with context.parent passed through as given.
TEST(RunDialogue, ARunShowsItsBoxesThroughItsOwnContextOverItsParent) {
  struct Case {
    const char* name;
    const char* codedata;
    ErrorLevel level;
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {"a clean model", BOOK, ErrorLevel::INFO, "処理が正常に完了しました。"},
      {"a workbook gone since start-up", "codedata_202404_01.xlsx", ErrorLevel::ERROR,
       "[EB2002-1]\n" + error_code_data("EB2002-1").message},
  };
  for (const Case& c : cases) {
    Work w;
    w.write("a.ifc", clean_model());
    test::InFolder in(w.path());
    RunContext context;
    context.output_dir = output_root();
    std::ostringstream console;
    context.console = &console;
    int owner = 0;
    // The address of a local int serves as an opaque parent that is only compared, never used.
    context.parent = &owner;
    struct Shown {
      std::string message;
      ErrorLevel level;
      void* parent;
    };
    std::vector<Shown> shown;
    context.dialogue = [&](const std::string& m, ErrorLevel l, void* p) { shown.push_back({m, l, p}); };
    Settings settings = set_default_config(CONFIG_PATH, BOOK);
    execute({c.codedata, "IFC", "a.ifc"}, settings, context);
    ASSERT_EQ(shown.size(), 1u) << c.name;
    // rfind with position 0 is a starts-with test on the box text.
    EXPECT_EQ(shown[0].message.rfind(c.message_start, 0), 0u) << c.name << ": " << shown[0].message;
    EXPECT_EQ(shown[0].level, c.level) << c.name;
    EXPECT_EQ(shown[0].parent, &owner) << c.name;
  }
}

// ---- the civil route ------------------------------------------------------------------

// A J-LandXML model of two cross-sections whose items are rows of the fixture tree code
// (10_20_30_40_50 with the answers R_1_1 or R_1_2 and R_2_5). `area` is the first surface's
// area; `projects` how many Project elements the file holds.
std::string land_xml(std::string_view area = "12.34", int projects = 1) {
  // Only the first surface's area varies with the argument. Each extra Project copy repeats the
  // same element, which is what the fatal-fault tests use.
  std::string project =
      "  <Project name=\"河川改修工事\">\n"
      "    <Feature><Property label=\"applicationCriterion\" value=\"MlitLandXmlVer.1.8\"/></Feature>\n"
      "  </Project>\n";
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\">\n";
  for (int i = 0; i < projects; ++i) s += project;
  // A feature holds the extra properties first, then the accounting length, code criterion and
  // five code levels, then the answers.
  auto feature = [](std::string_view extra, std::string_view answers) {
    std::string f = "<Feature>";
    f += extra;
    f += "<Property label=\"accountingLength\" value=\"20\"/>"
         "<Property label=\"codeCriterion\" value=\"202501_01\"/>"
         "<Property label=\"codeL0\" value=\"10\"/><Property label=\"codeL1\" value=\"20\"/>"
         "<Property label=\"codeL2\" value=\"30\"/><Property label=\"codeL3\" value=\"40\"/>"
         "<Property label=\"codeL4\" value=\"50\"/>";
    f += answers;
    return f + "</Feature>";
  };
  const std::string a = "<Property label=\"itemAnswer\" value=\"R_1_1\"/>";
  // The second surface carries two answers, R_2_5 before R_1_2.
  const std::string b = "<Property label=\"itemAnswer\" value=\"R_2_5\"/><Property label=\"itemAnswer\" value=\"R_1_2\"/>";
  // No.1 at station 20 is written before No.0 at station 0, so the sheet's sort by station is
  // visible.
  s += "  <Alignments><Alignment name=\"本線\"><CrossSects>\n"
       "    <CrossSect name=\"No.1\" sta=\"20\">\n"
       "      <DesignCrossSectSurf name=\"areaCut\" side=\"left\" desc=\"数量\" area=\"" + std::string(area) + "\">" +
       feature("", a) + "</DesignCrossSectSurf>\n"
       "      <DesignCrossSectSurf name=\"SlopeFill\" side=\"right\" desc=\"数量\">" +
       feature("<Property label=\"length\" value=\"5.55\"/>", b) + "</DesignCrossSectSurf>\n"
       "    </CrossSect>\n"
       "    <CrossSect name=\"No.0\" sta=\"0\">\n"
       "      <DesignCrossSectSurf name=\"areaCut\" side=\"left\" desc=\"数量\" area=\"1.25\">" +
       feature("", a) + "</DesignCrossSectSurf>\n"
       "    </CrossSect>\n"
       "  </CrossSects></Alignment></Alignments>\n"
       "</LandXML>\n";
  return s;
}

// With converted false the lines stop after the read line, as in a run stopped by a fatal fault.
std::string civil_lines(std::string_view type, std::string_view file, bool converted) {
  const std::string t(type);
  std::string s = t + "処理開始 \n\n" + t + "読み込み中\nファイル名： " + std::string(file) + " \n\n";
  if (converted) s += t + "読み込み完了 \n\n" + t + "変換中 \n\n";
  return s;
}

TEST(ZennovarRunCivil, CleanJLandXmlModelWritesAllThreeFiles) {
  Work w;
  w.write("m.xml", land_xml());
  const Outcome o = w.run({"--type", "J-LandXML", "m.xml"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const std::string folder = o.summary["output_folder"];
  EXPECT_EQ(o.summary["files"], json({"log.txt", "result.xlsx", "result.xml"}));
  // The civil route says 処理完了 before its message.
  EXPECT_EQ(from_run_start(o.out.substr(o.out.find("J-LandXML処理開始"))),
            civil_lines("J-LandXML", "m.xml", true) + "J-LandXML変換完了 \n\n" +
                saved_lines(folder, {"log.txt", "result.xlsx", "result.xml"}) + "J-LandXML処理完了 \n\n" +
                "info\n処理が正常に完了しました。\n\n出力フォルダ: " + folder +
                "\nログファイル: log.txt\nデータ確認用ファイル：result.xlsx\n設計数量管理機能用ファイル：result.xml\n");
  const std::string xml = slurp(fs::path(folder) / "result.xml");
  EXPECT_NE(xml.find("<工事名>河川改修工事</工事名>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<調書 様式=\"1\">"), std::string::npos) << xml;
  // Sheet1 is the sorted and named civil table: No.0 (station 0) first.
  const Table sheet = read_xlsx(fs::path(folder) / "result.xlsx", {XlsxReadMode::TEXT});
  ASSERT_EQ(sheet.row_count(), 3u);
  EXPECT_EQ(sheet.at(0, *sheet.find_column("CrossSectName")), Cell{std::string("No.0")});
  EXPECT_EQ(sheet.at(0, *sheet.find_column("NameL0")), Cell{std::string("土木")});
  EXPECT_NE(w.config().find("\"input_xml\": \"m.xml\""), std::string::npos);
}

// A non-numeric area gives EE3201-2. The run ends with status 1, keeps the log and the sheet, and
// writes no result.xml.
TEST(ZennovarRunCivil, FaultsOfAJLandXmlModelGiveTheLogAndTheSheet) {
  Work w;
  w.write("m.xml", land_xml("abc"));
  const Outcome o = w.run({"--type", "J-LandXML", "m.xml"});
  ASSERT_EQ(o.status, 1) << o.out << o.err;
  const std::string folder = o.summary["output_folder"];
  EXPECT_EQ(o.summary["files"], json({"log.txt", "result.xlsx"}));
  EXPECT_NE(o.out.find("J-LandXMLの読み込みでエラーが発生しました。 \n\n" + saved_lines(folder, {"log.txt", "result.xlsx"}) +
                       "J-LandXML処理完了 \n\nerror\nJ-LandXMLの読み込みでエラーが発生しました。\nエラー件数: 1件\n"
                       "エラーの詳細は下記ファイルをご確認ください。\n出力フォルダ: " + folder +
                       "\nログファイル: log.txt\nデータ確認用ファイル：result.xlsx\n\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(slurp(fs::path(folder) / "log.txt").find("[EE3201-2]"), std::string::npos);
}

// Two Project elements stop the reading (EE3001-1), so only the log is written. The box shows the
// code and its message instead of a count.
TEST(ZennovarRunCivil, AFatalFaultWritesOnlyTheLog) {
  Work w;
  w.write("m.xml", land_xml("12.34", 2));
  const Outcome o = w.run({"--type", "J-LandXML", "m.xml"});
  ASSERT_EQ(o.status, 1) << o.out << o.err;
  const std::string folder = o.summary["output_folder"];
  EXPECT_EQ(o.summary["files"], json({"log.txt"}));
  EXPECT_EQ(from_run_start(o.out.substr(o.out.find("J-LandXML処理開始"))),
            civil_lines("J-LandXML", "m.xml", false) + "J-LandXMLの読み込みでエラーが発生しました。 \n\n" +
                saved_lines(folder, {"log.txt"}) + "J-LandXML処理完了 \n\nerror\n[EE3001-1]\n" +
                error_code_data("EE3001-1").message + "\n\n");
  EXPECT_NE(slurp(fs::path(folder) / "log.txt").find("[EE3001-1]"), std::string::npos);
}

// The counters in the writing phases count only the files this run writes: two without result.xml,
// one with only the log.
TEST(RunProgress, TheWritingPhasesCountTheFilesTheRunWrites) {
  struct Case {
    const char* name;
    std::string type;
    std::vector<std::pair<std::string, std::string>> models;  // name, bytes
    Texts writing;  // the reports of the writing phases, in order
  };
  const std::vector<Case> cases = {
      {"faults, the workbook kept", "IFC", {{"a.ifc", no_sets_model()}, {"b.ifc", clean_model("工事B")}},
       {"log 1/2", "workbook 2/2"}},
      {"a civil model with faults", "J-LandXML", {{"m.xml", land_xml("abc")}}, {"log 1/2", "workbook 2/2"}},
      {"a civil fault that stops the reading", "J-LandXML", {{"m.xml", land_xml("12.34", 2)}}, {"log 1/1"}},
      {"a clean civil model", "J-LandXML", {{"m.xml", land_xml()}}, {"log 1/3", "workbook 2/3", "xml 3/3"}},
  };
  for (const Case& c : cases) {
    Work w;
    std::string paths;
    for (const auto& [name, bytes] : c.models) {
      w.write(name, bytes);
      paths += (paths.empty() ? "" : ";") + name;
    }
    test::InFolder in(w.path());
    Texts writing;
    RunContext context;
    context.output_dir = output_root();
    std::ostringstream console;
    context.console = &console;
    context.progress = [&](const RunProgress& p) {
      using P = RunProgress::Phase;
      if (p.phase == P::LOG || p.phase == P::WORKBOOK || p.phase == P::XML) writing.push_back(progress_line(p));
    };
    context.dialogue = [](const std::string&, ErrorLevel, void*) {};
    Settings settings = set_default_config(CONFIG_PATH, BOOK);
    const RunOutcome o = execute({BOOK, c.type, paths}, settings, context);
    EXPECT_EQ(writing, c.writing) << c.name;
    // The run's files list holds as many files as writing reports.
    EXPECT_EQ(o.files.size(), c.writing.size()) << c.name;
  }
}

// The Excel route gets the same three items as land_xml, with the answers of one row joined by
// commas in one cell. Its result.xml must equal that of a separate J-LandXML run byte for byte.
TEST(ZennovarRunCivil, CleanCivilExcelModelWritesAllThreeFiles) {
  Work w;
  const fs::path book = w.path() / "civil.xlsx";
  lxw_workbook* wb = workbook_new(book.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  const Texts header = {"ProjectName", "CrossSectName", "CrossSectSta", "Side", "LengthArea", "AccountingLength",
                        "CodeCriterion", "CodeL0", "CodeL1", "CodeL2", "CodeL3", "CodeL4", "CodeAnswer"};
  const std::vector<Texts> rows = {
      {"河川改修工事", "No.1", "20", "left", "12.34", "20", "202501_01", "10", "20", "30", "40", "50", "R_1_1"},
      {"河川改修工事", "No.1", "20", "right", "5.55", "20", "202501_01", "10", "20", "30", "40", "50", "R_2_5,R_1_2"},
      {"河川改修工事", "No.0", "0", "left", "1.25", "20", "202501_01", "10", "20", "30", "40", "50", "R_1_1"}};
  for (std::size_t c = 0; c < header.size(); ++c)
    worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), header[c].c_str(), nullptr);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      worksheet_write_string(ws, static_cast<lxw_row_t>(r + 1), static_cast<lxw_col_t>(c), rows[r][c].c_str(), nullptr);
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  const Outcome o = w.run({"--type", "Excel", "civil.xlsx"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.summary["files"], json({"log.txt", "result.xlsx", "result.xml"}));
  // The same items as the J-LandXML model give the same estimate.
  Work x;
  x.write("m.xml", land_xml());
  const Outcome from_xml = x.run({"--type", "J-LandXML", "m.xml"});
  ASSERT_EQ(from_xml.status, 0);
  EXPECT_EQ(slurp(fs::path(std::string(o.summary["output_folder"])) / "result.xml"),
            slurp(fs::path(std::string(from_xml.summary["output_folder"])) / "result.xml"));
}

// The model of the civil builder's hand-written document, as a J-LandXML file and as a civil
// Excel workbook, with the builder's tree code as a workbook: both routes must give that
// document byte for byte.
struct GoldenRow {
  std::string section, sta, side, quantity, accounting, code, answers;
};
const std::vector<GoldenRow>& golden_rows() {
  // Built once on first call and returned by reference. The rows are out of section order and
  // repeat sections, so the routes' grouping and sorting decide the result.
  static const std::vector<GoldenRow> rows = {
      {"No.10", "200", "right", "4", "20.04", "1_2_3_4_5", "R_1_1,R_2_1"},
      {"No.0", "0", "left", "1.25", "10", "1_2_3_4_5", "R_1_1,R_2_1"},
      {"No.2", "40", "right", "2.04", "20.05", "1_2_3_4_6", ""},
      {"No.0", "0", "left", "1.20", "10", "1_2_3_4_5", "R_1_1,R_2_1"},
      {"No.10", "200", "", "8", "20.04", "1_7_3_4_8", "R_3_2"},
      {"No.0", "0", "right", "3", "10", "1_2_3_4_5", "R_1_1,R_2_1"},
      {"No.0", "0", "left", "5.55", "10", "1_2_3_4_6", ""},
      {"No.2", "40", "left", "12.345", "20.05", "1_2_3_4_5", "R_1_1,R_2_1"},
      {"No.10", "200", "right", "3", "20.04", "1_2_3_4_5", "R_1_1,R_2_1"},
  };
  return rows;
}
constexpr const char* GOLDEN_PROJECT = "〇〇川築堤工事";
constexpr const char* GOLDEN_BOOK = "codedata_202504_01.xlsx";

// getline drops a trailing empty part, and an empty input gives no parts. For example "1_2_3_4_5"
// gives five parts and "R_1_1,R_2_1" gives two.
Texts split(const std::string& s, char sep) {
  Texts out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, sep);) out.push_back(part);
  return out;
}

// The civil builder's tree code as workbook rows.
void write_golden_tree_workbook(const fs::path& path,
                                const std::vector<civil::test::TreeRow>& tree = civil::test::tree_rows()) {
  std::vector<std::vector<Cell>> rows;
  for (const auto& t : tree) {
    std::vector<Cell> row;
    for (int level = 0; level < 5; ++level) {
      row.push_back(number_cell(t.codes[level]));
      row.push_back(text_cell(t.names[level]));
    }
    for (const Cell& c : {text_cell(t.unit), text_cell(t.unit), number_cell(t.property), number_cell(t.classification),
                          number_cell(t.question), Cell{}, text_cell(t.question_name), number_cell(t.answer),
                          text_cell(t.answer_code), text_cell(t.answer_name), text_cell(t.answer_unit)})
      row.push_back(c);
    rows.push_back(std::move(row));
  }
  write_tree_workbook(path, rows);
}

// Each row becomes one surface. Rows without answers become a SlopeCut with a length property, and
// all others become an areaCut with an area attribute. The code must have five parts, because
// codes[l] is read for every level.
std::string golden_land_xml(const std::vector<GoldenRow>& rows = golden_rows()) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\">\n"
                  "  <Project name=\"" + std::string(GOLDEN_PROJECT) + "\">\n"
                  "    <Feature><Property label=\"applicationCriterion\" value=\"MlitLandXmlVer.2.0\"/></Feature>\n"
                  "  </Project>\n  <Alignments><Alignment name=\"本線\"><CrossSects>\n";
  // Cross-sections in the order they first occur; within each, its surfaces in row order.
  Texts sections;
  for (const GoldenRow& r : rows)
    if (std::find(sections.begin(), sections.end(), r.section) == sections.end()) sections.push_back(r.section);
  for (const std::string& section : sections) {
    std::string sta;
    std::string surfaces;
    for (const GoldenRow& r : rows) {
      if (r.section != section) continue;
      // All rows of a section share one station, so taking it from the last row is enough.
      sta = r.sta;
      const bool slope = r.answers.empty();  // the slope item is the one without answers
      surfaces += "      <DesignCrossSectSurf name=\"" + std::string(slope ? "SlopeCut" : "areaCut") + "\"";
      if (!r.side.empty()) surfaces += " side=\"" + r.side + "\"";
      surfaces += " desc=\"数量\"";
      if (!slope) surfaces += " area=\"" + r.quantity + "\"";
      surfaces += "><Feature>";
      if (slope) surfaces += "<Property label=\"length\" value=\"" + r.quantity + "\"/>";
      surfaces += "<Property label=\"accountingLength\" value=\"" + r.accounting + "\"/>";
      surfaces += "<Property label=\"codeCriterion\" value=\"202504_01\"/>";
      const Texts codes = split(r.code, '_');
      for (std::size_t l = 0; l < 5; ++l)
        surfaces += "<Property label=\"codeL" + std::to_string(l) + "\" value=\"" + codes[l] + "\"/>";
      if (!r.answers.empty())
        for (const std::string& a : split(r.answers, ','))
          surfaces += "<Property label=\"itemAnswer\" value=\"" + a + "\"/>";
      surfaces += "</Feature></DesignCrossSectSurf>\n";
    }
    s += "    <CrossSect name=\"" + section + "\" sta=\"" + sta + "\">\n" + surfaces + "    </CrossSect>\n";
  }
  return s + "  </CrossSects></Alignment></Alignments>\n</LandXML>\n";
}

// Empty values are not written, so an empty side or empty answers stay blank cells rather than
// empty strings.
void write_golden_civil_workbook(const fs::path& path, const std::vector<GoldenRow>& rows = golden_rows()) {
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  const Texts header = {"ProjectName", "CrossSectName", "CrossSectSta", "Side", "LengthArea", "AccountingLength",
                        "CodeCriterion", "CodeL0", "CodeL1", "CodeL2", "CodeL3", "CodeL4", "CodeAnswer"};
  for (std::size_t c = 0; c < header.size(); ++c)
    worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), header[c].c_str(), nullptr);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const GoldenRow& g = rows[r];
    Texts cells = {GOLDEN_PROJECT, g.section, g.sta, g.side, g.quantity, g.accounting, "202504_01"};
    for (const std::string& c : split(g.code, '_')) cells.push_back(c);
    cells.push_back(g.answers);
    for (std::size_t c = 0; c < cells.size(); ++c)
      if (!cells[c].empty())
        worksheet_write_string(ws, static_cast<lxw_row_t>(r + 1), static_cast<lxw_col_t>(c), cells[c].c_str(), nullptr);
  }
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

// Both routes are run from the same tree-code workbook and rows, and each must reproduce the
// golden result.xml.
TEST(ZennovarRunCivil, BothCivilRoutesWriteTheHandWrittenDocument) {
  const std::string golden =
      slurp(fs::path(ZN_SOURCE_DIR) / "tests/civil/civil_totals/golden_result.xml");
  ASSERT_FALSE(golden.empty());
  for (const char* type : {"J-LandXML", "Excel"}) {
    Work w(false);
    write_golden_tree_workbook(w.path() / "data" / GOLDEN_BOOK);
    std::string model;
    if (std::string_view(type) == "Excel") {
      model = "model.xlsx";
      write_golden_civil_workbook(w.path() / model);
    } else {
      model = "model.xml";
      w.write(model, golden_land_xml());
    }
    const Outcome o = w.run({"--type", type, model});
    ASSERT_EQ(o.status, 0) << type << "\n" << o.out << o.err;
    EXPECT_EQ(slurp(fs::path(std::string(o.summary["output_folder"])) / "result.xml"), golden) << type;
  }
}

// The sheet is handed to the workbook before the totals are made; a failure in the totals
// (here an answer code of the tree code without its three parts, which the checks accept)
// still leaves no workbook, finished or not, behind.
TEST(ZennovarRunCivil, AFailureAfterTheSheetIsReadyLeavesNoWorkbook) {
  // Only the fifth tree row gets the short answer code. The matching model answers are renamed to
  // "R3" so the earlier checks still pass, and the failure lands in the totals.
  std::vector<civil::test::TreeRow> tree = civil::test::tree_rows();
  tree[4].answer_code = "R3";
  std::vector<GoldenRow> rows = golden_rows();
  for (GoldenRow& r : rows)
    if (r.answers == "R_3_2") r.answers = "R3";
  for (const char* type : {"J-LandXML", "Excel"}) {
    Work w(false);
    write_golden_tree_workbook(w.path() / "data" / GOLDEN_BOOK, tree);
    const std::string model = std::string_view(type) == "Excel" ? "model.xlsx" : "model.xml";
    if (model == "model.xlsx") write_golden_civil_workbook(w.path() / model, rows);
    else w.write(model, golden_land_xml(rows));
    const Outcome o = w.run({"--type", type, model});
    EXPECT_EQ(o.status, 2) << type << "\n" << o.out << o.err;
    EXPECT_NE(o.out.find(std::string("error\n") + UNEXPECTED + "\n"), std::string::npos) << type << o.out;
    EXPECT_NE(o.err.find("fewer than three parts"), std::string::npos) << type << o.err;
    // A substring search also catches any temporary name that contains result.xlsx.
    for (const auto& e : fs::recursive_directory_iterator(w.path() / "output"))
      EXPECT_EQ(e.path().filename().string().find("result.xlsx"), std::string::npos) << type << " " << e.path();
  }
}

// ---- faults.bcfzip ----------------------------------------------------------------------

// A model of four objects: one clean, one whose code the tree code lacks, one whose quantity
// is 0, and one with both faults.
std::string faulty_objects_model() {
  using ifc::test::label;
  ifc::test::ModelBuilder b;
  b.project("工事A");
  const int clean = b.element("梁");
  const int unknown_code = b.element("柱", "IFCCOLUMN");
  const int zero = b.element("床版", "IFCSLAB");
  const int both = b.element("壁", "IFCWALL");
  auto define = [&](std::string_view code, std::string_view quantity, int object) {
    b.define(b.pset("工事工種体系_202501_01", {b.single("体系コード", code, label("土木_道路_舗装_表層_材料")),
                                                b.single("数量", code, quantity)}),
             {object});
  };
  define("10_20_30_40_50", "IFCREAL(12.5)", clean);
  define("99_99_99_99_99", "IFCREAL(3.)", unknown_code);
  define("10_20_30_40_50", "IFCREAL(0.)", zero);
  define("99_99_99_99_99", "IFCREAL(0.)", both);
  return b.text();
}

fs::path bcf_path(const Outcome& o) { return fs::path(std::string(o.summary["output_folder"])) / "faults.bcfzip"; }

using FaultyObjects = std::map<std::pair<std::string, std::string>, Texts>;  // (file, code) -> GlobalIds

// What the run's object sheet shows: the GlobalIds of the objects carrying each code, by
// model file, in row order.
FaultyObjects faulty_objects_of(const fs::path& workbook) {
  const Table sheet = read_xlsx(workbook);
  const std::size_t codes_col = *sheet.find_column("エラーコード");
  const std::size_t file_col = *sheet.find_column("ファイル名");
  const std::size_t guid_col = *sheet.find_column("GUID");
  FaultyObjects faulty;
  for (std::size_t r = 0; r < sheet.row_count(); ++r) {
    if (is_empty_value(sheet.at(r, codes_col))) continue;
    std::stringstream codes(std::get<std::string>(sheet.at(r, codes_col)));
    for (std::string code; std::getline(codes, code, ',');)
      faulty[{std::get<std::string>(sheet.at(r, file_col)), code}].push_back(std::get<std::string>(sheet.at(r, guid_col)));
  }
  return faulty;
}

// The BCF file of a run validates, has a topic for every code of every file of its log, and
// each topic selects exactly the objects of the sheet that carry its code in its file.
void expect_bcf_of_run(const fs::path& folder) {
  // The BCF file must read without faults, and each topic's labels must be its code and then its
  // file.
  const FaultyObjects faulty = faulty_objects_of(folder / "result.xlsx");
  const test::BcfFile bcf = test::read_bcf(folder / "faults.bcfzip");
  ASSERT_EQ(bcf.faults, "");
  const std::string log = slurp(folder / "log.txt");
  std::size_t log_codes = 0;
  // Each "[E" right after a CRLF counts as one logged code, and the topic count must equal that
  // number.
  for (std::size_t at = log.find("\r\n[E"); at != std::string::npos; at = log.find("\r\n[E", at + 1)) ++log_codes;
  EXPECT_EQ(bcf.topics.size(), log_codes);
  std::set<std::pair<std::string, std::string>> topics;
  for (const test::BcfTopic& t : bcf.topics) {
    const Texts labels = t.labels();
    ASSERT_EQ(labels.size(), 2u) << t.markup;
    const std::pair<std::string, std::string> key{labels[1], labels[0]};
    EXPECT_NE(log.find("[" + labels[0] + "]"), std::string::npos) << labels[0];
    const auto it = faulty.find(key);
    // A topic's components must be the sheet's GlobalIds for its file and code, in sheet order, or
    // none at all.
    EXPECT_EQ(t.components(), it == faulty.end() ? Texts{} : it->second) << t.markup;
    const std::string& message = error_code_data(labels[0]).message;
    const std::size_t n = it == faulty.end() ? 0 : it->second.size();
    // The title is the code in brackets, the first line of its message, and the object count, with
    // "object" for exactly one.
    EXPECT_EQ(t.title(), "[" + labels[0] + "] " + message.substr(0, message.find('\n')) + " (" + std::to_string(n) +
                             (n == 1 ? " object)" : " objects)"));
    topics.insert(key);
  }
  // Every (file, code) pair in the sheet must also have a topic.
  for (const auto& [key, guids] : faulty) EXPECT_TRUE(topics.count(key)) << key.first << " " << key.second;
}

TEST(ZennovarRunBcf, SelectsExactlyTheFaultyObjectsOfTheWorkbookByFileAndCode) {
  Work w;
  w.write("a.ifc", faulty_objects_model());
  // Both files hold the same GlobalIds, so topics have to be split by file as well as by code.
  w.write("b.ifc", faulty_objects_model());  // the same GlobalIds, in topics of their own
  const Outcome o = w.run({"--bcf", "a.ifc", "b.ifc"});
  ASSERT_EQ(o.status, 1) << o.out << o.err;
  const std::string folder = o.summary["output_folder"];
  EXPECT_EQ(o.summary["files"], json({"log.txt", "result.xlsx", "faults.bcfzip"}));
  // Its line comes after the other files' and before the box.
  EXPECT_NE(o.out.find(saved_lines(folder, {"log.txt", "result.xlsx"}) + "BCFファイル(.bcfzip)を保存しました: " +
                       folder + "/faults.bcfzip \n\nerror\n"),
            std::string::npos)
      << o.out;
  const FaultyObjects faulty = faulty_objects_of(fs::path(folder) / "result.xlsx");
  // Each file has two codes, and each code marks two objects: the object with both faults plus one
  // with just that fault.
  ASSERT_EQ(faulty.size(), 4u);  // two codes in each of two files, both on the object with both faults
  for (const auto& [key, guids] : faulty) EXPECT_EQ(guids.size(), 2u) << key.first << " " << key.second;
  expect_bcf_of_run(folder);
  for (const test::BcfTopic& t : test::read_bcf(fs::path(folder) / "faults.bcfzip").topics)
    EXPECT_EQ(test::xpath_one(t.markup, "/Markup/Header/File/@IfcProject"), "G000000000000000000001");
}

// The demo's road model with its eight faults, with the demo's tree code.
TEST(ZennovarRunBcf, TheDemosFaultyRoadModelGivesAValidFileOfItsFaultyObjects) {
  Work w(false);
  const fs::path examples = fs::path(ZN_SOURCE_DIR) / "examples";
  fs::create_directories(w.path() / "data");
  fs::copy_file(examples / "data" / BOOK, w.path() / "data" / BOOK);
  fs::create_directories(w.path() / "models");
  fs::copy_file(examples / "models/road_faults.ifc", w.path() / "models/road_faults.ifc");
  const Outcome o = w.run({"--bcf", "models/road_faults.ifc"});
  ASSERT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_EQ(o.summary["error_count"], 8);
  const fs::path folder = std::string(o.summary["output_folder"]);
  EXPECT_FALSE(faulty_objects_of(folder / "result.xlsx").empty());
  expect_bcf_of_run(folder);
}

// Whole-model faults become topics with no components and no Selection in their viewpoint. Only
// the converted model carries its project id.
TEST(ZennovarRunBcf, AFaultOfTheWholeModelIsATopicWithoutComponents) {
  Work w;
  w.write("a.ifc", no_sets_model());                                  // ED3100-1
  w.write("b.ifc", ifc::test::ModelBuilder("IFC4X3").text());  // ED3000-2: read, not converted
  const Outcome o = w.run({"--bcf", "a.ifc", "b.ifc"});
  ASSERT_EQ(o.status, 1) << o.out << o.err;
  const test::BcfFile bcf = test::read_bcf(bcf_path(o));
  ASSERT_EQ(bcf.faults, "");
  ASSERT_EQ(bcf.topics.size(), 2u);
  struct Expected {
    std::string code, file, project;
  };
  // The IFC4X3 model is read but not converted, so its topic has no IfcProject attribute.
  const std::vector<Expected> expected = {{"ED3100-1", "a.ifc", "G000000000000000000001"}, {"ED3000-2", "b.ifc", ""}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const test::BcfTopic& t = bcf.topics[i];
    const Expected& e = expected[i];
    EXPECT_EQ(t.labels(), (Texts{e.code, e.file}));
    EXPECT_EQ(t.components(), Texts{});
    EXPECT_EQ(test::xpath(t.viewpoint, "//Selection").size(), 0u) << t.viewpoint;
    const Texts project = test::xpath(t.markup, "/Markup/Header/File/@IfcProject");
    EXPECT_EQ(project.empty() ? "" : project[0], e.project) << e.code;
    const std::string& message = error_code_data(e.code).message;
    EXPECT_EQ(t.title(), "[" + e.code + "] " + message.substr(0, message.find('\n')) + " (0 objects)");
  }
}

// A clean IFC run, an IFC run without --bcf, and civil runs with or without faults all write no
// BCF file. Their standard output never mentions BCF.
TEST(ZennovarRunBcf, CleanCivilAndUnaskedRunsWriteNone) {
  struct Case {
    std::string name, model, bytes;
    Texts args;
    int status;
    Texts files;
  };
  const std::vector<Case> cases = {
      {"a clean IFC run", "a.ifc", clean_model(), {"--bcf", "a.ifc"}, 0, {"log.txt", "result.xlsx", "result.xml"}},
      {"an IFC run not asked", "a.ifc", faulty_objects_model(), {"a.ifc"}, 1, {"log.txt", "result.xlsx"}},
      {"a civil run with faults", "m.xml", land_xml("abc"), {"--bcf", "--type", "J-LandXML", "m.xml"}, 1,
       {"log.txt", "result.xlsx"}},
      {"a civil run stopped by a fault", "m.xml", land_xml("12.34", 2), {"--bcf", "--type", "J-LandXML", "m.xml"}, 1,
       {"log.txt"}},
  };
  for (const Case& c : cases) {
    Work w;
    w.write(c.model, c.bytes);
    const Outcome o = w.run(c.args);
    EXPECT_EQ(o.status, c.status) << c.name << "\n" << o.out << o.err;
    EXPECT_EQ(o.summary["files"], json(c.files)) << c.name;
    EXPECT_EQ(o.out.find("BCF"), std::string::npos) << c.name;
    EXPECT_FALSE(fs::exists(bcf_path(o))) << c.name;
  }
}

// The window's way: the settings file asks, and the run (the window's and zennovar-run's
// alike) writes the file; the key stays in the settings the run saves.
TEST(ZennovarRunBcf, TheSettingsKeyAsksForItAndIsKept) {
  Work w;
  // The settings file asks for the BCF file, so a run without --bcf still writes it.
  w.write("data/config.json", R"({"version": "2.0", "write_bcf": true})");
  w.write("a.ifc", faulty_objects_model());
  const Outcome o = w.run({"a.ifc"});
  ASSERT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_EQ(o.summary["files"], json({"log.txt", "result.xlsx", "faults.bcfzip"}));
  EXPECT_EQ(test::read_bcf(bcf_path(o)).faults, "");
  EXPECT_NE(w.config().find("\"write_bcf\": true"), std::string::npos) << w.config();
}

// Many topics make the BCF file the largest of the run (here about 68 KB against a log of 22 KB
// and a workbook of 9 KB): a limit of 45 KB on the files the tool may write (sh counts in
// blocks of 512 bytes) lets the log and the workbook through and stops the BCF file.
TEST(ZennovarRunBcf, AFailureToWriteItIsAFailureOfTheRun) {
  Work w;
  Texts models = {"--bcf"};
  for (int i = 0; i < 30; ++i) {
    models.push_back("m" + std::to_string(i) + ".ifc");
    w.write(models.back(), faulty_objects_model());
  }
  // ulimit -f 90 allows 90 × 512 = 46080 bytes per file. Ignoring SIGXFSZ turns an oversized write
  // into a failed write instead of ending the process.
  const Outcome o = w.run(models, {}, "ulimit -f 90 && trap '' XFSZ &&");
  EXPECT_EQ(o.status, 2) << o.out << o.err;
  EXPECT_EQ(o.summary["files"], json({"log.txt", "result.xlsx"}));
  EXPECT_NE(o.out.find(std::string("error\n") + UNEXPECTED + "\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("BCFファイル"), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("unexpected failure while writing faults.bcfzip: "), std::string::npos) << o.err;
  const fs::path folder = std::string(o.summary["output_folder"]);
  // Only the log and the workbook remain: the BCF file was neither finished nor left as a
  // temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);  // no temporary file left
}

}  // namespace
}  // namespace zn
