#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "platform/interrupt_cleanup.hpp"

namespace zn::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_write_error(const fs::path& path, int error) {
  throw std::system_error(error, std::generic_category(), "cannot write " + path.string());
}

// Six letters or digits that no other writer can foresee: from the kernel's random source,
// mixed with a counter and the clock should it ever be unavailable.
std::string random_suffix() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
  }
  std::string s(6, ' ');
  for (char& c : s) {
    c = kAlphabet[bits % 62];
    bits /= 62;
  }
  return s;
}

}  // namespace

TemporaryFile::TemporaryFile(fs::path target) : target_(std::move(target)) {
  int error = EEXIST;
  // A name already taken (by a stray temporary or a planted link) is passed over: O_EXCL
  // refuses every existing entry, links included, so only a file of our own is opened.
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    path_ = target_;
    path_ += ".tmp." + random_suffix();
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    error = fd_ < 0 ? errno : 0;
  }
  if (fd_ < 0) throw_write_error(target_, error);
  slot_ = register_temporary(path_.c_str());
}

TemporaryFile::~TemporaryFile() { discard(); }

void TemporaryFile::discard() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
  }
  unregister_temporary(slot_);
  slot_ = -1;
}

void TemporaryFile::write(std::string_view bytes) {
  if (fd_ < 0) throw_write_error(target_, EBADF);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno != EINTR) throw_write_error(target_, errno);
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
}

void TemporaryFile::commit() {
  if (fd_ < 0) throw_write_error(target_, EBADF);
  int error = 0;
  // The data must be on disk before the name points at it, or a crash could leave an empty
  // file under the real name.
  if (::fsync(fd_) != 0) error = errno;
  // Replacing a file keeps its permission bits (a settings file made read-only stays so); a
  // link in the target's place is replaced, not followed, so its target's bits are not ours
  // to copy.
  struct stat old {};
  if (!error && ::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd_, old.st_mode & 0777) != 0)
    error = errno;
  if (::close(fd_) != 0 && !error) error = errno;
  fd_ = -1;
  if (!error && ::rename(path_.c_str(), target_.c_str()) != 0) error = errno;
  if (error) ::unlink(path_.c_str());
  // Only now: an interrupt before the rename must still find the temporary to remove.
  unregister_temporary(slot_);
  slot_ = -1;
  if (error) throw_write_error(target_, error);
}

void write_file_atomically(const fs::path& path, std::string_view bytes) {
  TemporaryFile file(path);
  file.write(bytes);
  file.commit();
}

}  // namespace zn::platform
