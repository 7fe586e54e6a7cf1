// The inverse index: for every instance, the instances that reference it, in file order.
// Built once on first use from the references the opening scan collected: one pass counts the
// references of every instance, one fills a CSR array in source order. After a write it is
// built again, from references taken back from the index itself.
#include <algorithm>

#include "ifc/step/body.hpp"
#include "ifc/step/detail.hpp"

namespace zn::step::detail {

namespace {

// The instances referenced from an instance's replacement text, each once.
std::vector<uint32_t> references_of_text(const FileData& f, uint32_t i) {
  std::vector<uint32_t> out;
  const char* p = f.text_begin(i);
  const char* end = f.text_end(i);
  while (p < end && *p != '=') ++p;  // past '#id', which is no reference
  if (p == end) return out;
  walk_body<false, true>(p + 1, end, [&](const char* hash) {
    uint64_t id = 0;
    const char* q = read_id(hash + 1, end, &id);
    if (q == hash + 1 || id == kNone) return;
    const uint32_t target = f.index_of(static_cast<uint32_t>(id));
    if (target != kNone) out.push_back(target);
  });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Calls visit(source, targets, n) for every instance with references, in file order; an
// instance written in memory is visited with the references of its new text. kResolve: the
// collected ids are first turned into indices, in place.
template <bool kResolve, class Visit>
void for_each_source(const FileData& f, Visit&& visit) {
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> replaced;
  for (const auto& o : f.overrides) replaced.emplace_back(o.first, references_of_text(f, o.first));
  std::sort(replaced.begin(), replaced.end());
  size_t next = 0;
  auto replaced_before = [&](uint32_t source) {
    for (; next < replaced.size() && replaced[next].first < source; ++next)
      visit(replaced[next].first, replaced[next].second.data(), replaced[next].second.size());
  };
  for (PodArray<uint32_t>& run : f.scan_refs) {
    uint32_t* r = run.data();
    const uint32_t* end = r + run.size();
    while (r < end) {
      const uint32_t source = r[0], n = r[1];
      if (kResolve)
        for (uint32_t* t = r + 2; t < r + 2 + n; ++t) *t = f.index_of(*t);
      if (!replaced.empty()) {
        // The replacement, if any, is visited in place of the scanned references.
        replaced_before(source + 1);
        if (next > 0 && replaced[next - 1].first == source) {
          r += 2 + n;
          continue;
        }
      }
      visit(source, r + 2, n);
      r += 2 + n;
    }
  }
  replaced_before(kNone);
}

// The scan's references taken back from the inverse index, which holds them all (each
// instance's targets once, in index order; references to no instance are gone, as the index
// skips them anyway). Only a write after the first build needs them again.
std::vector<PodArray<uint32_t>> references_from_inverse(const FileData& f) {
  const uint32_t n = static_cast<uint32_t>(f.count());
  const uint32_t* off = f.inverse_offsets.data();
  const uint32_t* list = f.inverse_list.data();
  std::vector<uint32_t> at(n, 0);  // first the count of each source, then where it writes next
  for (uint32_t k = 0; k < off[n]; ++k) ++at[list[k]];
  size_t words = 0;
  for (uint32_t s = 0; s < n; ++s)
    if (at[s]) words += 2 + size_t{at[s]};
  std::vector<PodArray<uint32_t>> out(1);
  if (words == 0) return out;
  PodArray<uint32_t>& run = out[0];
  run.reserve(words);
  run.resize(words);
  size_t w = 0;
  for (uint32_t s = 0; s < n; ++s) {
    if (!at[s]) continue;
    run[w] = s;
    run[w + 1] = at[s];
    at[s] = static_cast<uint32_t>(w + 2);
    w += 2 + size_t{run[w + 1]};
  }
  for (uint32_t t = 0; t < n; ++t)
    for (uint32_t k = off[t]; k < off[t + 1]; ++k) run[at[list[k]]++] = t;
  return out;
}

}  // namespace

void FileData::build_inverse() const {
  if (inverse_built.load(std::memory_order_acquire)) return;  // every lookup: no lock
  std::lock_guard lock(inverse_mutex);
  if (inverse_built.load(std::memory_order_relaxed)) return;
  const uint32_t n = static_cast<uint32_t>(count());
  if (refs_resolved && scan_refs.empty()) scan_refs = references_from_inverse(*this);
  inverse_offsets.release();
  inverse_list.release();
  inverse_offsets.reserve(static_cast<size_t>(n) + 1);
  inverse_offsets.resize(static_cast<size_t>(n) + 1);
  uint32_t* off = inverse_offsets.data();
  std::memset(off, 0, (static_cast<size_t>(n) + 1) * sizeof(uint32_t));
  size_t total = 0;
  auto count_references = [&](uint32_t, const uint32_t* t, size_t k) {
    for (const uint32_t* e = t + k; t < e; ++t)
      if (*t != kNone) {
        ++off[*t + 1];
        ++total;
      }
  };
  // The first build also turns the collected ids into indices.
  if (refs_resolved) for_each_source<false>(*this, count_references);
  else for_each_source<true>(*this, count_references);
  refs_resolved = true;
  if (total >= kNone) throw std::length_error("too many references for the inverse index");
  for (uint32_t i = 0; i < n; ++i) off[i + 1] += off[i];
  inverse_list.reserve(total);
  inverse_list.resize(total);
  // Filled in source order, so that every list comes out in file order; off[t] walks forward
  // and is shifted back afterwards.
  uint32_t* list = inverse_list.data();
  for_each_source<false>(*this, [&](uint32_t source, const uint32_t* t, size_t k) {
    for (const uint32_t* e = t + k; t < e; ++t)
      if (*t != kNone) list[off[*t]++] = source;
  });
  for (uint32_t i = n; i > 0; --i) off[i] = off[i - 1];
  off[0] = 0;
  // The index holds every reference the scan collected: those are dropped, a large share of a
  // model's memory, and taken back from the index should a write need a new build.
  std::vector<PodArray<uint32_t>>().swap(scan_refs);
  inverse_built.store(true, std::memory_order_release);
}

}  // namespace zn::step::detail

namespace zn::step {

InstanceRange File::inverse(Instance instance) const {
  d_->build_inverse();
  const uint32_t* o = d_->inverse_offsets.data();
  const uint32_t* l = d_->inverse_list.data();
  const uint32_t* b = l + o[instance.index_];
  const uint32_t* e = l + o[instance.index_ + 1];
  // The caller is about to visit these: let their cache misses overlap.
  for (const uint32_t* p = b; p < e && p < b + 16; ++p) d_->prefetch_text(*p);
  return InstanceRange(d_.get(), b, e);
}

void File::prefetch(Instance instance) const {
  const detail::FileData& f = *d_;
  const uint32_t i = instance.index_;
  if (instance.file_ != &f || i >= f.count()) return;
  f.prefetch_text(i);
  if (!f.inverse_built.load(std::memory_order_acquire)) return;
  const uint32_t* o = f.inverse_offsets.data();
  const uint32_t* l = f.inverse_list.data();
  for (uint32_t k = o[i], e = std::min(o[i + 1], o[i] + 8); k < e; ++k) f.prefetch_text(l[k]);
}

}  // namespace zn::step
