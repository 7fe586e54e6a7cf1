// The window: its first state, browsing through a substituted dialog, the pre-run warnings
// and their removal, the runs started by "実行" (a clean model, a workbook gone, a tree code
// that cannot be loaded), and the layout of its rows.
#include "file_selection.hpp"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <xlsxwriter.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/fixtures/app_fixture.hpp"
#include "run/selection_checks.hpp"
#include "shared/enum.hpp"
#include "shared/error_code.hpp"

namespace zn::app::test {
namespace {

// The example workbook, copied into data for every Work.
constexpr const char* BOOK = "codedata_202501_01.xlsx";
using Texts = std::vector<std::string>;

// A working folder with the example workbook in `data` and the example bridge model, and the
// window open on it as start-up leaves it.
class Work {
 public:
  // By the time the body runs, dir_ and then in_ have been initialised, so the current folder is
  // already the temporary one and relative paths resolve there.
  explicit Work(const std::string& config = {}, WindowOptions options = {}) {
    copy_example(std::string("data/") + BOOK, dir_.path() / "data" / BOOK);
    copy_example("models/bridge_v13.ifc", dir_.path() / "models" / "bridge_v13.ifc");
    if (!config.empty()) dir_.write("data/config.json", config);
    // Builds the window directly from default settings and a single workbook entry, without
    // open_window's start-up checks. debug_mode keeps any box from showing, and show() makes
    // visibility and focus checks meaningful.
    window_ = std::make_unique<FileSelection>(set_default_config(CONFIG_PATH, BOOK), Texts{std::string("data/") + BOOK},
                                              options);
    window_->set_dialogue(debug_mode);
    window_->show();
  }
  FileSelection& window() { return *window_; }
  const FileSelection::Elements& e() const { return window_->elements(); }
  fs::path path() const { return dir_.path(); }
  std::string model() const { return (dir_.path() / "models" / "bridge_v13.ifc").generic_string(); }
  std::string write(const std::string& name, const std::string& bytes) const { return dir_.write(name, bytes); }

  // Presses "実行" and waits until the run has ended.
  void run() {
    // Waits for the run to end, so the checks that follow see its result.
    e().run_button->click();
    window_->wait_for_run();
  }
  // Chooses the model type at `index` of the type box, as a user does.
  void choose_type(int index) {
    // setCurrentIndex alone does not emit activated, so the signal a user's choice would send is
    // emitted by hand.
    e().model_type_box->setCurrentIndex(index);
    emit e().model_type_box->activated(index);
  }
  bool wrote_settings() const { return fs::exists(dir_.path() / "data" / "config.json"); }
  bool made_output() const { return fs::exists(dir_.path() / "output"); }

 private:
  // Members are destroyed in reverse order. The window goes first, then InFolder leaves the
  // folder, and only then is the folder removed.
  TempDir dir_;
  InFolder in_{dir_.path()};
  std::unique_ptr<FileSelection> window_;
};

// The warning border is recognised by its text in the field's style sheet.
bool has_warning_border(const QLineEdit* field) { return field->styleSheet().contains("2px solid red"); }

// Counts every label drawn in red. The tests use this as the number of warning labels on show.
long red_labels(const FileSelection& window) {
  const auto labels = window.findChildren<QLabel*>();
  return std::count_if(labels.begin(), labels.end(), [](const QLabel* l) {
    return l->palette().color(QPalette::WindowText) == QColor(Qt::red);
  });
}

TEST(FileSelection, TitleAndInitialElements) {
  // The saved input_ifc appears in the path field as it was saved, relative.
  Work w(R"({"version": "2.0", "input_ifc": "models/x.ifc"})");
  EXPECT_EQ(w.window().windowTitle().toStdString(), "Zennovar\u3000VX.1.0");
  EXPECT_EQ(w.e().path_label->text().toStdString(), "BIM/CIMモデルファイル (.ifc複数選択)");
  EXPECT_EQ(w.e().path_field->text().toStdString(), "models/x.ifc");
  EXPECT_TRUE(w.e().path_field->isReadOnly());
  EXPECT_FALSE(w.e().codedata_box->isEditable());
  EXPECT_FALSE(w.e().model_type_box->isEditable());
  EXPECT_TRUE(w.e().output_text->isReadOnly());
  // The output text shows the absolute output folder under the working folder.
  EXPECT_EQ(w.e().output_text->toPlainText().toStdString(), (fs::current_path() / "output").generic_string());
  EXPECT_EQ(w.e().output_text->palette().color(QPalette::Base), QColor("#f0f0f0"));
  EXPECT_EQ(w.e().output_text->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Both progress widgets stay hidden until a run starts.
  EXPECT_FALSE(w.e().progress->isVisible());
  EXPECT_FALSE(w.e().progress_label->isVisible());
  EXPECT_TRUE(w.window().warning_texts().empty());
  for (const QWidget* text : std::initializer_list<const QWidget*>{w.e().codedata_heading, w.e().codedata_box,
                                                                    w.e().path_field, w.e().output_text,
                                                                    w.e().run_button})
    EXPECT_EQ(text->font(), window_font());
}

// The substituted dialog records each request and returns answer. The field takes the paths in the
// order given, joined with ";".
TEST(FileSelection, BrowsingShowsTheIfcDialogAndCancellingChangesNothing) {
  Work w(R"({"version": "2.0", "input_ifc": "models/x.ifc"})");
  std::vector<FileDialogRequest> heard;
  Texts answer = {"C:/b/2.ifc", "C:/a/1.ifc"};
  w.window().set_file_dialog([&](const FileDialogRequest& r) {
    heard.push_back(r);
    return answer;
  });
  w.e().browse_button->click();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].title, "IFCファイルを選択してください");
  EXPECT_EQ(heard[0].filter_name, "IFC Files");
  EXPECT_EQ(heard[0].filter_pattern, "*.ifc");
  EXPECT_TRUE(heard[0].multiple);
  EXPECT_EQ(w.e().path_field->text().toStdString(), "C:/b/2.ifc;C:/a/1.ifc");

  // An empty answer stands for a cancelled dialog and leaves the field as it was.
  answer.clear();  // cancelled
  w.e().browse_button->click();
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_EQ(w.e().path_field->text().toStdString(), "C:/b/2.ifc;C:/a/1.ifc");
}

// Each path is 98 to 100 characters, so 400 of them plus 399 separators pass 40,000. The field
// must show the whole text both when loaded from the settings and when returned by a browse.
TEST(FileSelection, ThePathFieldHoldsASelectionOfHundredsOfFilesWhole) {
  // 400 paths of about 100 characters: past a line edit's default limit of 32,767.
  std::string saved;
  Texts chosen;
  for (int i = 0; i < 400; ++i) {
    chosen.push_back("C:/projects/2026/bridge-north/models/structure/" + std::string(40, 'm') + "/part_" +
                     std::to_string(i) + ".ifc");
    saved += (i ? ";" : "") + chosen.back();
  }
  ASSERT_GT(saved.size(), 40000u);
  Work w(R"({"version": "2.0", "input_ifc": ")" + saved + R"("})");
  EXPECT_EQ(w.e().path_field->text().toStdString(), saved);

  // After reversing, the browse returns part_399 first. The field must end with part_0, which
  // shows the order is kept and nothing is cut off.
  std::reverse(chosen.begin(), chosen.end());
  w.window().set_file_dialog([&](const FileDialogRequest&) { return chosen; });
  w.e().browse_button->click();
  const std::string shown = w.e().path_field->text().toStdString();
  EXPECT_EQ(shown.size(), saved.size());
  EXPECT_TRUE(shown.ends_with("/part_0.ifc"));
}

// Each case opens a fresh window with a BoxRecorder in place of debug_mode. A warning must stop
// the run before any box, settings file or output folder appears, and the status stays
// NOT_CONVERTED.
TEST(FileSelection, PreRunWarningsStopTheRunWithOneRedLabel) {
  struct Case {
    const char* name;
    std::function<std::string(const Work&)> field;
    std::string_view warning;
  };
  namespace warn = messages::warning;
  const std::vector<Case> cases = {
      {"empty", [](const Work&) { return ""; }, warn::NO_MODEL},
      {"only whitespace", [](const Work&) { return " \u3000 "; }, warn::NO_MODEL},
      {"two extensions", [](const Work& w) { return w.model() + ";b.xml"; }, warn::WRONG_EXTENSION},
      {"no dot at all", [](const Work&) { return "model"; }, warn::WRONG_EXTENSION},
      {"missing file", [](const Work& w) { return (w.path() / "models" / "gone.ifc").generic_string(); },
       warn::NOT_FOUND},
      {"same name twice",
       [](const Work& w) { return w.model() + ";" + w.write("other/bridge_v13.IFC", "x"); }, warn::SAME_NAME},
  };
  for (const Case& c : cases) {
    Work w;
    BoxRecorder boxes(w.window());
    w.e().path_field->setText(QString::fromStdString(c.field(w)));
    w.run();
    EXPECT_EQ(w.window().warning_texts(), Texts{std::string(c.warning)}) << c.name;
    EXPECT_EQ(red_labels(w.window()), 1) << c.name;
    EXPECT_TRUE(has_warning_border(w.e().path_field)) << c.name;
    EXPECT_TRUE(boxes.boxes().empty()) << c.name;
    EXPECT_FALSE(w.wrote_settings()) << c.name;
    EXPECT_FALSE(w.made_output()) << c.name;
    EXPECT_EQ(w.window().last_outcome().status, RunStatus::NOT_CONVERTED) << c.name;
  }
}

// The second run's warning replaces the first, so exactly one remains.
TEST(FileSelection, ANewRunReplacesTheWarningAndChoosingTheTypeRemovesIt) {
  Work w(R"({"version": "2.0", "input_ifc": "models/saved.ifc"})");
  w.e().path_field->setText("");
  w.run();
  w.e().path_field->setText("model");
  w.run();
  EXPECT_EQ(w.window().warning_texts(), Texts{std::string(messages::warning::WRONG_EXTENSION)});

  // Browsing leaves the warning; choosing "IFC" again, though it is shown already, takes the
  // saved path back and removes the warning and the border.
  w.window().set_file_dialog([](const FileDialogRequest&) { return Texts{"C:/a/1.ifc"}; });
  // Browsing replaces the path but keeps the warning from the last run.
  w.window().browse_file();
  EXPECT_EQ(w.window().warning_texts().size(), 1u);
  // Choosing "IFC" again, although it is already current, brings back its saved path and clears
  // the warning, the border and the red label.
  emit w.e().model_type_box->activated(0);
  EXPECT_EQ(w.e().path_field->text().toStdString(), "models/saved.ifc");
  EXPECT_EQ(w.e().path_label->text().toStdString(), "BIM/CIMモデルファイル (.ifc複数選択)");
  EXPECT_TRUE(w.window().warning_texts().empty());
  EXPECT_FALSE(has_warning_border(w.e().path_field));
  EXPECT_EQ(red_labels(w.window()), 0);
}

// The workbook is removed after the window opened on it. The run must show EB2002-1 and close the
// window, without rewriting the settings or making output.
TEST(FileSelection, AWorkbookGoneSinceStartUpClosesTheWindow) {
  const std::string config = R"({"version": "2.0", "codedata": "codedata_202501_01.xlsx", "input_ifc": "a.ifc"})";
  Work w(config);
  // A cache file beside the workbook. The run is expected to delete it.
  w.write("data/codedata_202501_01.pkl", "cache");
  fs::remove(w.path() / "data" / BOOK);
  // The warnings callback reads the window's warnings at the moment the box comes up. This shows
  // that the NO_MODEL warning was set before the box.
  BoxRecorder boxes(w.window(), [&w] { return w.window().warning_texts(); });
  w.e().path_field->setText("");  // a selection fault as well: its warning comes first
  w.run();
  const std::vector<Box> shown = boxes.boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].message, "[EB2002-1]\n" + error_code_data("EB2002-1").message);
  EXPECT_EQ(shown[0].level, ErrorLevel::ERROR);
  EXPECT_EQ(shown[0].parent, static_cast<QWidget*>(&w.window()));
  EXPECT_EQ(shown[0].warnings, Texts{std::string(messages::warning::NO_MODEL)});
  EXPECT_FALSE(fs::exists(w.path() / "data" / "codedata_202501_01.pkl"));
  EXPECT_TRUE(w.window().closed_by_shell());
  EXPECT_FALSE(w.window().isVisible());
  // The settings file still holds the exact bytes it was written with.
  EXPECT_EQ(slurp(w.path() / "data" / "config.json"), config);
  EXPECT_FALSE(w.made_output());
}

// The model is chosen through the substituted dialog, and the run is started with a real click
// while "実行" has the focus. The checks then look at the window during the run and after it.
TEST(FileSelection, RunningACleanModelWritesTheFilesAndShowsTheSuccessBox) {
  Work w;
  BoxRecorder boxes(w.window());
  w.window().set_file_dialog([&w](const FileDialogRequest&) { return Texts{w.model()}; });
  w.e().browse_button->click();
  // "実行" has the focus, as when the user clicks it.
  w.window().activateWindow();
  // Processes pending events so that the window is active before the focus is set.
  QApplication::processEvents();
  w.e().run_button->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(w.e().run_button->hasFocus());
  w.e().run_button->click();
  // While the run goes on, nothing can start a second one.
  EXPECT_TRUE(w.window().running());
  for (const QWidget* input : std::initializer_list<const QWidget*>{w.e().run_button, w.e().browse_button,
                                                                     w.e().codedata_box, w.e().model_type_box})
    EXPECT_FALSE(input->isEnabled());
  EXPECT_TRUE(w.e().progress->isVisible());
  EXPECT_TRUE(w.e().progress_label->isVisible());
  // The focus left "実行" for the path field without selecting the paths there.
  EXPECT_FALSE(w.e().path_field->hasSelectedText());
  // Called after the click to carry out the run, and then waited on.
  w.window().execute();
  w.window().wait_for_run();

  const RunOutcome& outcome = w.window().last_outcome();
  EXPECT_EQ(outcome.status, RunStatus::SUCCESS);
  ASSERT_TRUE(outcome.output_folder);
  // The three files are listed in this order.
  EXPECT_EQ(outcome.files, (Texts{"log.txt", "result.xlsx", "result.xml"}));
  for (const char* f : {"log.txt", "result.xlsx", "result.xml"}) EXPECT_TRUE(fs::exists(fs::path(*outcome.output_folder) / f));
  // Only one entry exists under output: the run's own folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(w.path() / "output"), fs::directory_iterator()), 1);

  const std::vector<Box> shown = boxes.boxes();
  ASSERT_EQ(shown.size(), 1u);
  // The success box names the folder with native separators (make_preferred), then lists the three
  // files.
  const std::string folder = fs::path(*outcome.output_folder).make_preferred().string();
  EXPECT_EQ(shown[0].message, "処理が正常に完了しました。\n\n出力フォルダ: " + folder +
                                  "\nログファイル: log.txt\nデータ確認用ファイル：result.xlsx\n"
                                  "設計数量管理機能用ファイル：result.xml");
  EXPECT_EQ(shown[0].level, ErrorLevel::INFO);
  EXPECT_EQ(shown[0].parent, static_cast<QWidget*>(&w.window()));

  // The selection is saved and the window's settings follow it.
  const auto saved = nlohmann::ordered_json::parse(slurp(w.path() / "data" / "config.json"));
  EXPECT_EQ(saved["codedata"], BOOK);
  EXPECT_EQ(saved["input_type"], "IFC");
  EXPECT_EQ(saved["input_ifc"], w.model());
  EXPECT_EQ(w.window().config(), saved);
  for (const QWidget* input : std::initializer_list<const QWidget*>{w.e().run_button, w.e().browse_button})
    EXPECT_TRUE(input->isEnabled());
  // After the run the buttons are enabled again, the progress widgets are hidden, and the window
  // stays open.
  EXPECT_FALSE(w.e().progress->isVisible());
  EXPECT_FALSE(w.e().progress_label->isVisible());
  EXPECT_TRUE(w.window().isVisible());
}

// The workbook is replaced by one that holds only the tree code's header row. Loading it fails
// with EC3001-1, which closes the window.
TEST(FileSelection, ATreeCodeThatCannotBeLoadedClosesTheWindow) {
  Work w;
  // A workbook with the tree code's header and no row.
  lxw_workbook* book = workbook_new((w.path() / "data" / BOOK).string().c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  // The 21 header names come from PreprocessedCodedataColumn itself, so the header matches what
  // the loader expects.
  for (std::size_t c = 0; c < 21; ++c)
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c),
                           std::string(PreprocessedCodedataColumn::members[c].value).c_str(), nullptr);
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
  BoxRecorder boxes(w.window());
  w.e().path_field->setText(QString::fromStdString(w.model()));
  w.run();
  const std::vector<Box> shown = boxes.boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].message, "[EC3001-1]\n" + error_code_data("EC3001-1").message);
  EXPECT_EQ(shown[0].level, ErrorLevel::ERROR);
  EXPECT_TRUE(w.window().closed_by_shell());
  EXPECT_FALSE(w.window().isVisible());
  // The settings are written before the tree code is loaded, so they exist even though the run
  // failed.
  EXPECT_TRUE(w.wrote_settings());  // saved before the tree code was loaded
  // The output folder may exist, but only if it is empty.
  EXPECT_FALSE(fs::exists(w.path() / "output") && !fs::is_empty(w.path() / "output"));
}

// ---- progress ------------------------------------------------------------------------

// What the window showed when a run had reported one phase.
struct Shown {
  // bar_visible and label_visible record whether the progress bar and its label were shown.
  bool bar_visible = false, label_visible = false;
  std::string label;
  // -1 means not recorded. value stays -1 while the bar is a busy indicator.
  int minimum = -1, maximum = -1, value = -1;
  bool whole_text = false;  // the label is wide enough for its whole text
  QSize window;
};

// The run is replaced by one that reports each case's phase and then asks for a box. The box
// handler takes a snapshot of the bar and label, so every phase is checked as the user would have
// seen it.
TEST(FileSelection, TheProgressLabelSaysWhatTheRunDoesAtEachPhase) {
  using P = RunProgress::Phase;
  struct Case {
    const char* name;
    RunProgress progress;
    std::string label;
    int minimum, maximum, value;  // 0, 0: a busy indicator
  };
  // Save phases count files. Saving file 2 of 3 gives a maximum of 3 and a value of 1, and a phase
  // without a count shows a busy bar.
  const std::vector<Case> cases = {
      {"tree code", {P::CODEDATA}, "工事工種体系ツリーコードデータを読み込んでいます", 0, 0, -1},
      {"opening", {P::OPEN, 1, 2}, "ファイル 1/2 を開いています", 0, 0, -1},
      {"before the walk", {P::CONVERT, 1, 2}, "ファイル 1/2", 0, 0, -1},
      {"walking", {P::CONVERT, 2, 2, 120, 500}, "ファイル 2/2　オブジェクト 120/500", 0, 500, 120},
      {"walking, large", {P::CONVERT, 12, 12, 123456, 123456}, "ファイル 12/12　オブジェクト 123456/123456", 0, 123456,
       123456},
      {"totals", {P::TOTALS}, "数量を集計しています", 0, 0, -1},
      {"log of three", {P::LOG, 1, 3}, "log.txt を保存しています", 0, 3, 0},
      {"workbook of three", {P::WORKBOOK, 2, 3}, "result.xlsx を保存しています", 0, 3, 1},
      {"xml of three", {P::XML, 3, 3}, "result.xml を保存しています", 0, 3, 2},
      {"workbook of two", {P::WORKBOOK, 2, 2}, "result.xlsx を保存しています", 0, 2, 1},
      {"log, count not known", {P::LOG}, "log.txt を保存しています", 0, 0, -1},
  };
  Work w;
  QApplication::processEvents();
  const QSize before = w.window().size();
  std::vector<Shown> shown;
  // Each phase is reported, then a box is asked for: the box comes after the report on the
  // window's thread, where the window is looked at as the user would see it then.
  w.window().set_run([&cases](const RunSelection&, Settings&, const RunContext& context) {
    for (const Case& c : cases) {
      context.progress(c.progress);
      context.dialogue("", ErrorLevel::INFO, context.parent);
    }
    return RunOutcome{};
  });
  w.window().set_dialogue([&w, &shown](const std::string&, ErrorLevel, void*) {
    // Activates the layout now, so the label's geometry reflects the new text before it is
    // measured.
    w.window().layout()->activate();
    const FileSelection::Elements& e = w.e();
    const QString text = e.progress_label->text();
    // A maximum of 0 means a busy bar, whose value is recorded as -1 to match the cases.
    const int bar_value = e.progress->maximum() == 0 ? -1 : e.progress->value();
    shown.push_back({e.progress->isVisible(), e.progress_label->isVisible(), text.toStdString(),
                     e.progress->minimum(), e.progress->maximum(), bar_value,
                     e.progress_label->contentsRect().width() >= e.progress_label->fontMetrics().horizontalAdvance(text),
                     w.window().size()});
  });
  w.run();
  ASSERT_EQ(shown.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_TRUE(shown[i].bar_visible) << c.name;
    EXPECT_TRUE(shown[i].label_visible) << c.name;
    EXPECT_EQ(shown[i].label, c.label) << c.name;
    EXPECT_EQ(shown[i].minimum, c.minimum) << c.name;
    EXPECT_EQ(shown[i].maximum, c.maximum) << c.name;
    EXPECT_EQ(shown[i].value, c.value) << c.name;
    EXPECT_TRUE(shown[i].whole_text) << c.name;
    // The window keeps its size at every phase.
    EXPECT_EQ(shown[i].window, before) << c.name;  // the window never grows with the text
  }
  // Once the run has ended, both progress widgets are hidden again.
  EXPECT_FALSE(w.e().progress->isVisible());
  EXPECT_FALSE(w.e().progress_label->isVisible());
}

// The first run ends in TOTALS. The second reports no phase, so its label must be empty rather
// than still show the last phase.
TEST(FileSelection, TheLabelOfANewRunDoesNotShowThePhaseTheLastRunEndedIn) {
  Work w;
  bool second = false;
  w.window().set_run([&second](const RunSelection&, Settings&, const RunContext& context) {
    if (!second) context.progress({RunProgress::Phase::TOTALS});
    context.dialogue("", ErrorLevel::INFO, context.parent);
    return RunOutcome{};
  });
  std::vector<std::string> labels;
  w.window().set_dialogue([&](const std::string&, ErrorLevel, void*) {
    labels.push_back(w.e().progress_label->text().toStdString());
  });
  w.run();
  second = true;
  w.run();
  EXPECT_EQ(labels, (Texts{"数量を集計しています", ""}));
}

// ---- civil model types ---------------------------------------------------------------

TEST(FileSelection, TheCivilTypesAreListedOnlyWhenAskedFor) {
  // Checks which types the box lists for each mix of settings and command-line options.
  struct Case {
    const char* name;
    std::string config;
    WindowOptions options;
    Texts listed;
  };
  // The civil types appear only for a JSON true in the settings or the command-line option. A text
  // "true" does not count, and the command line wins over false in the settings.
  const Texts ifc_only = {"IFC"}, all = {"IFC", "J-LandXML", "Excel"};
  const std::vector<Case> cases = {
      {"nothing asked", R"({"version": "2.0", "input_type": "J-LandXML"})", {}, ifc_only},
      {"settings say false", R"({"version": "2.0", "civil_types": false})", {}, ifc_only},
      {"settings hold a text", R"({"version": "2.0", "civil_types": "true"})", {}, ifc_only},
      {"settings say true", R"({"version": "2.0", "civil_types": true})", {}, all},
      {"command line", R"({"version": "2.0"})", {.civil_types = true}, all},
      {"command line, settings say false", R"({"version": "2.0", "civil_types": false})", {.civil_types = true}, all},
  };
  for (const Case& c : cases) {
    Work w(c.config, c.options);
    Texts listed;
    for (int i = 0; i < w.e().model_type_box->count(); ++i) listed.push_back(w.e().model_type_box->itemText(i).toStdString());
    EXPECT_EQ(listed, c.listed) << c.name;
    // "IFC" first, whatever type the settings saved.
    EXPECT_EQ(w.e().model_type_box->currentText().toStdString(), "IFC") << c.name;
    EXPECT_EQ(w.e().path_label->text().toStdString(), "BIM/CIMモデルファイル (.ifc複数選択)") << c.name;
  }
}

// Each type has its own label, saved path key and dialog filter. Before each choice the field is
// typed over and a warning is set, and choosing the type brings back its saved path and clears the
// warning.
TEST(FileSelection, EachListedTypeWorksThroughItsStrategy) {
  struct Case {
    int index;
    std::string type, label, saved, title, filter_name, filter_pattern;
    bool multiple;
    std::string browsed;  // the field after a dialog that returned C:/m/2.<ext> and C:/m/1.<ext>
  };
  const std::vector<Case> cases = {
      {0, "IFC", "BIM/CIMモデルファイル (.ifc複数選択)", "models/a.ifc;models/b.ifc", "IFCファイルを選択してください",
       "IFC Files", "*.ifc", true, "C:/m/2.ifc;C:/m/1.ifc"},
      {1, "J-LandXML", "BIM/CIMモデルファイル (.xml単数選択)", "models/s.xml", "XMLファイルを選択してください",
       "XML File", "*.xml", false, "C:/m/2.xml"},
      {2, "Excel", "BIM/CIMモデルファイル (.xlsx単数選択)", "models/s.xlsx", "Excelファイルを選択してください",
       "Excel File", "*.xlsx", false, "C:/m/2.xlsx"},
  };
  Work w(R"({"version": "2.0", "civil_types": true, "input_ifc": "models/a.ifc;models/b.ifc",)"
         R"( "input_xml": "models/s.xml", "input_xlsx": "models/s.xlsx"})");
  for (const Case& c : cases) {
    w.e().path_field->setText("typed over");
    w.window()._set_warning_area(messages::warning::NO_MODEL);
    w.choose_type(c.index);
    EXPECT_EQ(w.e().model_type_box->currentText().toStdString(), c.type);
    EXPECT_EQ(w.e().path_label->text().toStdString(), c.label) << c.type;
    EXPECT_EQ(w.e().path_field->text().toStdString(), c.saved) << c.type;
    EXPECT_TRUE(w.window().warning_texts().empty()) << c.type;

    std::vector<FileDialogRequest> heard;
    // Drops "*." from the pattern, so "*.xlsx" gives "xlsx".
    const std::string ext = c.filter_pattern.substr(2);
    w.window().set_file_dialog([&](const FileDialogRequest& r) {
      heard.push_back(r);
      return Texts{"C:/m/2." + ext, "C:/m/1." + ext};
    });
    w.e().browse_button->click();
    ASSERT_EQ(heard.size(), 1u) << c.type;
    EXPECT_EQ(heard[0].title, c.title) << c.type;
    EXPECT_EQ(heard[0].filter_name, c.filter_name) << c.type;
    EXPECT_EQ(heard[0].filter_pattern, c.filter_pattern) << c.type;
    EXPECT_EQ(heard[0].multiple, c.multiple) << c.type;
    // A single-file type keeps only the first path the dialog returned.
    EXPECT_EQ(w.e().path_field->text().toStdString(), c.browsed) << c.type;
  }
}

// A J-LandXML or Excel model chosen in the window runs to success, with the same three output
// files and one information box.
TEST(FileSelection, ACivilModelChosenInTheWindowRunsTheCivilRoute) {
  struct Case {
    int index;
    std::string type, model, key;
  };
  for (const Case& c : std::vector<Case>{{1, "J-LandXML", "road_sections.xml", "input_xml"},
                                         {2, "Excel", "road_sections.xlsx", "input_xlsx"}}) {
    Work w(R"({"version": "2.0", "civil_types": true})");
    BoxRecorder boxes(w.window());
    copy_example("models/" + c.model, w.path() / "models" / c.model);
    const std::string model = (w.path() / "models" / c.model).generic_string();
    w.choose_type(c.index);
    w.window().set_file_dialog([&model](const FileDialogRequest&) { return Texts{model}; });
    w.e().browse_button->click();
    w.run();
    const RunOutcome& outcome = w.window().last_outcome();
    EXPECT_EQ(outcome.status, RunStatus::SUCCESS) << c.type;
    EXPECT_EQ(outcome.files, (Texts{"log.txt", "result.xlsx", "result.xml"})) << c.type;
    ASSERT_EQ(boxes.boxes().size(), 1u) << c.type;
    EXPECT_EQ(boxes.boxes()[0].level, ErrorLevel::INFO) << c.type;
    // The civil route names its model in the log's list of files.
    ASSERT_TRUE(outcome.output_folder) << c.type;
    // The log names the model file the run read.
    EXPECT_NE(slurp(fs::path(*outcome.output_folder) / "log.txt").find(c.model), std::string::npos) << c.type;
    // Saved as a run of that type, under its key; the opt-in stays where it was.
    const auto saved = nlohmann::ordered_json::parse(slurp(w.path() / "data" / "config.json"));
    EXPECT_EQ(saved["input_type"], c.type);
    EXPECT_EQ(saved[c.key], model);
    EXPECT_EQ(saved["civil_types"], true);
    // std::next(begin) is the second key. The opt-in keeps its place after "version" when the file
    // is written again.
    EXPECT_EQ(std::next(saved.begin()).key(), "civil_types");
  }
}

// ---- dropping files ------------------------------------------------------------------

// Drags `data` over the path field and drops it there, as a file manager does: the field
// takes no drop, so the events go on to the window.
bool drag_and_drop(FileSelection& window, QWidget* over, const QMimeData& data) {
  // The enter event goes to the path field; if it is refused, nothing is dropped. The drop itself
  // goes to the window, which is where the field passes drops on.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(over, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  return drop.isAccepted();
}

// A drop must put local files into the field as a browse would, and any non-local address or
// missing file list must refuse it.
TEST(FileSelection, DroppedFilesFillThePathFieldAsABrowseWould) {
  struct Case {
    const char* name;
    int type_index;
    QList<QUrl> urls;
    QString text;  // plain text dropped besides (or instead of) the addresses
    bool accepted;
    std::string field;  // the path field after the drop; the type's saved path when refused
  };
  const std::string before = "models/saved.ifc";
  // The "IFC" type takes an .xml file here, because extensions are checked only when a run starts.
  const std::vector<Case> cases = {
      {"two IFC files", 0, {QUrl::fromLocalFile("/w/b.ifc"), QUrl::fromLocalFile("/w/a.ifc")}, {}, true,
       "/w/b.ifc;/w/a.ifc"},
      {"one file of another type", 0, {QUrl::fromLocalFile("/w/m.xml")}, {}, true, "/w/m.xml"},
      {"Japanese names", 0, {QUrl::fromLocalFile("/w/橋梁/上部工.ifc")}, {}, true, "/w/橋梁/上部工.ifc"},
      {"one J-LandXML file", 1, {QUrl::fromLocalFile("/w/s.xml")}, {}, true, "/w/s.xml"},
      {"two files where the type takes one", 2, {QUrl::fromLocalFile("/w/a.xlsx"), QUrl::fromLocalFile("/w/b.xlsx")},
       {}, false, ""},
      {"a web address", 0, {QUrl("https://example.org/a.ifc")}, {}, false, before},
      {"a file and a web address", 0, {QUrl::fromLocalFile("/w/a.ifc"), QUrl("https://example.org/b.ifc")}, {},
       false, before},
      {"text only", 0, {}, "/w/a.ifc", false, before},
  };
  for (const Case& c : cases) {
    Work w(R"({"version": "2.0", "civil_types": true, "input_ifc": "models/saved.ifc"})");
    w.choose_type(c.type_index);
    QMimeData data;
    if (!c.urls.isEmpty()) data.setUrls(c.urls);
    if (!c.text.isEmpty()) data.setText(c.text);
    EXPECT_EQ(drag_and_drop(w.window(), w.e().path_field, data), c.accepted) << c.name;
    EXPECT_EQ(w.e().path_field->text().toStdString(), c.field) << c.name;
  }
}

// A drop keeps the warning and border of the last run. The next run checks what was dropped and
// replaces NO_MODEL with WRONG_EXTENSION.
TEST(FileSelection, ADropLeavesTheWarningsAndTheRunChecksWhatWasDropped) {
  Work w;
  w.e().path_field->setText("");
  w.run();
  ASSERT_EQ(w.window().warning_texts(), Texts{std::string(messages::warning::NO_MODEL)});
  const std::string other = w.write("models/bridge.xml", "<x/>");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(w.model())), QUrl::fromLocalFile(QString::fromStdString(other))});
  ASSERT_TRUE(drag_and_drop(w.window(), w.e().path_field, data));
  EXPECT_EQ(w.e().path_field->text().toStdString(), w.model() + ";" + other);
  EXPECT_EQ(w.window().warning_texts(), Texts{std::string(messages::warning::NO_MODEL)});
  EXPECT_TRUE(has_warning_border(w.e().path_field));
  w.run();
  EXPECT_EQ(w.window().warning_texts(), Texts{std::string(messages::warning::WRONG_EXTENSION)});
  // The run was stopped by the warning, so no settings file was written.
  EXPECT_FALSE(w.wrote_settings());
}

// The drop is attempted from inside the run, in its box handler. It must be refused, and the same
// drop must be taken once the run has ended.
TEST(FileSelection, NothingCanBeDroppedWhileARunGoesOn) {
  Work w;
  bool accepted = true;
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/w/a.ifc")});
  w.window().set_run([](const RunSelection&, Settings&, const RunContext& context) {
    context.dialogue("", ErrorLevel::INFO, context.parent);
    return RunOutcome{};
  });
  w.window().set_dialogue([&](const std::string&, ErrorLevel, void*) {
    accepted = drag_and_drop(w.window(), w.e().path_field, data);
  });
  const std::string field = w.e().path_field->text().toStdString();
  w.run();
  EXPECT_FALSE(accepted);
  EXPECT_EQ(w.e().path_field->text().toStdString(), field);
  // Once the run has ended, the same drop is taken.
  EXPECT_TRUE(drag_and_drop(w.window(), w.e().path_field, data));
  EXPECT_EQ(w.e().path_field->text().toStdString(), "/w/a.ifc");
}

// ---- layout ----------------------------------------------------------------------------

// The grid cell holding `widget`, inside the padding box of that cell.
std::pair<int, int> cell_of(const QGridLayout* grid, const QWidget* widget) {
  // Searches nested layouts recursively, so a widget wrapped in a padding layout inside a cell is
  // still found.
  std::function<bool(const QLayout*)> holds = [&](const QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (item->widget() == widget || (item->layout() && holds(item->layout()))) return true;
    }
    return false;
  };
  for (int i = 0; i < grid->count(); ++i) {
    int row = 0, column = 0, rows = 0, columns = 0;
    // getItemPosition gives the row and column of the grid's i-th item.
    grid->getItemPosition(i, &row, &column, &rows, &columns);
    QLayoutItem* item = grid->itemAt(i);
    if (item->widget() == widget || (item->layout() && holds(item->layout()))) return {row, column};
  }
  // Returns -1, -1 when the grid does not hold the widget.
  return {-1, -1};
}

QRect in_window(const FileSelection& window, const QWidget* widget) {
  // The widget's rectangle in the window's coordinates.
  return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
}

TEST(FileSelectionLayout, RowsColumnsPaddingsAndSizes) {
  Work w;
  QApplication::processEvents();
  const auto& e = w.e();
  const FileSelection& win = w.window();
  struct Cell {
    const char* name;
    const QWidget* widget;
    int row, column;
    int x;  // left edge in the window: frame padding plus the cell's own
  };
  // Headings sit 20 from the window's left edge (frame padding only). Indented rows sit at 40, and
  // the skipped rows are left free for the warning and other padding.
  const std::vector<Cell> cells = {
      {"workbook heading", e.codedata_heading, 0, 0, 20}, {"workbook box", e.codedata_box, 1, 0, 40},
      {"model heading", e.model_heading, 2, 0, 20},       {"type label", e.model_type_label, 3, 0, 40},
      {"type box", e.model_type_box, 4, 0, 40},           {"path label", e.path_label, 5, 0, 40},
      {"path field", e.path_field, 6, 0, 40},             {"output heading", e.output_heading, 8, 0, 20},
      {"output text", e.output_text, 11, 0, 40},          {"run button", e.run_button, 15, 0, 20},
  };
  int last_bottom = 0;
  for (const Cell& c : cells) {
    EXPECT_EQ(cell_of(win.grid(), c.widget), std::make_pair(c.row, c.column)) << c.name;
    const QRect r = in_window(win, c.widget);
    EXPECT_EQ(r.x(), c.x) << c.name;
    // Each widget must start below the bottom of the one before it.
    EXPECT_GT(r.y(), last_bottom) << c.name;  // rows in order, top to bottom
    last_bottom = r.bottom();
  }
  EXPECT_EQ(cell_of(win.grid(), e.browse_button), std::make_pair(6, 1));
  EXPECT_EQ(cell_of(win.grid(), e.output_scroll_bar), std::make_pair(11, 1));

  const QRect heading = in_window(win, e.codedata_heading), box = in_window(win, e.codedata_box),
              type = in_window(win, e.model_type_box), field = in_window(win, e.path_field),
              browse = in_window(win, e.browse_button), out_heading = in_window(win, e.output_heading),
              text = in_window(win, e.output_text), bar = in_window(win, e.output_scroll_bar),
              run = in_window(win, e.run_button);
  // Vertical paddings: 5 around most rows, none around the output heading, 20 around "実行",
  // and the frame's 5 above and below.
  EXPECT_EQ(heading.y(), 10);
  // The gap of 10 is the heading's 5 below plus the box's 5 above.
  EXPECT_EQ(box.y() - heading.bottom() - 1, 10);
  // Only the path field's 5 below separates it from the output heading, which has no padding of
  // its own.
  EXPECT_EQ(out_heading.y() - field.bottom() - 1, 5);
  EXPECT_EQ(text.y() - out_heading.bottom() - 1, 5);
  // The gap of 25 is the text's 5 below plus the button's 20 above.
  EXPECT_EQ(run.y() - text.bottom() - 1, 25);
  // The gap of 25 is the button's 20 below plus the frame's 5.
  EXPECT_EQ(win.height() - run.bottom() - 1, 25);
  // Widths: both boxes 80 characters at least and alike; the path field and the output text
  // reach 20 further right, where the boxes keep their right padding; the button and the
  // scroll bar stand right of them, within the rows of the field and the text.
  EXPECT_GE(box.width(), text_width_pixels());
  EXPECT_EQ(type.width(), box.width());
  EXPECT_EQ(field.right(), box.right() + 20);
  EXPECT_EQ(text.right(), field.right());
  EXPECT_EQ(browse.x(), field.right() + 1);
  // The scroll bar's centre lines up with the browse button's centre.
  EXPECT_EQ(bar.x() + bar.width() / 2, browse.x() + browse.width() / 2);
  EXPECT_EQ(win.width() - browse.right() - 1, 20);
  EXPECT_EQ(browse.top(), field.top());
  EXPECT_EQ(browse.bottom(), field.bottom());
  EXPECT_EQ(bar.top(), text.top());
  EXPECT_EQ(bar.bottom(), text.bottom());
  // Five lines of text.
  const int line = QFontMetrics(window_font()).lineSpacing();
  EXPECT_GE(text.height(), 5 * line);
  // The text is at least five lines tall but less than six.
  EXPECT_LT(text.height(), 6 * line);
  // The user cannot resize the window.
  EXPECT_EQ(win.minimumSize(), win.maximumSize());
  EXPECT_EQ(win.size(), win.minimumSize());

  // A warning stands between the path field and the output heading, across the column with
  // the boxes' padding, and the window grows by its height.
  const int height = win.height();
  w.window()._set_warning_area(messages::warning::NO_MODEL);
  QApplication::processEvents();
  // The warning label is taken as the last label found, the one made most recently.
  const auto* warning = w.window().findChildren<QLabel*>().back();
  const QRect wr = in_window(win, warning);
  EXPECT_EQ(cell_of(win.grid(), warning), std::make_pair(7, 0));
  EXPECT_EQ(wr.x(), 40);
  EXPECT_EQ(wr.width(), box.width());
  // The path field's padding of 5 lies above the warning, and nothing lies between the warning and
  // the output heading.
  EXPECT_EQ(wr.y(), in_window(win, e.path_field).bottom() + 1 + 5);
  EXPECT_EQ(in_window(win, e.output_heading).y(), wr.bottom() + 1);
  // The window grows by exactly the warning's height.
  EXPECT_EQ(win.height(), height + wr.height());
}

TEST(FileSelectionLayout, TheScreenshotToolRendersTheWindowsStatesAndTheFileDialog) {
  TempDir dir;
  // Both paths are wrapped in single quotes, because std::system passes the command to a shell.
  const std::string command = std::string("'") + ZENNOVAR_SCREENSHOT + "' '" + (dir / "images").string() + "' '" +
                              (dir / "work").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto image = [&dir](const char* name) { return QImage(QString::fromStdString((dir / "images" / name).string())); };
  const QImage empty = image("window-empty.png");
  ASSERT_FALSE(empty.isNull());
  // The window keeps its size in every state but the warning's, which adds a row.
  for (const char* same : {"window-selection.png", "window-progress.png", "window-civil.png", "window-civil-list.png"})
    EXPECT_EQ(image(same).size(), empty.size()) << same;
  const QImage warned = image("window-warning.png");
  EXPECT_EQ(warned.width(), empty.width());
  // The warning adds a row, so the window is as wide but taller.
  EXPECT_GT(warned.height(), empty.height());
  // The list drawn over the window changes the picture.
  EXPECT_NE(image("window-civil-list.png"), image("window-civil.png"));
  EXPECT_FALSE(image("file-dialog.png").isNull());
  // The tool leaves no working folder behind.
  EXPECT_FALSE(fs::exists(dir / "work"));
}

}  // namespace
}  // namespace zn::app::test
