// FileSelection: the program's only window. The user picks a tree-code workbook, a model type
// and model files; the window shows where the output goes and runs a conversion through the
// run core when "実行" is pressed. It gathers inputs and shows results only: the checks, the
// run, its files and its messages are the run core's.
//
// A run takes seconds to minutes, so it runs on a worker thread while the window repaints and
// shows its progress, the phase in words beside the bar; the inputs are disabled until it
// ends, so a second run cannot start. Warnings and message boxes of the run are carried over
// to the window's thread.
//
// Model files dropped on the window from a file manager are taken as "参照" would take them.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "front/model_type_strategy.hpp"
#include "run/run.hpp"

class QComboBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QEventLoop;
class QMimeData;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QVBoxLayout;

namespace zn::app {

// "Zennovar", a full-width space, and the version.
std::string window_title();

// Outer padding of a grid cell in pixels.
struct Padding {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// What the window is started with besides the settings.
struct WindowOptions {
  // The model-type box offers the civil types, "J-LandXML" and "Excel", after "IFC" (the
  // command line's --civil-types; the settings' civil_types does the same).
  bool civil_types = false;
};

// The run "実行" starts, on the worker thread: zn::execute.
using RunFunc = std::function<RunOutcome(const RunSelection&, Settings&, const RunContext&)>;

class FileSelection : public QWidget {
 public:
  // `codedata_paths` are the workbooks found at start-up ("data/<name>"), at least one. The
  // type box lists "IFC" alone unless `options` or the settings ask for the civil types too;
  // either way it starts on "IFC".
  FileSelection(Settings config, const std::vector<std::string>& codedata_paths, WindowOptions options = {},
                QWidget* parent = nullptr);
  ~FileSelection() override;
  FileSelection(const FileSelection&) = delete;
  FileSelection& operator=(const FileSelection&) = delete;

  // Handler of the model-type box: the saved path of the chosen type, its label, no warning.
  void on_choice_bim_cim_model_type();
  // Handler of "参照": the type's file dialog; a cancelled dialog changes nothing.
  void browse_file();
  // The paths of model files dropped on the window, in the order dropped, taken as the type's
  // dialog would have returned them: joined with ";" for "IFC", the one path of a civil type.
  // Warnings stay; the extension is left to the pre-run checks. False, with nothing changed,
  // while a run goes on, for no path, and for several paths where the type takes one.
  bool drop_files(const std::vector<std::string>& paths);
  // Posts one warning under the path field and gives the field its red border.
  void _set_warning_area(std::string_view text);
  // Handler of "実行": starts a run on the worker thread, unless one is going on.
  void execute();

  // True from "実行" until the run's outcome has been shown.
  bool running() const { return running_; }
  // Runs the event loop until the run going on has ended (at once when none is).
  void wait_for_run();
  // What the last run ended with.
  const RunOutcome& last_outcome() const { return last_outcome_; }
  // True once the shell has closed the window (workbook gone, or tree code not loadable).
  bool closed_by_shell() const { return closed_by_shell_; }

  // The file dialog "参照" shows; QFileDialog unless replaced (tests, the screenshot tool).
  void set_file_dialog(FileDialogFunc dialog) { file_dialog_ = std::move(dialog); }
  // How the window's runs show their message boxes, called on the window's thread; release_mode
  // unless replaced (start-up, tests, the screenshot tool). A run going on keeps the one it began with.
  void set_dialogue(DialogueFunc dialogue) { dialogue_ = std::move(dialogue); }
  // The run "実行" starts; zn::execute unless replaced (tests, the screenshot tool).
  void set_run(RunFunc run) { run_ = std::move(run); }
  const Settings& config() const { return config_; }
  const std::string& output_dir() const { return output_dir_; }
  std::vector<std::string> warning_texts() const;

  // The elements, for tests and the screenshot tool.
  struct Elements {
    QLabel* codedata_heading;
    QComboBox* codedata_box;
    QLabel* model_heading;
    QLabel* model_type_label;
    QComboBox* model_type_box;
    QLabel* path_label;
    QLineEdit* path_field;
    QPushButton* browse_button;
    QVBoxLayout* warning_area;
    QLabel* output_heading;
    QPlainTextEdit* output_text;
    QScrollBar* output_scroll_bar;
    QPushButton* run_button;
    QProgressBar* progress;
    QLabel* progress_label;  // the phase in words, right of the bar
  };
  const Elements& elements() const { return e_; }
  QGridLayout* grid() const { return grid_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void create_widgets(const std::vector<std::string>& codedata_names, bool civil_types);
  std::unique_ptr<ModelTypeStrategy> current_strategy() const;
  bool accepts_drop(const QMimeData* data) const;
  void remove_warnings();
  void set_running(bool running);
  RunContext run_context();
  void show_progress(const RunProgress& progress);
  void finish_run(RunOutcome outcome, Settings settings);

  Settings config_;
  std::string output_dir_;
  std::filesystem::path codedata_directory_;
  FileDialogFunc file_dialog_;
  DialogueFunc dialogue_;
  RunFunc run_;

  QGridLayout* grid_ = nullptr;
  Elements e_{};
  std::vector<QLabel*> error_labels_;

  bool running_ = false;
  bool closed_by_shell_ = false;
  RunOutcome last_outcome_;
  std::thread worker_;
  QEventLoop* waiting_ = nullptr;
  // Progress the worker has heard but the window has not shown yet: the worker reports far
  // more often than a window can repaint, so reports are coalesced into the latest one.
  struct PendingProgress;
  std::shared_ptr<PendingProgress> pending_progress_;
};

// The file dialog of the window: QFileDialog with the request's title and one filter, no start
// folder of its own, one file or several.
std::vector<std::string> qt_file_dialog(QWidget* parent, const FileDialogRequest& request);

}  // namespace zn::app
