// The inverse index: for every instance, the instances that reference it, in file order.
// Built once on first use, on several threads: each collects the references of a share of the
// instances (the references of one instance deduplicated), then one pass counts and one fills
// a CSR array.
#include <algorithm>
#include <thread>

#include "ifc/step/body.hpp"
#include "ifc/step/detail.hpp"

namespace zn::step::detail {

namespace {

// The references of a share of the instances, in source order: each source that references
// anything is announced by its index with kSource set, followed by its targets.
constexpr uint32_t kSource = 0x80000000u;

// Appends the instance that the reference at `hash` ("#123") names, if any; a reference to
// an id no instance has is left out here and fails when dereferenced.
void push_reference(const FileData& f, const char* hash, const char* end, PodArray<uint32_t>& out) {
  uint64_t id = 0;
  const char* q = hash + 1;
  while (q < end && is_digit(static_cast<unsigned char>(*q)) && q - hash <= 10) id = id * 10 + static_cast<uint64_t>(*q++ - '0');
  if (q == hash + 1 || id >= kNone) return;
  const uint32_t target = f.index_of(static_cast<uint32_t>(id));
  if (target != kNone && !out.full()) out.push_back(target);
}

// Appends the instances referenced from text [p, end) (an instance from its '=' on) to out.
void collect(const FileData& f, const char* p, const char* end, PodArray<uint32_t>& out) {
  walk_body<false, true>(p, end, [&](const char* hash) {
    push_reference(f, hash, end, out);
  });
}

// Sorts and deduplicates the targets of the source whose marker stands at out[marker], and
// drops the marker when it references nothing.
void close_source(PodArray<uint32_t>& out, size_t marker) {
  uint32_t* seg = out.data() + marker + 1;
  size_t n = out.size() - marker - 1;
  if (n > 1) {
    if (n <= 16) {  // the usual case: a few references, sorted in place
      for (size_t a = 1; a < n; ++a)
        for (size_t b = a; b > 0 && seg[b - 1] > seg[b]; --b) std::swap(seg[b - 1], seg[b]);
    } else {
      std::sort(seg, seg + n);
    }
    n = static_cast<size_t>(std::unique(seg, seg + n) - seg);
  }
  out.resize(n ? marker + 1 + n : marker);
}

// Instances first .. last - 1 in one walk over their text: walking each instance on its own
// would classify the bytes after its ';' again for the next one. The scan recorded where every
// instance's '#' stands, and only white space and comments lie between instances, so a '#'
// outside strings and comments is either the next instance's start or a reference.
void collect_run(const FileData& f, uint32_t first, uint32_t last, PodArray<uint32_t>& out) {
  if (first >= last) return;
  const char* end = f.base + f.offset(last);
  uint32_t next = first;
  const char* next_start = f.base + f.offset(first);
  size_t marker = 0;
  walk_body<false, true, false>(next_start, end, [&](const char* hash) {
    if (hash == next_start) {
      if (next > first) close_source(out, marker);
      marker = out.size();
      out.push_back(next | kSource);
      ++next;
      next_start = next < last ? f.base + f.offset(next) : end;
      return;
    }
    push_reference(f, hash, end, out);
  });
  close_source(out, marker);
}

void collect_share(const FileData& f, uint32_t first, uint32_t last, PodArray<uint32_t>& out) {
  uint64_t bytes = 0;
  for (uint32_t i = first; i < last; ++i)
    bytes += (i + 1 < f.count() ? f.offset(i + 1) : f.size) - f.offset(i);
  for (const auto& o : f.overrides)
    if (o.first >= first && o.first < last) bytes += o.second->size();
  // A reference takes at least two bytes (#1), an instance at least six.
  out.reserve(bytes / 2 + bytes / 6 + 16);
  if (f.overrides.empty() && last > first) {
    // All but the last instance in one run; the last one alone, as its text ends at its ';'.
    collect_run(f, first, last - 1, out);
    first = last - 1;
  }
  for (uint32_t i = first; i < last; ++i) {
    const char* p = f.text_begin(i);
    const char* end = f.text_end(i);
    while (p < end && *p != '=') ++p;  // past '#id', which is no reference
    const size_t before = out.size();
    out.push_back(i | kSource);
    if (p < end) collect(f, p + 1, end, out);
    close_source(out, before);
  }
}

}  // namespace

void FileData::build_inverse() const {
  if (inverse_built.load(std::memory_order_acquire)) return;  // every lookup: no lock
  std::lock_guard lock(inverse_mutex);
  if (inverse_built.load(std::memory_order_relaxed)) return;
  const uint32_t n = static_cast<uint32_t>(count());
  unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  if (size < (8u << 20)) threads = 1;
  // Shares of about equal bytes.
  std::vector<uint32_t> bounds{0};
  for (unsigned t = 1; t < threads; ++t) {
    const uint64_t at = size / threads * t;
    uint32_t lo = bounds.back(), hi = n;  // first instance at or after the byte
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (offset(mid) < at) lo = mid + 1;
      else hi = mid;
    }
    bounds.push_back(lo);
  }
  bounds.push_back(n);
  std::vector<PodArray<uint32_t>> refs(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t)
    workers.emplace_back([this, &refs, &bounds, t] { collect_share(*this, bounds[t], bounds[t + 1], refs[t]); });
  collect_share(*this, bounds[0], bounds[1], refs[0]);
  for (auto& w : workers) w.join();

  size_t total = 0;
  inverse_offsets.reserve(static_cast<size_t>(n) + 1);
  inverse_offsets.resize(static_cast<size_t>(n) + 1);
  uint32_t* off = inverse_offsets.data();
  std::memset(off, 0, (static_cast<size_t>(n) + 1) * sizeof(uint32_t));
  for (const PodArray<uint32_t>& r : refs)
    for (size_t k = 0; k < r.size(); ++k)
      if (!(r[k] & kSource)) {
        ++off[r[k] + 1];
        ++total;
      }
  if (total >= kNone) throw std::length_error("too many references for the inverse index");
  for (uint32_t i = 0; i < n; ++i) off[i + 1] += off[i];
  inverse_list.reserve(total);
  inverse_list.resize(total);
  // Fill in source order, so that every list comes out in file order; off[t] walks forward
  // and is shifted back afterwards.
  uint32_t* list = inverse_list.data();
  for (PodArray<uint32_t>& r : refs) {
    uint32_t source = 0;
    for (size_t k = 0; k < r.size(); ++k) {
      const uint32_t v = r[k];
      if (v & kSource) source = v & ~kSource;
      else list[off[v]++] = source;
    }
    r.release();
  }
  for (uint32_t i = n; i > 0; --i) off[i] = off[i - 1];
  off[0] = 0;
  inverse_built.store(true, std::memory_order_release);
}

}  // namespace zn::step::detail
