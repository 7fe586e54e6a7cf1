// zennovar-screenshot OUTDIR [WORKDIR]: renders the window for the documentation into OUTDIR as
// PNG files: window-empty.png (as started), window-selection.png (two models chosen),
// window-progress.png (a run walking the objects of its first file), window-warning.png (a
// model not found), window-civil.png (the civil types offered, J-LandXML chosen),
// window-civil-list.png (the same with the type box's list open) and file-dialog.png (the file
// dialog of "参照", in Japanese).
// It runs under the offscreen platform unless QT_QPA_PLATFORM says otherwise, in a working
// folder of its own (WORKDIR, by default "zennovar" under the temporary folder, which must not
// exist yet; it is made and removed again), so its output does not depend on the screen or on
// the folder it is started from. Qt's texts are Japanese whatever the system's locale.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPainter>
#include <QPixmap>
#include <QSplitter>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dialogue.hpp"
#include "file_selection.hpp"
#include "font.hpp"
#include "translations.hpp"

namespace fs = std::filesystem;

namespace {

bool save(QWidget& widget, const fs::path& file) {
  QApplication::processEvents();
  if (widget.grab().save(QString::fromStdString(file.string()), "PNG")) return true;
  std::cerr << "zennovar-screenshot: cannot write " << file.string() << std::endl;
  return false;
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
bool save_file_dialog(QWidget* parent, const fs::path& folder, const QString& file, const fs::path& out) {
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
  const bool ok = save(dialog, out);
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

  ok = save_file_dialog(nullptr, work / "models", QStringLiteral("bridge_v13.ifc"), out / "file-dialog.png") && ok;

  fs::current_path(out);
  fs::remove_all(work, ec);
  return ok ? 0 : 1;
}
