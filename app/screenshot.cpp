// zennovar-screenshot OUTDIR [WORKDIR]: renders the window for the documentation into OUTDIR as
// PNG files: window-empty.png (as started), window-selection.png (two models chosen),
// window-progress.png (a run walking the objects of its first file), window-warning.png (a
// model not found), window-civil.png (the civil types offered, J-LandXML chosen),
// window-civil-list.png (the same with the type box's list open) and file-dialog.png (the file
// dialog of "参照", in Japanese); for the guide's numbered steps, window-steps.png (two models
// chosen, with the marks ① to ④ on the workbook box, the type box, "参照" and "実行") and
// file-dialog-steps.png (the file dialog with ① to ③ on the folder, the files and "開く");
// and the message boxes a user meets: box-info.png (a run without faults), box-error.png (a
// run that found eight faults) and box-startup-error.png (started where `data` was missing).
// The offscreen platform draws no window frames, so each box is drawn with a plain title band
// holding its title, "info" or "error", as the title bar shows it.
// It runs under the offscreen platform unless QT_QPA_PLATFORM says otherwise, in a working
// folder of its own (WORKDIR, by default "zennovar" under the temporary folder, which must not
// exist yet; it is made and removed again), so its output does not depend on the screen or on
// the folder it is started from, nor on Qt's settings of the user. Qt's texts are Japanese
// whatever the system's locale.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "dialogue.hpp"
#include "file_selection.hpp"
#include "font.hpp"
#include "shared/messages.hpp"
#include "translations.hpp"

namespace fs = std::filesystem;

namespace {

bool save(QWidget& widget, const fs::path& file) {
  QApplication::processEvents();
  if (widget.grab().save(QString::fromStdString(file.string()), "PNG")) return true;
  std::cerr << "zennovar-screenshot: cannot write " << file.string() << std::endl;
  return false;
}

bool save_picture(const QPixmap& picture, const fs::path& file) {
  if (picture.save(QString::fromStdString(file.string()), "PNG")) return true;
  std::cerr << "zennovar-screenshot: cannot write " << file.string() << std::endl;
  return false;
}

// The middle of `child`'s right edge moved `dx` to the right, in `top`'s coordinates: where a
// mark beside the element stands.
QPoint right_of(const QWidget& top, const QWidget* child, int dx) {
  const QRect r(child->mapTo(&top, QPoint(0, 0)), child->size());
  return {r.right() + dx, r.center().y()};
}

// The marks ①, ②, ... of the guide's steps: white digits in red discs, centred at `points`,
// in this order.
void draw_marks(QPixmap& picture, const std::vector<QPoint>& points) {
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = zn::app::window_font();
  font.setBold(true);
  painter.setFont(font);
  constexpr int radius = 13;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const QRect disc(points[i].x() - radius, points[i].y() - radius, 2 * radius, 2 * radius);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(204, 0, 0));
    painter.drawEllipse(disc);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, QString::number(i + 1));
  }
}

// A message box as release_mode shows it (information icon, one OK button, the level's text
// as its title), drawn under a title band, since the offscreen platform draws no frame.
bool save_box(const std::string& message, zn::ErrorLevel level, const fs::path& file) {
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(zn::error_level_text(level)),
                  QString::fromStdString(message), QMessageBox::Ok);
  box.show();
  QApplication::processEvents();
  const QPixmap inside = box.grab();
  constexpr int band = 30;
  QPixmap picture(inside.width() + 2, inside.height() + band + 1);
  picture.fill(QColor(160, 160, 160));
  {
    QPainter painter(&picture);
    painter.fillRect(QRect(1, 1, inside.width(), band - 1), QColor(222, 222, 222));
    painter.setPen(Qt::black);
    painter.setFont(zn::app::window_font());
    painter.drawText(QRect(12, 1, inside.width() - 24, band - 1), Qt::AlignVCenter | Qt::AlignLeft, box.windowTitle());
    painter.drawText(QRect(12, 1, inside.width() - 24, band - 1), Qt::AlignVCenter | Qt::AlignRight,
                     QStringLiteral("×"));
    painter.drawPixmap(1, band, inside);
  }
  box.close();
  return save_picture(picture, file);
}

// The window with the list of `box` open: the list is a window of its own, drawn over the
// window's picture where it stands on the screen.
bool save_with_list(QWidget& window, QComboBox* box, const fs::path& file) {
  box->showPopup();
  QApplication::processEvents();
  QWidget* list = box->view()->window();
  QPixmap picture = window.grab();
  {
    QPainter painter(&picture);
    painter.drawPixmap(list->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), list->grab());
  }
  box->hidePopup();
  if (picture.save(QString::fromStdString(file.string()), "PNG")) return true;
  std::cerr << "zennovar-screenshot: cannot write " << file.string() << std::endl;
  return false;
}

// The dialog "参照" shows for IFC, opened on `folder` with `file` chosen, once the folder's
// files are listed (the dialog lists them on a thread of its own).
// Then the same picture with the marks of the guide's steps: ① the folder, ② the file chosen,
// ③ "開く", into `steps_out`.
bool save_file_dialog(QWidget* parent, const fs::path& folder, const QString& file, const fs::path& out,
                      const fs::path& steps_out) {
  zn::FileDialogRequest request;
  zn::get_strategy("IFC")->browse_filename([&request](const zn::FileDialogRequest& r) {
    request = r;
    return std::vector<std::string>{};
  });
  QFileDialog dialog(parent, QString::fromStdString(request.title), QString::fromStdString(folder.string()),
                     QString::fromStdString(request.filter_name + " (" + request.filter_pattern + ")"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setViewMode(QFileDialog::List);  // no dates, so the picture is the same on every run
  bool listed = false;
  QEventLoop loop;
  if (auto* model = dialog.findChild<QFileSystemModel*>()) {
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &loop, [&](const QString& path) {
      if (QDir(path) == QDir(QString::fromStdString(folder.string()))) {
        listed = true;
        loop.quit();
      }
    });
  }
  // Chosen before the dialog is shown: a shown dialog leaves its name field to the user.
  dialog.selectFile(file);
  dialog.resize(760, 440);
  // Room for the places' names on the left.
  if (auto* splitter = dialog.findChild<QSplitter*>()) splitter->setSizes({150, 610});
  dialog.show();
  // A listing takes milliseconds; the limit only keeps the tool from waiting for ever.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  if (!listed) loop.exec();
  bool ok = save(dialog, out);
  QPixmap marked = dialog.grab();
  std::vector<QPoint> marks;
  if (auto* folder_box = dialog.findChild<QComboBox*>(QStringLiteral("lookInCombo")))
    marks.push_back(right_of(dialog, folder_box, -70));
  if (auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"))) {
    // Beyond the chosen file's name: the item's rectangle may end before its text does.
    const QRect item = view->visualRect(view->currentIndex());
    const int text_end = item.left() + view->iconSize().width() + view->fontMetrics().horizontalAdvance(file) + 16;
    marks.push_back(view->viewport()->mapTo(&dialog, QPoint(std::max(item.right(), text_end) + 40, item.center().y())));
  }
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
    if (QPushButton* open = buttons->button(QDialogButtonBox::Open)) {
      const QRect r(open->mapTo(&dialog, QPoint(0, 0)), open->size());
      marks.push_back({r.center().x(), r.top() - 18});
    }
  }
  if (marks.size() != 3) {
    std::cerr << "zennovar-screenshot: the file dialog's folder box, file list or open button not found\n";
    ok = false;
  }
  draw_marks(marked, marks);
  ok = save_picture(marked, steps_out) && ok;
  dialog.close();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: zennovar-screenshot OUTDIR [WORKDIR]\n";
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  const fs::path work = argc == 3 ? fs::absolute(argv[2]) : fs::temp_directory_path() / "zennovar";
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's own settings (the file dialog's history of folders, which enables its back button)
  // kept in the working folder, so the user's history neither shows in the pictures nor
  // receives the tool's folders.
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((work / "qt-settings").string()));
  QApplication application(argc, argv);
  const std::unique_ptr<QTranslator> translator =
      zn::app::install_qt_translations(QLocale(QLocale::Japanese, QLocale::Japan), zn::app::qt_translations_folder());
  if (!translator) std::cerr << "zennovar-screenshot: Qt's Japanese texts not found; its dialog shows English\n";
  QApplication::setFont(zn::app::window_font());

  // A working folder as a user has it: two workbooks in `data`, models beside it. Made here
  // and removed at the end, so a folder that exists already is never touched.
  std::error_code ec;
  if (fs::exists(work, ec)) {
    std::cerr << "zennovar-screenshot: " << work.string() << " exists already\n";
    return 2;
  }
  const std::vector<std::string> books = {"data/codedata_202404_01.xlsx", "data/codedata_202501_01.xlsx"};
  fs::create_directories(work / "data");
  fs::create_directories(work / "models");
  for (const std::string& b : books) std::ofstream(work / b) << "workbook";
  for (const char* m : {"models/bridge_v13.ifc", "models/road_v02.ifc", "models/road_sections.xml",
                        "models/road_sections.xlsx"})
    std::ofstream(work / m) << "model";
  fs::create_directories(out);
  fs::current_path(work);

  zn::Settings settings = zn::set_default_config(zn::CONFIG_PATH, "codedata_202404_01.xlsx");
  settings[std::string(zn::ConfigKeys::CODEDATA.value)] = "codedata_202501_01.xlsx";
  zn::app::FileSelection window(settings, books);
  window.set_dialogue(zn::app::debug_mode);  // nothing may wait for a user to close a box
  window.show();
  bool ok = save(window, out / "window-empty.png");

  window.set_file_dialog([&work](const zn::FileDialogRequest&) {
    return std::vector<std::string>{(work / "models/bridge_v13.ifc").generic_string(),
                                    (work / "models/road_v02.ifc").generic_string()};
  });
  window.browse_file();
  ok = save(window, out / "window-selection.png") && ok;
  {
    const zn::app::FileSelection::Elements& e = window.elements();
    QPixmap marked = window.grab();
    const QRect browse(e.browse_button->mapTo(&window, QPoint(0, 0)), e.browse_button->size());
    draw_marks(marked, {right_of(window, e.codedata_box, 30), right_of(window, e.model_type_box, 30),
                        {browse.center().x(), browse.top() - 18}, right_of(window, e.run_button, 30)});
    ok = save_picture(marked, out / "window-steps.png") && ok;
  }

  // A run that stops where the picture is taken: while the first file's objects are walked.
  window.set_run([](const zn::RunSelection&, zn::Settings&, const zn::RunContext& context) {
    context.progress({zn::RunProgress::Phase::CONVERT, 1, 2, 1840, 4210});
    context.dialogue("", zn::ErrorLevel::INFO, context.parent);
    return zn::RunOutcome{};
  });
  window.set_dialogue([&](const std::string&, zn::ErrorLevel, void*) {
    ok = save(window, out / "window-progress.png") && ok;
  });
  window.execute();
  window.wait_for_run();
  window.set_run(zn::execute);
  window.set_dialogue(zn::app::debug_mode);

  window.set_file_dialog([&work](const zn::FileDialogRequest&) {
    return std::vector<std::string>{(work / "models/bridge_v2.ifc").generic_string()};
  });
  window.browse_file();
  window.execute();
  window.wait_for_run();
  ok = save(window, out / "window-warning.png") && ok;
  window.close();

  zn::Settings civil_settings = settings;
  civil_settings[std::string(zn::ConfigKeys::INPUT_XML.value)] = (work / "models/road_sections.xml").generic_string();
  zn::app::FileSelection civil(civil_settings, books, {.civil_types = true});
  civil.set_dialogue(zn::app::debug_mode);
  civil.show();
  QComboBox* types = civil.elements().model_type_box;
  types->setCurrentText("J-LandXML");
  civil.on_choice_bim_cim_model_type();
  ok = save(civil, out / "window-civil.png") && ok;
  ok = save_with_list(civil, types, out / "window-civil-list.png") && ok;
  civil.close();

  ok = save_file_dialog(nullptr, work / "models", QStringLiteral("bridge_v13.ifc"), out / "file-dialog.png",
                        out / "file-dialog-steps.png") &&
       ok;

  // The boxes, with the texts a run and start-up show (an output folder of a fixed time, so
  // the pictures are the same on every run).
  namespace box = zn::messages::box;
  namespace output_file = zn::messages::output_file;
  const std::string folder = (work / "output" / "20250611_093005").make_preferred().string();
  ok = save_box(fmt::format(box::SUCCESS, folder, output_file::LOG, output_file::WORKBOOK, output_file::XML),
                zn::ErrorLevel::INFO, out / "box-info.png") &&
       ok;
  ok = save_box(fmt::format(box::FAULTS, "IFC", zn::messages::console::READ_ERROR, 8, folder, output_file::LOG) +
                    fmt::format(box::FAULTS_WORKBOOK, output_file::WORKBOOK),
                zn::ErrorLevel::ERROR, out / "box-error.png") &&
       ok;
  ok = save_box(zn::startup_error_message("EB2000-1", work), zn::ErrorLevel::ERROR, out / "box-startup-error.png") &&
       ok;

  fs::current_path(out);
  fs::remove_all(work, ec);
  return ok ? 0 : 1;
}
