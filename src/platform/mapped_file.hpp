// A regular file mapped read-only into memory, so that a reader parses it in place with no
// copy of its bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace zn::platform {

class MappedFile {
 public:
  // Maps the file; ok() is false when it cannot be opened, is not a regular file, is empty
  // or cannot be mapped.
  explicit MappedFile(const std::filesystem::path& path);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  bool ok() const { return data_ != nullptr; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view bytes() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace zn::platform
