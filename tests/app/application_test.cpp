// The program's start-up: the start-up faults shown over a hidden root window, and the window
// opened from the settings file otherwise; the font every text is drawn in.
#include "application.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "app/fixtures/app_fixture.hpp"
#include "shared/error_code.hpp"

namespace zn::app::test {
namespace {

// Registered during static initialisation so that the QApplication exists before the first test of
// the program runs. gtest takes ownership of the environment object.
const ::testing::Environment* const qt_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The console line that open_window writes on a start-up fault. The tests compare the whole
// console text, including the newline.
constexpr const char* STARTUP_LINE = "実行ファイル起動時にエラーが発生しました。詳細はエラーダイアログをご確認ください。\n";

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). "工" is three bytes but
// counts as one, so "a工" gives 2.
std::size_t code_points(const std::string& utf8) {
  std::size_t n = 0;
  for (const unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// A folder below `base` whose absolute path is exactly `length` code points, most of them
// Japanese letters of three bytes each.
fs::path folder_of_length(const fs::path& base, std::size_t length) {
  fs::path p = base;
  // Each pass adds a separator and a name of up to 60 code points. For a base of 40 and a length
  // of 226, the path grows to 101, 162 and 223; then left is 2, the name is "工a", and the path
  // reaches exactly 226.
  while (code_points(p.string()) < length) {
    const std::size_t left = length - code_points(p.string()) - 1;  // one for the separator
    // When only one code point is missing, a separator alone would use it up and leave no room for
    // a name. The last name is widened by one letter instead.
    if (left == 0) {
      p = p.parent_path() / (p.filename().string() + "x");  // too short by one: widen the last name
      continue;
    }
    std::string name;
    for (std::size_t i = 0; i < std::min<std::size_t>(left, 60); ++i) name += i + 1 == left ? "a" : "工";
    p /= name;
  }
  fs::create_directories(p);
  return p;
}

// One start-up fault. prepare builds the working folder inside the temporary folder, and code is
// the error code the box must show.
struct StartupFault {
  const char* name;
  std::function<fs::path(const TempDir&)> prepare;  // makes the working folder, returns it
  const char* code;
};

// Each case gets a fresh folder and a BoxRecorder that is not tied to any window. Its handler goes
// to open_window, so the box is recorded, with the visibility of its owner at that moment.
TEST(Application, StartupFaultsShowTheirBoxOverAHiddenRootAndOpenNoWindow) {
  const std::vector<StartupFault> cases = {
      {"no data folder", [](const TempDir& d) { return d.path(); }, "EB2000-1"},
      {"no workbook", [](const TempDir& d) {
         // The data folder holds a file named like a workbook but with month 13. The case expects
         // the same code as a folder with no workbook.
         d.write("data/codedata_202513_01.xlsx", "month 13");
         return d.path();
       }, "EB2001-1"},
      {"data is a file", [](const TempDir& d) {
         // "data" exists but is a regular file rather than a folder.
         d.write("data", "not a folder");
         return d.path();
       }, "EB2001-1"},
      {"226 characters", [](const TempDir& d) {
         // This is one code point past the 225 that AWorkingFolderOf225CharactersStarts shows
         // starting. It gives EB1000-1.
         const fs::path work = folder_of_length(d.path(), 226);
         fs::create_directories(work / "data");
         std::ofstream(work / "data" / "codedata_202501_01.xlsx") << "x";
         return work;
       }, "EB1000-1"},
  };
  for (const StartupFault& c : cases) {
    TempDir dir;
    const fs::path work = c.prepare(dir);
    InFolder in(work);
    BoxRecorder recorder;
    std::ostringstream console;
    // A fault returns no window and writes only the start-up line to the console.
    EXPECT_EQ(open_window(console, recorder.handler()), nullptr) << c.name;
    EXPECT_EQ(console.str(), STARTUP_LINE) << c.name;
    const std::vector<Box> boxes = recorder.boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    // The box text is the code in brackets, a newline, then the code's message from the error code
    // table.
    std::string expected = "[" + std::string(c.code) + "]\n" + error_code_data(c.code).message;
    // For EB2000-1 the message also names the data folder, using the current folder that InFolder
    // has switched to.
    if (std::string(c.code) == "EB2000-1") expected += "\nフォルダパス: " + (fs::current_path() / "data").string();
    EXPECT_EQ(boxes[0].message, expected) << c.name;
    EXPECT_EQ(boxes[0].level, ErrorLevel::ERROR) << c.name;
    EXPECT_NE(boxes[0].parent, nullptr) << c.name;
    EXPECT_FALSE(boxes[0].parent_visible) << c.name;
    // No fault writes a settings file.
    EXPECT_FALSE(fs::exists(work / "data" / "config.json")) << c.name;
  }
}

// The first start reports the missing data folder and creates it. The second start finds that
// folder empty.
TEST(Application, AMissingDataFolderIsMadeAndTheNextStartFindsNoWorkbook) {
  TempDir dir;
  InFolder in(dir.path());
  BoxRecorder recorder;
  std::ostringstream console;
  EXPECT_EQ(open_window(console, recorder.handler()), nullptr);
  EXPECT_TRUE(fs::is_directory(dir.path() / "data"));
  EXPECT_EQ(open_window(console, recorder.handler()), nullptr);
  ASSERT_EQ(recorder.boxes().size(), 2u);
  // The first 11 characters are "[EB2001-1]" plus its newline, so only the code of the second box
  // is checked.
  EXPECT_EQ(recorder.boxes()[1].message.substr(0, 11), "[EB2001-1]\n");
}

// The longest working folder that must still start: a window is returned, nothing goes to the
// console, and no box is shown.
TEST(Application, AWorkingFolderOf225CharactersStarts) {
  TempDir dir;
  const fs::path work = folder_of_length(dir.path(), 225);
  ASSERT_EQ(code_points(work.string()), 225u);
  fs::create_directories(work / "data");
  std::ofstream(work / "data" / "codedata_202501_01.xlsx") << "x";
  InFolder in(work);
  BoxRecorder recorder;
  std::ostringstream console;
  EXPECT_NE(open_window(console, recorder.handler()), nullptr);
  EXPECT_EQ(console.str(), "");
  EXPECT_TRUE(recorder.boxes().empty());
}

// Two workbooks are written newest first. The box lists them oldest first, and falls back to the
// first entry when the saved workbook is absent or no longer in data.
TEST(Application, TheWindowStartsFromTheSettingsFile) {
  struct Case {
    const char* name;
    const char* config;  // data/config.json, or null for none
    const char* workbook;
    const char* path;
  };
  const std::vector<Case> cases = {
      {"no settings file: the first workbook, no path", nullptr, "codedata_202404_01.xlsx", ""},
      {"the saved workbook and IFC path",
       R"({"version": "2.0", "codedata": "codedata_202501_01.xlsx", "input_type": "IFC", "input_ifc": "m/a.ifc;m/b.ifc"})",
       "codedata_202501_01.xlsx", "m/a.ifc;m/b.ifc"},
      {"a saved workbook no longer in data: the first",
       R"({"version": "2.0", "codedata": "codedata_202312_01.xlsx", "input_ifc": "a.ifc"})", "codedata_202404_01.xlsx",
       "a.ifc"},
      {"another saved type: still IFC and its path",
       R"({"version": "2.0", "input_type": "Excel", "input_ifc": "a.ifc", "input_xlsx": "road.xlsx"})",
       "codedata_202404_01.xlsx", "a.ifc"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Writes both workbooks into data for every case, in this order.
    for (const char* b : {"codedata_202501_01.xlsx", "codedata_202404_01.xlsx"}) dir.write(std::string("data/") + b, "x");
    if (c.config) dir.write("data/config.json", c.config);
    InFolder in(dir.path());
    std::ostringstream console;
    // debug_mode is passed so that no box can wait for a user.
    const std::unique_ptr<FileSelection> window = open_window(console, debug_mode);
    ASSERT_NE(window, nullptr) << c.name;
    const auto& e = window->elements();
    ASSERT_EQ(e.codedata_box->count(), 2) << c.name;
    EXPECT_EQ(e.codedata_box->itemText(0).toStdString(), "codedata_202404_01.xlsx") << c.name;
    EXPECT_EQ(e.codedata_box->itemText(1).toStdString(), "codedata_202501_01.xlsx") << c.name;
    EXPECT_EQ(e.codedata_box->currentText().toStdString(), c.workbook) << c.name;
    // Without the civil types only "IFC" is listed, and the path field shows input_ifc even when
    // the settings saved another input type.
    ASSERT_EQ(e.model_type_box->count(), 1) << c.name;
    EXPECT_EQ(e.model_type_box->currentText().toStdString(), "IFC") << c.name;
    EXPECT_EQ(e.path_field->text().toStdString(), c.path) << c.name;
    // The output folder is "output" under the working folder, in generic (forward-slash) form.
    EXPECT_EQ(window->output_dir(), (fs::current_path() / "output").generic_string()) << c.name;
  }
}

// Only arguments after the program's name count. The option must match "--civil-types" exactly and
// with the same case, and Qt's own options before it do not hide it.
TEST(Application, TheCommandLineAsksForTheCivilTypes) {
  struct Case {
    QStringList arguments;
    bool civil_types;
  };
  for (const Case& c : std::vector<Case>{{{"zennovar"}, false},
                                         {{"zennovar", "--civil-types"}, true},
                                         {{"zennovar", "-style", "fusion", "--civil-types"}, true},
                                         {{"zennovar", "--civil-type"}, false},
                                         {{"zennovar", "--CIVIL-TYPES"}, false},
                                         // the program's own name is no option
                                         {{"--civil-types"}, false}})
    EXPECT_EQ(window_options(c.arguments).civil_types, c.civil_types) << c.arguments.join(' ').toStdString();

  TempDir dir;
  dir.write("data/codedata_202501_01.xlsx", "x");
  InFolder in(dir.path());
  std::ostringstream console;
  // With civil_types set, the type box lists three types instead of one.
  const std::unique_ptr<FileSelection> window = open_window(console, debug_mode, {.civil_types = true});
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->elements().model_type_box->count(), 3);
}

// release_mode blocks in the modal box's own event loop. The zero-delay timer therefore fires
// while the box is up, records what it shows and then closes it, so the loop returns.
TEST(Dialogue, ReleaseModeShowsAModalInformationBoxTitledWithTheLevel) {
  QWidget owner;
  for (const ErrorLevel level : {ErrorLevel::INFO, ErrorLevel::ERROR}) {
    struct Seen {
      bool found = false;
      QString title, text;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      qsizetype buttons = 0;
      bool ok = false, modal = false;
      QWidget* parent = nullptr;
    } seen;
    // Runs inside the box's own event loop, once the box is up, and closes it as a user would.
    QTimer::singleShot(0, [&seen] {
      // Only a visible QMessageBox among the top-level widgets is the box under test.
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        seen = {true,
                box->windowTitle(),
                box->text(),
                box->icon(),
                box->buttons().size(),
                box->button(QMessageBox::Ok) != nullptr,
                box->isModal(),
                box->parentWidget()};
        // Clicks OK as a user would. If there is no OK button, done(0) still ends the loop, so the
        // test cannot hang.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
        else box->done(0);
      }
    });
    release_mode("[EB2001-1]\n本文", level, &owner);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title.toStdString(), level == ErrorLevel::INFO ? "info" : "error");
    EXPECT_EQ(seen.text.toStdString(), "[EB2001-1]\n本文");
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.ok);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.parent, &owner);
  }
}

TEST(Application, OneJapaneseFontSizedElevenPoints) {
  const QFont& font = window_font();
  // Both calls return the same object, so window_font builds its font only once.
  EXPECT_EQ(&font, &window_font());  // chosen once
  // The sizes and families as the window is meant to look, written out here rather than read
  // from the code's own constants, so that a changed constant fails this test.
  EXPECT_EQ(font.pointSize(), 11);
  const QString family = QFontInfo(font).family();
  // fonts-noto-cjk is installed by scripts/setup; a system with the preferred font uses it.
  EXPECT_TRUE(family == QString::fromUtf8("BIZ UDゴシック") || family == QString::fromUtf8("Noto Sans CJK JP"))
      << family.toStdString();
  // The text width is the advance of 80 zero digits in the window's font.
  EXPECT_EQ(text_width_pixels(), 80 * QFontMetrics(font).horizontalAdvance(QLatin1Char('0')));
}

}  // namespace
}  // namespace zn::app::test
