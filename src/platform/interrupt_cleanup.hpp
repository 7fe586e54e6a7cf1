// What an interrupt (Ctrl+C, a kill, a closed terminal) leaves behind: no temporary file of a
// write in progress, and a line on standard error that says the run was stopped.
//
// Temporary files register their paths here while they live. The registry is a fixed table of
// fixed-size C strings, each guarded by an atomic state, because the signal handler may only
// use async-signal-safe calls: it reads the table, unlink()s every live path, write()s the
// message and ends the process by the same signal, so the parent sees what stopped it.
#pragma once

#include <string_view>

namespace zn::platform {

// Installs the handler for SIGINT, SIGTERM and SIGHUP. `message` (with its line break) is
// written to standard error once when one of them arrives; it must live as long as the
// process (a string literal). Installing again replaces the message.
void remove_temporaries_on_interrupt(std::string_view message);

// How many temporary files can be registered at once; one beyond is written as usual but not
// removed by an interrupt (a run writes one file at a time, and two with its workbook thread).
inline constexpr int kMaxRegisteredTemporaries = 32;

// Registers `path` (NUL-terminated, shorter than PATH_MAX) for removal on an interrupt;
// returns its slot, or -1 when the table is full or the path too long. Not for signal handlers.
int register_temporary(const char* path) noexcept;
// Forgets a slot from register_temporary (-1 is ignored). After the file is renamed or
// removed: in between, an interrupt finds nothing to remove under the path, which is harmless.
void unregister_temporary(int slot) noexcept;
// The paths registered now, for tests.
int registered_temporaries() noexcept;

}  // namespace zn::platform
