// Large tables are written once into fresh memory, and on these machines the first touch of
// fresh memory costs more than filling it: every page fault is a trap into the hypervisor.
// Huge pages, populated in one call, take that cost from about 3 s to well under 0.2 s per
// GiB.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace zn {

namespace fresh_memory_detail {
#ifdef MADV_POPULATE_WRITE
inline constexpr int POPULATE_WRITE = MADV_POPULATE_WRITE;
#else
inline constexpr int POPULATE_WRITE = 23;  // older headers lack it; older kernels ignore it
#endif
// Advises the whole pages within [p, p + bytes); false when there is none.
inline bool advise_pages(void* p, std::size_t bytes, int advice) {
  constexpr std::uintptr_t PAGE = 4096;
  const auto first = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (first + PAGE - 1) & ~(PAGE - 1);
  const std::uintptr_t end = (first + bytes) & ~(PAGE - 1);
  if (end <= begin) return false;
  ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
  return true;
}
}  // namespace fresh_memory_detail

// Asks for huge pages on the pages holding [p, p + bytes) and maps them in at once; hints
// the kernel may ignore (older kernels lack the populate call). Call it right after
// reserving, before the memory is first written. Populating only maps pages in: memory that
// is already in use keeps its contents.
inline void prepare_fresh_memory(void* p, std::size_t bytes, bool populate = true) {
  constexpr std::size_t MIN_BYTES = std::size_t{1} << 20;
  if (bytes < MIN_BYTES) return;  // small blocks gain nothing
  using namespace fresh_memory_detail;
  if (advise_pages(p, bytes, MADV_HUGEPAGE) && populate) advise_pages(p, bytes, POPULATE_WRITE);
}

// Maps in the pages of [p, p + bytes) (already advised by prepare_fresh_memory without
// populating); for a thread that does it while another fills the memory. Harmless on
// memory in use, and on memory freed meanwhile (the call then fails and changes nothing).
inline void populate_fresh_memory(void* p, std::size_t bytes) {
  fresh_memory_detail::advise_pages(p, bytes, fresh_memory_detail::POPULATE_WRITE);
}

}  // namespace zn
