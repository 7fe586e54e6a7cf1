/*
 * Tests the start-up side of the program by calling its functions directly. It checks which
 * workbook names count as tree-code data, how the data folder is scanned and sorted, which
 * start-up error code is reported when several apply, and the exact text of two start-up messages.
 * It also checks the code version taken from a file name and the console text a dialog box gives
 * when there is no window. The folder tests make a temporary folder and work from inside it, so
 * the relative path "data" resolves there.
 */
#include "run/startup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ifc/fixtures/ifc_fixture.hpp"
#include "fixtures/in_folder.hpp"

namespace zn {
namespace {

namespace fs = std::filesystem;
using ifc::test::TempDir;
using Paths = std::vector<std::string>;

using test::InFolder;

// By these cases a valid name is the lowercase prefix, four year digits, a month from 01 to 12, an
// underscore and exactly two digits, then the xlsx extension in any letter case. Nothing may come
// before or after. So 202513 and 202500 fail on the month, "_1" fails on its single digit,
// "2025011" fails on seven digits and ".xlsx.xlsx" fails on its extra suffix.
TEST(Shell, WorkbookNames) {
  struct Case {
    const char* name;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{"codedata_202501_01.xlsx", true},
                                         {"codedata_202404_12.XLSX", true},
                                         {"codedata_202510_99.Xlsx", true},
                                         {"codedata_202513_01.xlsx", false},
                                         {"codedata_202500_01.xlsx", false},
                                         {"codedata_202501_1.xlsx", false},
                                         {"Codedata_202501_01.xlsx", false},
                                         {"codedata_202501_01 (2).xlsx", false},
                                         {"codedata_202501_01.xls", false},
                                         {"codedata_202501_01.xlsx.xlsx", false},
                                         {"xcodedata_202501_01.xlsx", false},
                                         {"codedata_2025011_01.xlsx", false},
                                         // any decimal digit counts as a digit of year or number
                                         {"codedata_\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x95" "01_01.xlsx", true},
                                         {"codedata_202501_\xD9\xA1\xD9\xA2.xlsx", true},
                                         // but the month is two ASCII digits
                                         {"codedata_2025\xEF\xBC\x90\xEF\xBC\x91_01.xlsx", false}})
    EXPECT_EQ(is_codedata_file_name(c.name), c.ok) << c.name;
}

// The first call finds no data folder and gives nullopt, yet leaves the folder made. The next call
// gives an empty list. After that, only valid names directly inside data are returned: the
// month-13 name, notes.txt and the file in data/sub are all left out.
TEST(Shell, FindsWorkbooksInDataInNameOrderWithoutRegardToCase) {
  TempDir dir;
  InFolder in(dir.path());
  EXPECT_EQ(get_codedata_paths(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(dir.path() / "data"));
  EXPECT_EQ(get_codedata_paths(), Paths{});
  for (const char* n : {"codedata_202501_01.xlsx", "codedata_202404_01.XLSX", "codedata_202513_01.xlsx", "notes.txt",
                        "codedata_202412_01.xlsx"})
    dir.write(std::string("data/") + n, "x");
  fs::create_directories(dir.path() / "data/sub");
  dir.write("data/sub/codedata_202301_01.xlsx", "x");
  // The sort ignores letter case, so the ".XLSX" file of 202404 comes before 202412 and 202501.
  EXPECT_EQ(get_codedata_paths(),
            (Paths{"data/codedata_202404_01.XLSX", "data/codedata_202412_01.xlsx", "data/codedata_202501_01.xlsx"}));
}

// A plain file called data gives an empty list rather than nullopt, so start-up reports the
// missing workbook (EB2001-1) and not the missing folder (EB2000-1).
TEST(Shell, ADataFileHoldsNoWorkbook) {
  TempDir dir;
  InFolder in(dir.path());
  dir.write("data", "a file, not a folder");
  EXPECT_EQ(get_codedata_paths(), Paths{});
  EXPECT_EQ(check_for_errors_on_exe_startup(dir.path(), Paths{}), "EB2001-1");
}

// The limit is 225 code points. "/" plus 223 letters is 224, so adding "b" makes 225 and passes,
// while "bc" makes 226 and gives EB1000-1. The last two calls show the data checks taking priority
// over length. An empty workbook list gives EB2001-1 and a missing folder (nullopt) gives
// EB2000-1, even with the over-long path.
TEST(Shell, StartupChecksFirstMatchWins) {
  const std::string base = "/" + std::string(223, 'a');  // 224 code points
  const Paths one = {"data/codedata_202501_01.xlsx"};
  EXPECT_EQ(check_for_errors_on_exe_startup(base + "b", one), std::nullopt);  // 225 passes
  EXPECT_EQ(check_for_errors_on_exe_startup(base + "bc", one), "EB1000-1");
  // a Japanese letter counts once, though it takes three bytes
  EXPECT_EQ(check_for_errors_on_exe_startup(base + "\xE5\xB7\xA5", one), std::nullopt);
  // Two three-byte letters bring the count to 226 code points, one over the limit.
  EXPECT_EQ(check_for_errors_on_exe_startup(base + "\xE5\xB7\xA5\xE4\xBA\x8B", one), "EB1000-1");
  EXPECT_EQ(check_for_errors_on_exe_startup(base + "bc", Paths{}), "EB2001-1");
  EXPECT_EQ(check_for_errors_on_exe_startup(base + "bc", std::nullopt), "EB2000-1");
}

// EB2001-1 is the code and two message lines. EB2000-1 adds a folder-path line, which joins the
// given base folder with "/data", non-ASCII base included.
TEST(Shell, StartupMessages) {
  EXPECT_EQ(startup_error_message("EB2001-1", "/w"),
            "[EB2001-1]\nフォルダ「data」に、工事工種体系ツリーコードデータのエクセルファイルが、ありません。\n"
            "フォルダ「data」に、工事工種体系ツリーコードデータのエクセルファイルを、配置してください。");
  EXPECT_EQ(startup_error_message("EB2000-1", "/w/作業"),
            "[EB2000-1]\nフォルダ「data」が、ありません。\n"
            "フォルダ「data」を作成したので、工事工種体系ツリーコードデータのエクセルファイルを、配置してください。\n"
            "フォルダパス: /w/作業/data");
}

// The version is the part between the first underscore and the extension, whatever folder comes
// before it and whatever case the extension has.
TEST(Shell, CodeVersionIsTheFileNameAfterItsFirstUnderscore) {
  EXPECT_EQ(get_code_version("data/codedata_202501_01.xlsx"), "202501_01");
  EXPECT_EQ(get_code_version("codedata_202412_03.XLSX"), "202412_03");
}

// With a null parent, each box goes to standard output as its level in lowercase on one line, then
// the message as given (newlines kept), then a newline.
TEST(Shell, WithoutAWindowABoxIsItsTitleLineAndBodyOnStandardOutput) {
  ::testing::internal::CaptureStdout();
  console_dialogue("a", ErrorLevel::INFO, nullptr);
  console_dialogue("[EB2001-1]\n本文", ErrorLevel::ERROR, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "info\na\nerror\n[EB2001-1]\n本文\n");
}

}  // namespace
}  // namespace zn
