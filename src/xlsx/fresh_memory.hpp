// Large tables are written once into fresh memory, and on these machines the first touch of
// fresh memory costs more than filling it: every page fault is a trap into the hypervisor.
// Huge pages, populated in one call, take that cost from about 3 s to well under 0.2 s per
// GiB.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace zn {

// Asks for huge pages on the pages holding [p, p + bytes) and maps them in at once; hints
// the kernel may ignore (older kernels lack the populate call). Call it right after
// reserving, before the memory is first written. Populating only maps pages in: memory that
// is already in use keeps its contents.
inline void prepare_fresh_memory(void* p, std::size_t bytes, bool populate = true) {
  constexpr std::size_t MIN_BYTES = std::size_t{1} << 20;
  if (bytes < MIN_BYTES) return;  // small blocks gain nothing
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  constexpr std::uintptr_t PAGE = 4096;
  const auto first = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (first + PAGE - 1) & ~(PAGE - 1);
  const std::uintptr_t end = (first + bytes) & ~(PAGE - 1);
  if (end <= begin) return;
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  if (populate) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

// Maps in the pages of [p, p + bytes) (already advised by prepare_fresh_memory without
// populating); for a thread that does it while another fills the memory. Harmless on
// memory in use, and on memory freed meanwhile (the call then fails and changes nothing).
inline void populate_fresh_memory(void* p, std::size_t bytes) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  constexpr std::uintptr_t PAGE = 4096;
  const auto first = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (first + PAGE - 1) & ~(PAGE - 1);
  const std::uintptr_t end = (first + bytes) & ~(PAGE - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace zn
