// The structural scan of the data section.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ifc/step/detail.hpp"

namespace zn::step::detail {

struct ScanOut {
  PodArray<uint64_t> records;  // offset | entity << 48
  // Ids are only stored once they stop running consecutively (first_id, first_id + 1, ...),
  // as most writers number them: until then they are implied.
  PodArray<uint32_t> ids;
  // The references of every instance that has any, as the scan meets them: per instance its
  // index, the number of references, then the referenced ids, each once. The inverse index is
  // built from these without reading the text again. Finished runs come first, in file order;
  // a share scanned ahead on another thread counts indices from its own first instance until
  // it is joined.
  std::vector<PodArray<uint32_t>> ref_runs;
  PodArray<uint32_t> refs;
  bool consecutive = true;
  uint32_t first_id = 0;
  uint32_t max_id = 0;
  const char* stop = nullptr;  // an instance start at or past the stop point, or ENDSEC
  bool endsec = false;
  bool failed = false;
  bool overflow = false;  // ran out of the room reserved for it
  const char* error_at = nullptr;
  std::string error;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, uint16_t, Hash, std::equal_to<>> unknown_cache;

  void fail(const char* where, const char* what);
  void store_ids();  // writes out the implied ids
  void add_id(uint32_t id) {
    if (records.size() == 0) first_id = id;
    if (consecutive && id != first_id + records.size()) store_ids();
    if (!consecutive) ids.push_back(id);
    if (id > max_id) max_id = id;
  }
  void reserve(size_t bytes);
};

void reserve_refs(PodArray<uint32_t>& refs, size_t bytes);

// Scans instances from p, appending to out, until ENDSEC or the first instance start at or
// past stop_at (nullptr: none). Faults are recorded in out, not thrown.
void scan_records(FileData& f, const char* p, const char* end, const char* stop_at, ScanOut& out);

// Scans one data section from p (just after DATA;), possibly on several threads, appending to
// out; returns where ENDSEC stands. Throws StepError.
const char* scan_data(FileData& f, const char* p, ScanOut& out);

}  // namespace zn::step::detail
