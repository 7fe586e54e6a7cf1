// A map that keeps the order of first insertion. The entries live in a vector in insertion
// order; lookups go through an open-addressed index of entry numbers beside each entry's
// hash, so a key is stored once (the totals of a large civil model hold hundreds of thousands
// of cross-section entries). Nothing is ever removed from our registers, so there is no erase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zn {

template <class K, class V>
class OrderedMap {
 public:
  using value_type = std::pair<K, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  // The value for key, inserted default-constructed at the end when absent.
  V& operator[](const K& key) {
    const std::size_t h = std::hash<K>{}(key);
    if (const std::size_t at = position(key, h); at != NONE) return entries_[at].second;
    if (entries_.size() >= std::numeric_limits<Slot>::max() - 1) throw std::length_error("OrderedMap is full");
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    entries_.emplace_back(key, V{});
    hashes_.push_back(h);
    slots_[free_slot(h)] = static_cast<Slot>(entries_.size());
    return entries_.back().second;
  }
  V* find(const K& key) {
    const std::size_t at = position(key, std::hash<K>{}(key));
    return at == NONE ? nullptr : &entries_[at].second;
  }
  const V* find(const K& key) const {
    const std::size_t at = position(key, std::hash<K>{}(key));
    return at == NONE ? nullptr : &entries_[at].second;
  }
  const V& at(const K& key) const {
    if (const V* v = find(key)) return *v;
    throw std::out_of_range("key not in map");
  }
  bool contains(const K& key) const { return find(key) != nullptr; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  bool operator==(const OrderedMap& o) const { return entries_ == o.entries_; }

 private:
  using Slot = std::uint32_t;  // 0 is an empty slot, n the entry n - 1
  static constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

  // The entry of key, or NONE.
  std::size_t position(const K& key, std::size_t h) const {
    if (slots_.empty()) return NONE;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot s = slots_[i];
      if (s == 0) return NONE;
      if (hashes_[s - 1] == h && entries_[s - 1].first == key) return s - 1;
    }
  }
  std::size_t free_slot(std::size_t h) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    return i;
  }
  // At most half the slots are used, so a probe ends soon.
  void grow() {
    slots_.assign(slots_.empty() ? 8 : 2 * slots_.size(), 0);
    for (std::size_t e = 0; e < entries_.size(); ++e) slots_[free_slot(hashes_[e])] = static_cast<Slot>(e + 1);
  }

  std::vector<value_type> entries_;
  std::vector<std::size_t> hashes_;  // of each entry's key
  std::vector<Slot> slots_;          // a power of two of them, or none
};

}  // namespace zn
