// Files that appear under their real name only once complete: written under a temporary
// name beside the target, flushed to disk, then renamed over it. A crash at any moment leaves
// the old file (or none) and at most a stray temporary file, never a half-written file under
// the real name; an interrupt (see interrupt_cleanup.hpp) leaves not even the temporary.
//
// The folders written into (data/, output/<run>/) are the user's, and anyone who can write
// there could plant a link under a name the program is about to open. So a temporary name is
// never fixed: each is new (random), made with O_CREAT|O_EXCL|O_NOFOLLOW, so that opening it
// can only create a fresh file of ours and never follows or truncates anything that was there.
#pragma once

#include <filesystem>
#include <string_view>

namespace zn::platform {

// One temporary file beside `target`, open for writing, to be renamed over the target. Named
// "<target's name>.tmp.<six random letters or digits>" in the target's folder, so the rename
// never crosses a file system. Registered for removal on an interrupt while it lives.
class TemporaryFile {
 public:
  // Throws std::system_error naming `target` when no temporary can be made (a missing
  // folder, no permission).
  explicit TemporaryFile(std::filesystem::path target);
  // Removes the temporary unless it was committed.
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Open for writing, and for reading back, until commit; the caller may write through it
  // and seek, but must not close it.
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& target() const { return target_; }

  // Appends all of `bytes`; throws std::system_error naming the target.
  void write(std::string_view bytes);

  // Syncs the data to disk, gives the file the permission bits of the target it replaces
  // (those of a new file otherwise), closes it and renames it over the target. On failure
  // removes the temporary and throws std::system_error naming the target. Once only.
  void commit();

 private:
  void discard() noexcept;

  std::filesystem::path target_;
  std::filesystem::path path_;
  int fd_ = -1;
  int slot_ = -1;  // its entry in the interrupt registry, or -1
};

// Writes `bytes` to a TemporaryFile beside `path` and commits it; on any failure nothing is
// left but the old file, and std::system_error naming `path` is thrown.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zn::platform
