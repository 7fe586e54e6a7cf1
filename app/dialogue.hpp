// The window's message boxes. Every box of the program goes through zn::current_dialogue_func;
// the shell installs release_mode behind it. A run calls it from its worker thread, so the
// installed handler carries each box over to the window's thread and waits there until the
// user has closed it.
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

// Installs release_mode, carried to the window's thread, as the release handler.
void install_release_mode();

}  // namespace zn::app
