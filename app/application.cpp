#include "application.hpp"

#include <QApplication>

#include <filesystem>
#include <iostream>

#include "dialogue.hpp"
#include "font.hpp"
#include "shared/messages.hpp"

namespace zn::app {

std::unique_ptr<FileSelection> open_window(std::ostream& console, const DialogueFunc& dialogue) {
  std::optional<StartupState> started;
  {
    // The owner of a start-up fault's box: a root window that is never shown.
    QWidget root;
    root.hide();
    started = start_up(console, dialogue, static_cast<QWidget*>(&root));
  }
  if (!started) return nullptr;
  auto window = std::make_unique<FileSelection>(std::move(started->settings), started->codedata_paths);
  window->set_dialogue(dialogue);
  return window;
}

int run_application(int& argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setFont(window_font());
  std::unique_ptr<FileSelection> window;
  try {
    window = open_window(std::cout, release_mode);
  } catch (const std::filesystem::filesystem_error& e) {
    std::cerr << "zennovar: " << e.what() << std::endl;
    release_mode(std::string(messages::box::UNEXPECTED_ERROR), ErrorLevel::ERROR, nullptr);
    return 1;
  }
  if (!window) return 0;
  window->show();
  QApplication::exec();
  return 0;
}

}  // namespace zn::app
