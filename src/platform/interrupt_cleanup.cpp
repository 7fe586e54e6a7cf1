#include "platform/interrupt_cleanup.hpp"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace zn::platform {

namespace {

enum SlotState : int { FREE, CLAIMED, LIVE };

struct Slot {
  std::atomic<int> state{FREE};
  char path[PATH_MAX];
};

Slot g_slots[kMaxRegisteredTemporaries];

// The message, set before the handler is installed and read only by it.
std::atomic<const char*> g_message{nullptr};
std::atomic<std::size_t> g_message_size{0};
std::atomic<bool> g_reported{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free,
              "the handler may only use lock-free atomics");

extern "C" void on_interrupt(int signal_number) {
  const int saved_errno = errno;
  for (Slot& slot : g_slots)
    if (slot.state.load(std::memory_order_acquire) == LIVE) ::unlink(slot.path);
  // Several threads may take the signal at once: one line is enough.
  if (!g_reported.exchange(true)) {
    const char* message = g_message.load();
    std::size_t left = g_message_size.load();
    while (message && left > 0) {
      const ssize_t n = ::write(STDERR_FILENO, message, left);
      if (n <= 0) break;
      message += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  // End as the signal would have ended the process: its default action, once this handler
  // returns and the signal is no longer blocked.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  errno = saved_errno;
}

}  // namespace

void remove_temporaries_on_interrupt(std::string_view message) {
  g_message_size.store(0);
  g_message.store(message.data());
  g_message_size.store(message.size());
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // While the files are removed, the other two are held back rather than cutting it short.
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
  action.sa_flags = 0;
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

int register_temporary(const char* path) noexcept {
  const std::size_t size = std::strlen(path);
  if (size >= PATH_MAX) return -1;
  for (int i = 0; i < kMaxRegisteredTemporaries; ++i) {
    int expected = FREE;
    if (!g_slots[i].state.compare_exchange_strong(expected, CLAIMED, std::memory_order_acquire)) continue;
    std::memcpy(g_slots[i].path, path, size + 1);
    g_slots[i].state.store(LIVE, std::memory_order_release);
    return i;
  }
  return -1;
}

void unregister_temporary(int slot) noexcept {
  if (slot < 0 || slot >= kMaxRegisteredTemporaries) return;
  g_slots[slot].state.store(FREE, std::memory_order_release);
}

int registered_temporaries() noexcept {
  int n = 0;
  for (const Slot& slot : g_slots) n += slot.state.load() == LIVE;
  return n;
}

}  // namespace zn::platform
