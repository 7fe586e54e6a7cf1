// The inverse index: for every instance, the instances that reference it, in file order.
// Built once on first use, on several threads: each collects the references of a share of the
// instances (the references of one instance deduplicated), then one pass counts and one fills
// a CSR array.
#include <algorithm>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ifc/step/detail.hpp"

namespace zn::step::detail {

namespace {

struct Refs {
  PodArray<uint32_t> targets;  // referenced instance indices, grouped by source
  PodArray<uint32_t> counts;   // per source of the share, how many targets it has
};

// Appends the instances referenced from text [p, end) (an instance from its '=' on) to out.
void collect(const FileData& f, const char* p, const char* end, PodArray<uint32_t>& out) {
  while (p < end) {
#if defined(__SSE2__)
    const __m128i hash = _mm_set1_epi8('#');
    const __m128i quote = _mm_set1_epi8('\'');
    const __m128i semi = _mm_set1_epi8(';');
    const __m128i slash = _mm_set1_epi8('/');
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(v, quote)),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, semi), _mm_cmpeq_epi8(v, slash)));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (mask) {
        p += __builtin_ctz(mask);
        break;
      }
      p += 16;
    }
#endif
    while (p < end && *p != '#' && *p != '\'' && *p != ';' && *p != '/') ++p;
    if (p >= end) return;
    const char c = *p;
    if (c == ';') return;
    if (c == '\'') {
      p = skip_string(p, end);
      if (!p) return;
    } else if (c == '/') {
      const char* bad = nullptr;
      const char* q = p[1] == '*' ? skip_space(p, end, &bad) : p + 1;
      if (!q) return;
      p = q;
    } else {
      ++p;
      uint64_t id = 0;
      const char* digits = p;
      while (p < end && is_digit(static_cast<unsigned char>(*p)) && p - digits < 11) id = id * 10 + static_cast<uint64_t>(*p++ - '0');
      if (p == digits || id >= kNone) continue;
      uint32_t target = f.index_of(static_cast<uint32_t>(id));
      if (target != kNone && !out.full()) out.push_back(target);  // dangling: fails when dereferenced
    }
  }
}

void collect_share(const FileData& f, uint32_t first, uint32_t last, Refs& r) {
  uint64_t bytes = 0;
  for (uint32_t i = first; i < last; ++i) bytes += static_cast<uint64_t>(f.text_end(i) - f.text_begin(i));
  r.targets.reserve(bytes / 2 + 16);  // every reference takes at least two bytes, #1
  r.counts.reserve(last - first);
  for (uint32_t i = first; i < last; ++i) {
    const char* p = f.text_begin(i);
    const char* end = f.text_end(i);
    p = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
    const size_t before = r.targets.size();
    if (p) collect(f, p + 1, end, r.targets);
    uint32_t* seg = r.targets.data() + before;
    size_t n = r.targets.size() - before;
    if (n > 1) {
      std::sort(seg, seg + n);
      n = static_cast<size_t>(std::unique(seg, seg + n) - seg);
      r.targets.resize(before + n);
    }
    r.counts.push_back(static_cast<uint32_t>(n));
  }
}

}  // namespace

void FileData::build_inverse() const {
  std::lock_guard lock(inverse_mutex);
  if (inverse_built) return;
  const uint32_t n = static_cast<uint32_t>(offsets.size());
  unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  if (size < (8u << 20)) threads = 1;
  // Shares of about equal bytes.
  std::vector<uint32_t> bounds{0};
  for (unsigned t = 1; t < threads; ++t) {
    const uint64_t at = size / threads * t;
    uint32_t i = static_cast<uint32_t>(std::lower_bound(offsets.data(), offsets.data() + n, at) - offsets.data());
    bounds.push_back(std::max(i, bounds.back()));
  }
  bounds.push_back(n);
  std::vector<Refs> refs(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t)
    workers.emplace_back([this, &refs, &bounds, t] { collect_share(*this, bounds[t], bounds[t + 1], refs[t]); });
  collect_share(*this, bounds[0], bounds[1], refs[0]);
  for (auto& w : workers) w.join();

  size_t total = 0;
  for (const Refs& r : refs) total += r.targets.size();
  if (total >= kNone) throw std::length_error("too many references");
  inverse_offsets.reserve(static_cast<size_t>(n) + 1);
  inverse_offsets.resize(static_cast<size_t>(n) + 1);
  uint32_t* off = inverse_offsets.data();
  std::memset(off, 0, (static_cast<size_t>(n) + 1) * sizeof(uint32_t));
  for (const Refs& r : refs)
    for (size_t k = 0; k < r.targets.size(); ++k) ++off[r.targets[k] + 1];
  for (uint32_t i = 0; i < n; ++i) off[i + 1] += off[i];
  inverse_list.reserve(total);
  inverse_list.resize(total);
  // Fill in source order, so that every list comes out in file order; off[t] walks forward
  // and is shifted back afterwards.
  uint32_t* list = inverse_list.data();
  for (unsigned t = 0; t < threads; ++t) {
    const Refs& r = refs[t];
    size_t k = 0;
    for (uint32_t s = bounds[t]; s < bounds[t + 1]; ++s) {
      const uint32_t c = r.counts[s - bounds[t]];
      for (uint32_t j = 0; j < c; ++j) list[off[r.targets[k + j]]++] = s;
      k += c;
    }
  }
  for (uint32_t i = n; i > 0; --i) off[i] = off[i - 1];
  off[0] = 0;
  inverse_built = true;
}

}  // namespace zn::step::detail
