// zennovar-screenshot OUTDIR [WORKDIR]: renders the window in three states into OUTDIR as PNG
// files (window-empty.png, window-selection.png, window-warning.png), for the documentation.
// It runs under the offscreen platform unless QT_QPA_PLATFORM says otherwise, in a working
// folder of its own (WORKDIR, by default "zennovar" under the temporary folder, which must not
// exist yet; it is made and removed again), so its output does not depend on the screen or on the folder it is started
// from.
#include <QApplication>
#include <QPixmap>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dialogue.hpp"
#include "file_selection.hpp"
#include "font.hpp"

namespace fs = std::filesystem;

namespace {

bool save(zn::app::FileSelection& window, const fs::path& file) {
  QApplication::processEvents();
  if (window.grab().save(QString::fromStdString(file.string()), "PNG")) return true;
  std::cerr << "zennovar-screenshot: cannot write " << file.string() << std::endl;
  return false;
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
  for (const char* m : {"models/bridge_v13.ifc", "models/road_v02.ifc"}) std::ofstream(work / m) << "model";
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

  window.set_file_dialog([&work](const zn::FileDialogRequest&) {
    return std::vector<std::string>{(work / "models/bridge_v2.ifc").generic_string()};
  });
  window.browse_file();
  window.execute();
  window.wait_for_run();
  ok = save(window, out / "window-warning.png") && ok;

  window.close();
  fs::current_path(out);
  fs::remove_all(work, ec);
  return ok ? 0 : 1;
}
