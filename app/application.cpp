/*
 * Runs the program: builds the QApplication, installs Qt's translations and the window font, runs
 * start-up through open_window, then shows the window and enters the event loop. Start-up's boxes
 * hang on a hidden root that lives only while start-up runs. A filesystem_error from start-up goes
 * to stderr and a box, and ends with 1.
 */
#include "application.hpp"

#include <QApplication>

#include <filesystem>
#include <iostream>

#include "dialogue.hpp"
#include "font.hpp"
#include "shared/messages.hpp"
#include "translations.hpp"

namespace zn::app {

namespace {
constexpr const char* CIVIL_TYPES_OPTION = "--civil-types";
}  // namespace

std::unique_ptr<FileSelection> open_window(std::ostream& console, const DialogueFunc& dialogue,
                                           WindowOptions options) {
  std::optional<StartupState> started;
  {
    // The owner of a start-up fault's box: a root window that is never shown.
    QWidget root;
    root.hide();
    started = start_up(console, dialogue, static_cast<QWidget*>(&root));
  }
  // An empty result means start-up met a fault and has already shown it.
  if (!started) return nullptr;
  auto window = std::make_unique<FileSelection>(std::move(started->settings), started->codedata_paths, options);
  window->set_dialogue(dialogue);
  return window;
}

WindowOptions window_options(const QStringList& arguments) {
  WindowOptions options;
  // Starts at 1 to skip the program's name; a repeated flag changes nothing, and unknown arguments
  // are ignored.
  for (qsizetype i = 1; i < arguments.size(); ++i)
    if (arguments[i] == QLatin1String(CIVIL_TYPES_OPTION)) options.civil_types = true;
  return options;
}

int run_application(int& argc, char** argv) {
  QApplication application(argc, argv);
  // Before any window or box: every text Qt draws itself is then in the user's language.
  const std::unique_ptr<QTranslator> translator =
      install_qt_translations(ui_locale(QLocale::system()), qt_translations_folder());
  QApplication::setFont(window_font());
  std::unique_ptr<FileSelection> window;
  try {
    window = open_window(std::cout, release_mode, window_options(QCoreApplication::arguments()));
  } catch (const std::filesystem::filesystem_error& e) {
    std::cerr << "zennovar: " << e.what() << std::endl;
    // Null parent: no window exists yet to own the box.
    release_mode(std::string(messages::box::UNEXPECTED_ERROR), ErrorLevel::ERROR, nullptr);
    return 1;
  }
  if (!window) return 0;
  window->show();
  QApplication::exec();
  return 0;
}

}  // namespace zn::app
