#include "file_selection.hpp"

#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <typeinfo>

#include "dialogue.hpp"
#include "font.hpp"
#include "shared/enum.hpp"
#include "shared/messages.hpp"
#include "shared/model_types.hpp"
#include "shared/util.hpp"

namespace zn::app {

namespace fs = std::filesystem;

namespace {

namespace text = messages::window;

constexpr int PADX = 20;
constexpr int PADY = 5;
const QColor ERROR_COLOR(Qt::red);
const QColor READONLY_BG_COLOR(0xf0, 0xf0, 0xf0);
constexpr int OUTPUT_TEXT_LINES = 5;
// The progress bar is this part of the boxes' width; its label takes the rest of the row.
constexpr int PROGRESS_BAR_PART = 4;
constexpr const char* WARNING_BORDER = "QLineEdit { border: 2px solid red; }";

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Where an element stands in its cell. Widgets of a grid cell keep their own size unless told
// to stretch; FILL stretches both ways.
enum class Place { LEFT, ACROSS, VERTICAL, FILL };

Qt::Alignment alignment(Place place) {
  switch (place) {
    case Place::LEFT: return Qt::AlignLeft | Qt::AlignVCenter;
    case Place::ACROSS: return Qt::AlignVCenter;  // fills the width
    case Place::VERTICAL: return Qt::AlignHCenter;  // fills the height
    case Place::FILL: return {};
  }
  return {};
}

// A cell's content with outer padding: a box of its own inside the grid, whose margins are
// the padding, since a grid cell has none.
QVBoxLayout* padded(const Padding& pad) {
  auto* box = new QVBoxLayout;
  box->setContentsMargins(pad.left, pad.top, pad.right, pad.bottom);
  box->setSpacing(0);
  return box;
}

void place(QGridLayout* grid, QWidget* widget, int row, int column, const Padding& pad, Place where) {
  QVBoxLayout* box = padded(pad);
  box->addWidget(widget, 0, alignment(where));
  grid->addLayout(box, row, column);
}

// A combo box's width for `content` pixels of text, drop-down arrow and frame included.
int combo_width(QComboBox* box, int content) {
  QStyleOptionComboBox option;
  option.initFrom(box);
  return box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(content, box->fontMetrics().height()), box).width();
}

QLabel* label(std::string_view text, QWidget* parent) { return new QLabel(qs(text), parent); }

std::string std_string(const QString& s) { return s.toStdString(); }

}  // namespace

std::string window_title() {
  return std::string(text::TOOL_NAME) + std::string(text::TITLE_SEPARATOR) + std::string(text::VERSION);
}

std::vector<std::string> qt_file_dialog(QWidget* parent, const FileDialogRequest& request) {
  const QString title = QString::fromStdString(request.title);
  const QString filter = QString::fromStdString(request.filter_name + " (" + request.filter_pattern + ")");
  std::vector<std::string> paths;
  if (request.multiple) {
    for (const QString& p : QFileDialog::getOpenFileNames(parent, title, QString(), filter)) paths.push_back(std_string(p));
  } else if (const QString p = QFileDialog::getOpenFileName(parent, title, QString(), filter); !p.isEmpty()) {
    paths.push_back(std_string(p));
  }
  return paths;
}

struct FileSelection::PendingProgress {
  std::mutex mutex;
  std::optional<RunProgress> latest;
};

FileSelection::FileSelection(Settings config, const std::vector<std::string>& codedata_paths, WindowOptions options,
                             QWidget* parent)
    : QWidget(parent),
      config_(std::move(config)),
      output_dir_(output_root()),
      dialogue_(release_mode),
      run_(zn::execute),
      pending_progress_(std::make_shared<PendingProgress>()) {
  file_dialog_ = [this](const FileDialogRequest& request) { return qt_file_dialog(this, request); };
  // The paths are UTF-8 texts "data/<name>"; they are cut as texts, since a std::filesystem
  // path made from a narrow text would read it in the system's code page on some platforms.
  std::vector<std::string> names;
  for (const std::string& p : codedata_paths) {
    const std::size_t cut = p.find_last_of("/\\");
    names.push_back(cut == std::string::npos ? p : p.substr(cut + 1));
  }
  if (!codedata_paths.empty()) {
    const std::string& first = codedata_paths.front();
    const std::size_t cut = first.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? std::string(".") : first.substr(0, cut);
    codedata_directory_ = fs::path(std::u8string(folder.begin(), folder.end()));
  }
  setWindowTitle(QString::fromStdString(window_title()));
  setFont(window_font());
  create_widgets(names, options.civil_types || civil_types_enabled(config_));
  setAcceptDrops(true);
}

FileSelection::~FileSelection() {
  // The worker may be waiting for this thread to show a box or a warning: keep serving the
  // event loop until it has ended.
  wait_for_run();
  if (worker_.joinable()) worker_.join();
}

void FileSelection::create_widgets(const std::vector<std::string>& codedata_names, bool civil_types) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(PADX, PADY, PADX, PADY);
  grid_->setSpacing(0);
  // The window keeps the size of its content; the user cannot resize it, and it grows by
  // itself when a warning is posted.
  grid_->setSizeConstraint(QLayout::SetFixedSize);

  const QFont& font = window_font();
  const int width = text_width_pixels();

  e_.codedata_heading = label(text::CODEDATA_HEADING, this);
  place(grid_, e_.codedata_heading, 0, 0, {0, PADY, 0, PADY}, Place::LEFT);

  e_.codedata_box = new QComboBox(this);
  for (const std::string& n : codedata_names) e_.codedata_box->addItem(QString::fromStdString(n));
  e_.codedata_box->setCurrentIndex(static_cast<int>(saved_codedata_index(config_, codedata_names)));
  place(grid_, e_.codedata_box, 1, 0, {PADX, PADY, PADX, PADY}, Place::ACROSS);

  e_.model_heading = label(text::MODEL_HEADING, this);
  place(grid_, e_.model_heading, 2, 0, {0, PADY, 0, PADY}, Place::LEFT);
  e_.model_type_label = label(text::MODEL_TYPE, this);
  place(grid_, e_.model_type_label, 3, 0, {PADX, PADY, PADX, PADY}, Place::LEFT);

  // IFC alone unless the civil types were asked for; "IFC" first either way, whatever type
  // the settings saved.
  e_.model_type_box = new QComboBox(this);
  for (const ModelType& type : MODEL_TYPES)
    if (type.id == ModelTypeId::IFC || civil_types) e_.model_type_box->addItem(qs(type.text));
  e_.model_type_box->setCurrentIndex(0);
  place(grid_, e_.model_type_box, 4, 0, {PADX, PADY, PADX, PADY}, Place::ACROSS);

  const std::unique_ptr<ModelTypeStrategy> strategy = get_strategy(BimCimModelType::IFC.value);
  e_.path_label = new QLabel(QString::fromStdString(strategy->get_display_label().label), this);
  place(grid_, e_.path_label, 5, 0, {PADX, PADY, PADX, PADY}, Place::LEFT);

  e_.path_field = new QLineEdit(this);
  // A line edit cuts its text at 32,767 characters by default, which a selection of a few
  // hundred files passes; the cut text would run without the last files and then be saved.
  e_.path_field->setMaxLength(INT_MAX);
  e_.path_field->setText(QString::fromStdString(strategy->get_initial_bim_cim_path(config_)));
  e_.path_field->setReadOnly(true);
  e_.path_field->setCursorPosition(0);
  // A line edit keeps its own height unless told otherwise; this one fills its row, which the
  // browse button may make taller.
  e_.path_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  place(grid_, e_.path_field, 6, 0, {PADX, PADY, 0, PADY}, Place::FILL);
  e_.browse_button = new QPushButton(qs(text::BROWSE), this);
  place(grid_, e_.browse_button, 6, 1, {0, PADY, 0, PADY}, Place::VERTICAL);

  e_.warning_area = padded({PADX, 0, PADX, 0});
  grid_->addLayout(e_.warning_area, 7, 0);

  e_.output_heading = label(text::OUTPUT_HEADING, this);
  place(grid_, e_.output_heading, 8, 0, {}, Place::LEFT);

  e_.output_text = new QPlainTextEdit(QString::fromStdString(output_dir_), this);
  e_.output_text->setReadOnly(true);
  e_.output_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  e_.output_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  e_.output_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  e_.output_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette palette = e_.output_text->palette();
  palette.setColor(QPalette::Base, READONLY_BG_COLOR);
  e_.output_text->setPalette(palette);
  place(grid_, e_.output_text, 11, 0, {PADX, PADY, 0, PADY}, Place::FILL);
  // The text's scroll bar stands in a column of its own, beside the text; it follows the
  // text's built-in one, which is kept hidden.
  e_.output_scroll_bar = new QScrollBar(Qt::Vertical, this);
  QScrollBar* inner = e_.output_text->verticalScrollBar();
  QScrollBar* outer = e_.output_scroll_bar;
  outer->setRange(inner->minimum(), inner->maximum());
  outer->setPageStep(inner->pageStep());
  connect(inner, &QScrollBar::rangeChanged, outer, [inner, outer](int min, int max) {
    outer->setRange(min, max);
    outer->setPageStep(inner->pageStep());
  });
  connect(inner, &QScrollBar::valueChanged, outer, &QScrollBar::setValue);
  connect(outer, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
  place(grid_, e_.output_scroll_bar, 11, 1, {0, PADY, 0, PADY}, Place::VERTICAL);

  e_.run_button = new QPushButton(qs(text::RUN), this);
  // A bar without a range (a busy indicator) draws no text, so the phase is told by a label of
  // its own; the bar's text would only repeat it.
  e_.progress = new QProgressBar(this);
  e_.progress->setVisible(false);
  e_.progress->setTextVisible(false);
  e_.progress->setFixedWidth(width / PROGRESS_BAR_PART);
  e_.progress_label = new QLabel(this);
  e_.progress_label->setVisible(false);
  // The label takes the rest of the row and never widens it: the window keeps its size
  // whatever the phase's text.
  e_.progress_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QVBoxLayout* run_cell = padded({0, PADX, 0, PADX});
  auto* run_row = new QHBoxLayout;
  run_row->setSpacing(PADX);
  run_row->addWidget(e_.run_button, 0, Qt::AlignLeft | Qt::AlignVCenter);
  run_row->addWidget(e_.progress, 0, Qt::AlignVCenter);
  run_row->addWidget(e_.progress_label, 1, Qt::AlignVCenter);
  run_cell->addLayout(run_row);
  grid_->addLayout(run_cell, 15, 0);

  grid_->setRowStretch(6, 1);

  // Every text, the drop-down lists included, in the one font; the lists are windows of
  // their own and do not inherit it.
  for (QComboBox* box : {e_.codedata_box, e_.model_type_box}) {
    box->setFont(font);
    box->view()->setFont(font);
    box->setMinimumWidth(combo_width(box, width));
  }
  const int edit_frame = 2 * e_.path_field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
  const QMargins margins = e_.path_field->textMargins();
  // QLineEdit keeps two pixels on each side of its text inside the frame.
  e_.path_field->setMinimumWidth(width + edit_frame + margins.left() + margins.right() + 4);
  const int text_frame = 2 * e_.output_text->frameWidth() +
                         2 * static_cast<int>(e_.output_text->document()->documentMargin());
  e_.output_text->setFixedHeight(OUTPUT_TEXT_LINES * QFontMetrics(font).lineSpacing() + text_frame);
  e_.output_text->setMinimumWidth(width + text_frame);

  connect(e_.model_type_box, &QComboBox::activated, this, [this](int) { on_choice_bim_cim_model_type(); });
  connect(e_.browse_button, &QPushButton::clicked, this, [this] { browse_file(); });
  connect(e_.run_button, &QPushButton::clicked, this, [this] { execute(); });
}

std::unique_ptr<ModelTypeStrategy> FileSelection::current_strategy() const {
  return get_strategy(std_string(e_.model_type_box->currentText()));
}

void FileSelection::on_choice_bim_cim_model_type() {
  const std::unique_ptr<ModelTypeStrategy> strategy = current_strategy();
  const DisplayLabel shown = strategy->get_display_label();
  const auto saved = config_.find(shown.config_key);
  e_.path_field->setText(saved != config_.end() && saved->is_string() ? QString::fromStdString(saved->get<std::string>())
                                                                      : QString());
  e_.path_field->setCursorPosition(0);
  e_.path_label->setText(QString::fromStdString(shown.label));
  remove_warnings();
}

void FileSelection::browse_file() {
  const std::string chosen = current_strategy()->browse_filename(file_dialog_);
  if (chosen.empty()) return;
  e_.path_field->setText(QString::fromStdString(chosen));
  e_.path_field->setCursorPosition(0);
}

namespace {

bool takes_several_files(const QString& model_type) {
  const ModelType* type = find_model_type(std_string(model_type));
  return type && type->files == ModelFileCount::SEVERAL;
}

// The local files of a drop, in its order; none when anything dropped is not a local file.
std::vector<std::string> dropped_paths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return {};
    paths.push_back(std_string(url.toLocalFile()));
  }
  return paths;
}

}  // namespace

bool FileSelection::drop_files(const std::vector<std::string>& paths) {
  if (running_ || paths.empty()) return false;
  const std::unique_ptr<ModelTypeStrategy> strategy = current_strategy();
  // The strategy of a one-file type would keep the first of several paths; a drop of several
  // is refused instead, so that no file is left out unseen.
  if (paths.size() > 1 && !takes_several_files(e_.model_type_box->currentText())) return false;
  // The dropped paths stand in for what the type's dialog returns, so that a drop and a
  // browse fill the field alike.
  const std::string chosen = strategy->browse_filename([&paths](const FileDialogRequest&) { return paths; });
  if (chosen.empty()) return false;
  e_.path_field->setText(QString::fromStdString(chosen));
  e_.path_field->setCursorPosition(0);
  return true;
}

bool FileSelection::accepts_drop(const QMimeData* data) const {
  const std::vector<std::string> paths = dropped_paths(data);
  return !running_ && !paths.empty() && (paths.size() == 1 || takes_several_files(e_.model_type_box->currentText()));
}

void FileSelection::dragEnterEvent(QDragEnterEvent* event) {
  if (accepts_drop(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void FileSelection::dragMoveEvent(QDragMoveEvent* event) {
  if (accepts_drop(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void FileSelection::dropEvent(QDropEvent* event) {
  if (drop_files(dropped_paths(event->mimeData()))) event->acceptProposedAction();
  else event->ignore();
}

void FileSelection::_set_warning_area(std::string_view text) {
  e_.path_field->setStyleSheet(WARNING_BORDER);
  auto* warning = new QLabel(qs(text), this);
  QPalette palette = warning->palette();
  palette.setColor(QPalette::WindowText, ERROR_COLOR);
  warning->setPalette(palette);
  warning->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  e_.warning_area->addWidget(warning, 0, alignment(Place::ACROSS));
  error_labels_.push_back(warning);
}

std::vector<std::string> FileSelection::warning_texts() const {
  std::vector<std::string> texts;
  for (const QLabel* l : error_labels_) texts.push_back(std_string(l->text()));
  return texts;
}

void FileSelection::remove_warnings() {
  for (QLabel* l : error_labels_) delete l;
  error_labels_.clear();
  e_.path_field->setStyleSheet(QString());
}

void FileSelection::set_running(bool running) {
  running_ = running;
  for (QWidget* w : std::initializer_list<QWidget*>{e_.codedata_box, e_.model_type_box, e_.browse_button, e_.run_button})
    w->setEnabled(!running);
  e_.progress->setVisible(running);
  e_.progress_label->setVisible(running);
  if (running) {
    e_.progress->setRange(0, 0);
    e_.progress_label->clear();
    // Disabling "実行" passed the focus on to the path field, which selected its whole text
    // as if the user had tabbed there.
    e_.path_field->deselect();
  } else {
    // Disabling "実行" passed the focus on to the path field, which would select its text.
    e_.run_button->setFocus(Qt::OtherFocusReason);
  }
}

RunContext FileSelection::run_context() {
  RunContext context;
  context.codedata_directory = codedata_directory_;
  context.config_path = CONFIG_PATH;
  context.output_dir = output_dir_;
  context.console = &std::cout;
  context.diagnostics = &std::cerr;
  context.parent = static_cast<QWidget*>(this);
  // Called on the worker: each box is carried over to the window's thread, and the run waits
  // until it is closed.
  context.dialogue = on_gui_thread(dialogue_);
  // Called on the worker: the warning is posted on the window's thread before the run goes
  // on, so that it stands before any box that follows.
  context.post_warning = [this](std::string_view warning) {
    const std::string text(warning);
    if (QThread::currentThread() == thread()) _set_warning_area(text);
    else QMetaObject::invokeMethod(this, [this, &text] { _set_warning_area(text); }, Qt::BlockingQueuedConnection);
  };
  context.progress = [this, pending = pending_progress_](const RunProgress& progress) {
    {
      std::lock_guard<std::mutex> lock(pending->mutex);
      const bool queued = pending->latest.has_value();
      pending->latest = progress;
      if (queued) return;  // the update already on its way shows this one
    }
    QMetaObject::invokeMethod(
        this,
        [this, pending] {
          std::optional<RunProgress> latest;
          {
            std::lock_guard<std::mutex> lock(pending->mutex);
            latest.swap(pending->latest);
          }
          if (latest && running_) show_progress(*latest);
        },
        Qt::QueuedConnection);
  };
  return context;
}

void FileSelection::show_progress(const RunProgress& p) {
  using P = RunProgress::Phase;
  namespace text = messages::progress;
  QProgressBar* bar = e_.progress;
  const QString file = QString::number(p.file), files = QString::number(p.files);
  // A bar without a range is a busy indicator: for the phases whose length is not known.
  auto busy = [bar] { bar->setRange(0, 0); };
  auto at = [bar](std::size_t done, std::size_t total) {
    const int max = static_cast<int>(std::min<std::size_t>(total, INT_MAX));
    bar->setRange(0, max);
    bar->setValue(static_cast<int>(std::min(done, static_cast<std::size_t>(max))));
  };
  QString said;
  switch (p.phase) {
    case P::CODEDATA:
      busy();
      said = qs(text::CODEDATA);
      break;
    case P::OPEN:
      busy();
      said = qs(text::OPEN).arg(file, files);
      break;
    case P::CONVERT:
      if (p.objects == 0) {
        busy();
        said = qs(text::FILE_OF_FILES).arg(file, files);
      } else {
        at(p.objects_done, p.objects);
        said = qs(text::OBJECTS).arg(file, files, QString::number(std::min(p.objects_done, p.objects)),
                                     QString::number(p.objects));
      }
      break;
    case P::TOTALS:
      busy();
      said = qs(text::TOTALS);
      break;
    case P::LOG:
    case P::WORKBOOK:
    case P::XML: {
      namespace output_file = messages::output_file;
      const std::string_view name = p.phase == P::LOG        ? output_file::LOG
                                    : p.phase == P::WORKBOOK ? output_file::WORKBOOK
                                                             : output_file::XML;
      // The files written before this one, of those the run writes.
      if (p.files > 0 && p.file > 0) at(p.file - 1, p.files);
      else busy();
      said = qs(text::WRITING).arg(qs(name));
      break;
    }
  }
  e_.progress_label->setText(said);
}

void FileSelection::execute() {
  if (running_) return;
  remove_warnings();
  RunSelection selection{std_string(e_.codedata_box->currentText()), std_string(e_.model_type_box->currentText()),
                         std_string(e_.path_field->text())};
  if (worker_.joinable()) worker_.join();
  set_running(true);
  // The run works on its own copy of the settings; the window takes it back when the run ends,
  // so the settings are never shared between the two threads.
  worker_ = std::thread([this, selection = std::move(selection), settings = config_, context = run_context(),
                         run = run_]() mutable {
    RunOutcome outcome;
    try {
      outcome = run(selection, settings, context);
    } catch (const std::exception& e) {
      // The run reports its own failures; one that escapes it still must not end the program.
      *context.diagnostics << "unexpected failure: " << type_name(typeid(e)) << ": " << e.what() << std::endl;
      context.dialogue(std::string(messages::box::UNEXPECTED_ERROR), ErrorLevel::ERROR, context.parent);
    }
    QMetaObject::invokeMethod(
        this,
        [this, outcome = std::move(outcome), settings = std::move(settings)]() mutable {
          finish_run(std::move(outcome), std::move(settings));
        },
        Qt::QueuedConnection);
  });
}

void FileSelection::finish_run(RunOutcome outcome, Settings settings) {
  if (worker_.joinable()) worker_.join();
  config_ = std::move(settings);
  last_outcome_ = std::move(outcome);
  set_running(false);
  if (waiting_) waiting_->quit();
  if (last_outcome_.close_window) {
    closed_by_shell_ = true;
    close();
  }
}

void FileSelection::wait_for_run() {
  if (!running_) return;
  QEventLoop loop;
  waiting_ = &loop;
  loop.exec();
  waiting_ = nullptr;
}

void FileSelection::closeEvent(QCloseEvent* event) {
  // A run cannot be stopped half-way: its files and messages would be lost.
  if (running_) event->ignore();
  else QWidget::closeEvent(event);
}

}  // namespace zn::app
