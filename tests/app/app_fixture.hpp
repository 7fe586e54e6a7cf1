// What the window's tests share: one QApplication on the offscreen platform for the whole
// test program, message boxes recorded instead of shown, and a working folder as the program
// finds it. No test may wait for a user to close a box: a window is given debug_mode, or a
// BoxRecorder, before anything can show one.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "dialogue.hpp"
#include "file_selection.hpp"
#include "font.hpp"
#include "in_folder.hpp"
#include "run/startup.hpp"
#include "temp_dir.hpp"

namespace zn::app::test {

namespace fs = std::filesystem;
using zn::test::InFolder;
using zn::test::TempDir;

// Created before the first test and gone after the last; the offscreen platform needs no
// display, and every text is drawn in the window's font.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setFont(window_font());
  }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "app_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

// One box as the program would have shown it.
struct Box {
  std::string message;
  ErrorLevel level;
  void* parent;
  bool parent_visible;  // whether the owner was on screen when the box came up
  std::vector<std::string> warnings;  // the window's warnings when the box came up, if any
};

// Records every box it is handed, as release_mode would show it on the window's thread. Made
// for a window, it is that window's handler until it goes, which leaves the window with
// debug_mode (no box at all); otherwise handler() is given where a box may come from
// (open_window).
class BoxRecorder {
 public:
  explicit BoxRecorder(std::function<std::vector<std::string>()> warnings = {}) : warnings_(std::move(warnings)) {}
  explicit BoxRecorder(FileSelection& window, std::function<std::vector<std::string>()> warnings = {})
      : warnings_(std::move(warnings)), window_(&window) {
    window.set_dialogue(handler());
  }
  ~BoxRecorder() {
    if (window_) window_->set_dialogue(debug_mode);
  }

  DialogueFunc handler() {
    return [this](const std::string& message, ErrorLevel level, void* parent) {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto* owner = static_cast<QWidget*>(parent);
      boxes_.push_back({message, level, parent, owner && owner->isVisible(),
                        warnings_ ? warnings_() : std::vector<std::string>{}});
    };
  }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  std::vector<Box> boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
  }

 private:
  std::function<std::vector<std::string>()> warnings_;
  FileSelection* window_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<Box> boxes_;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void copy_example(const std::string& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(fs::path(ZN_SOURCE_DIR) / "examples" / from, to, fs::copy_options::overwrite_existing);
}

}  // namespace zn::app::test
