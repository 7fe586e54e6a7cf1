// The window's message boxes. The shell hands release_mode to start-up and to the window; a
// run shows its boxes from its worker thread, so the window hands the run release_mode carried
// over to the window's thread (on_gui_thread), where each box waits until the user has closed it.
#pragma once

#include <string>

#include "run/startup.hpp"

namespace zn::app {

// A modal information box (information icon, one OK button, whatever the level) titled with
// the level's text, "info" or "error", owned by `parent` (a QWidget, or null).
void release_mode(const std::string& message, ErrorLevel level, void* parent);
// Shows nothing and returns at once.
void debug_mode(const std::string& message, ErrorLevel level, void* parent);

// `handler` run on the application's thread: called there directly, from any other thread
// through a blocking call into the event loop. Needs a QApplication.
DialogueFunc on_gui_thread(DialogueFunc handler);

}  // namespace zn::app
