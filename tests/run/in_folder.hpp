// Runs a test's body with another working folder, as the program runs from its own.
#pragma once

#include <filesystem>

namespace zn::test {

class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& dir) : back_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(back_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path back_;
};

}  // namespace zn::test
