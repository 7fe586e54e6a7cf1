#include "application.hpp"

#include <QApplication>

#include <filesystem>
#include <iostream>

#include "dialogue.hpp"
#include "font.hpp"
#include "shared/const.hpp"

namespace zn::app {

std::unique_ptr<FileSelection> open_window(std::ostream& console) {
  std::optional<StartupState> started;
  {
    // The owner of a start-up fault's box: a root window that is never shown.
    QWidget root;
    root.hide();
    started = start_up(console, static_cast<QWidget*>(&root));
  }
  if (!started) return nullptr;
  return std::make_unique<FileSelection>(std::move(started->settings), started->codedata_paths);
}

int run_application(int& argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setFont(window_font());
  install_release_mode();
  std::unique_ptr<FileSelection> window;
  try {
    window = open_window(std::cout);
  } catch (const std::filesystem::filesystem_error& e) {
    std::cerr << "zennovar: " << e.what() << std::endl;
    current_dialogue_func(std::string(UNEXPECTED_ERROR_MESSAGE), ErrorLevel::ERROR, nullptr);
    return 1;
  }
  if (!window) return 0;
  window->show();
  QApplication::exec();
  return 0;
}

}  // namespace zn::app
