// The program `zennovar`: start-up in the current working folder, then the window, whose
// event loop is the program's main loop.
#pragma once

#include <QStringList>

#include <memory>
#include <ostream>

#include "file_selection.hpp"

namespace zn::app {

// Start-up in the current working folder (needs a QApplication): finds the workbooks, runs the
// start-up checks and loads the settings. After a start-up fault it writes the start-up line
// to `console`, shows the fault's box through `dialogue` over a hidden root window, so that
// only the box is seen, and returns null; otherwise it returns the window, not shown yet,
// showing its boxes through `dialogue` too. Throws std::filesystem::filesystem_error when
// `data` is missing and cannot be made.
std::unique_ptr<FileSelection> open_window(std::ostream& console, const DialogueFunc& dialogue,
                                           WindowOptions options = {});

// The window's options from the program's arguments (QCoreApplication::arguments(), the
// program's name first): --civil-types lists the civil model types. Other arguments are
// left alone, as Qt's own are.
WindowOptions window_options(const QStringList& arguments);

// The whole program: the application, Qt's texts in the user's language, the font, the
// message boxes, start-up and the event loop. 0 in every orderly end (a start-up fault
// included); 1 when `data` cannot be made.
int run_application(int& argc, char** argv);

}  // namespace zn::app
