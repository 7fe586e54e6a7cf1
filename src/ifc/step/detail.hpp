// Internals shared by the reader's translation units.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ifc/step/schema_table.hpp"
#include "ifc/step/step.hpp"

namespace zn::step::detail {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint16_t kComplexType = 0xFFFF;  // #n=(A(...)B(...));
constexpr uint16_t kNoType = 0xFFFF;
// Every unknown entity name past the room the type field has left: such instances read their
// class name from their text.
constexpr uint16_t kManyUnknown = 0xFFFE;
constexpr int kMaxDepth = 128;              // nesting of lists and typed values
// A record word: the offset of the instance's '#' (low 47 bits), a flag for long instances
// (bit 47) and the entity (high 16 bits).
constexpr uint64_t kOffsetMask = (uint64_t{1} << 47) - 1;
constexpr uint64_t kLongBit = uint64_t{1} << 47;
// Instances longer than this keep the starts of their attributes once one is read, so that
// reading the attribute after a long list does not pass over the list again. Shorter ones are
// passed over each time: that costs less than a lookup.
constexpr size_t kLongInstance = 512;

// A growable array of plain values in an anonymous mapping reserved up front: pages are only
// backed when first written, so reserving for the worst case costs no memory, and growing
// never copies.
template <class T>
class PodArray {
 public:
  PodArray() = default;
  explicit PodArray(size_t capacity) { reserve(capacity); }
  PodArray(const PodArray&) = delete;
  PodArray& operator=(const PodArray&) = delete;
  PodArray(PodArray&& o) noexcept { swap(o); }
  PodArray& operator=(PodArray&& o) noexcept { PodArray t(std::move(o)); swap(t); return *this; }
  ~PodArray() { release(); }

  void reserve(size_t capacity);  // only on an empty array
  void release();
  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool full() const { return size_ == capacity_; }
  void push_back(const T& v) { data_[size_++] = v; }  // callers check full()
  void resize(size_t n) { size_ = n; }                // within capacity
  void append(const T* p, size_t n) { std::memcpy(data_ + size_, p, n * sizeof(T)); size_ += n; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  void swap(PodArray& o) noexcept {
    std::swap(data_, o.data_); std::swap(size_, o.size_); std::swap(capacity_, o.capacity_);
    std::swap(bytes_, o.bytes_);
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t bytes_ = 0;
};

void* map_anonymous(size_t bytes);
void unmap_anonymous(void* p, size_t bytes);

template <class T>
void PodArray<T>::reserve(size_t capacity) {
  release();
  bytes_ = (capacity * sizeof(T) + 4095) & ~size_t(4095);
  if (bytes_ == 0) bytes_ = 4096;
  data_ = static_cast<T*>(map_anonymous(bytes_));
  capacity_ = bytes_ / sizeof(T);
}

template <class T>
void PodArray<T>::release() {
  if (data_) unmap_anonymous(data_, bytes_);
  data_ = nullptr;
  size_ = capacity_ = bytes_ = 0;
}

// The runtime form of a schema table: name lookups and the expanded attribute lists.
struct SchemaInfo {
  const SchemaTable* table;
  Schema schema;
  std::vector<std::string> upper_entity;          // upper-case names, by entity index
  std::vector<std::vector<uint16_t>> attributes;  // attribute rows of each entity, inherited first
  // By attribute row: lookups by name run per attribute read, and a known length lets most
  // names be told apart without touching their text.
  std::vector<std::string_view> attribute_names;
  std::vector<std::string> upper_type;            // upper-case names, by type index
  // Upper-case names to indices, open addressing: names are looked up per instance and per
  // typed value, so the lookup must cost a hash and one compare.
  struct NameTable {
    struct Slot { uint64_t hash; const char* name; uint32_t len; uint16_t index; };
    std::vector<Slot> slots;
    uint64_t mask = 0;
    void build(const std::vector<std::string>& names);
    uint16_t find(const char* p, size_t n) const;  // kNoType when absent; any case
  };
  NameTable entity_names;
  NameTable type_names;

  static const SchemaInfo& get(Schema schema);
  const char* str(uint32_t offset) const { return table->names + offset; }
  std::string_view entity_name(uint16_t e) const { return str(table->entities[e].name); }
  std::string_view type_name(uint16_t t) const { return str(table->types[t].name); }
  uint16_t find_entity(const char* p, size_t n) const { return entity_names.find(p, n); }
  uint16_t find_type(std::string_view name) const { return type_names.find(name.data(), name.size()); }
  EntityType entity(uint16_t e) const { return EntityType(this, e); }
};

uint64_t hash_name(const char* p, size_t n);

struct Token;

// "#12" (built in steps: g++ 12 warns falsely on "#" + std::to_string(...)).
inline std::string ref_text(uint32_t id) {
  std::string s(1, '#');
  s += std::to_string(id);
  return s;
}

// Where a byte of the file stands.
struct Location { uint32_t line; uint32_t column; };
Location locate(const char* base, size_t size, size_t offset);

struct FileData {
  // The file text, read into memory backed by huge pages where the system has them: the
  // walks that follow references jump all over the text, and with small pages nearly every
  // jump also misses the address translation cache (reading also beats mapping the file,
  // whose page table entries cost more to set up than the copy). File::from_bytes makes an
  // exact copy instead, so that sanitizers see any read past the end.
  PodArray<char> text;
  std::unique_ptr<char[]> copy;
  const char* base = nullptr;
  size_t size = 0;

  Header header;
  const SchemaInfo* schema = nullptr;

  // Per instance, in file order, one word: where its '#' stands (low 48 bits) and its entity
  // (high 16 bits), so that visiting an instance costs one cache miss, not two. Ids are read
  // back from the text.
  PodArray<uint64_t> records;
  // id -> index. Many writers number instances consecutively in file order: then the index
  // is the id minus the first id, and no table is needed. Otherwise a table indexed by id when
  // ids are compact, else sorted (id, index) pairs.
  enum class IdIndex { CONSECUTIVE, DENSE, SPARSE };
  IdIndex id_index = IdIndex::CONSECUTIVE;
  uint32_t first_id = 0;
  PodArray<uint32_t> dense;
  std::vector<std::pair<uint32_t, uint32_t>> sparse;

  // Entity names the schema does not know, typed entity_count + i.
  std::vector<std::string> unknown_names;
  std::unordered_map<std::string, uint16_t> unknown_by_name;
  std::mutex unknown_mutex;

  // The references the scan collected, in file order: per referencing instance its index,
  // the number of references, then the referenced instances, each once. They are ids until the
  // first build of the inverse index turns them into indices (kNone: no such instance). Each
  // build drops them; a later build takes them back from the index.
  mutable std::vector<PodArray<uint32_t>> scan_refs;
  mutable bool refs_resolved = false;
  // Attribute starts of long instances (kLongBit), built on the first read of one of their
  // attributes: per instance the offsets from the '(' of its attribute list to the first byte
  // of each attribute, then to the list's ')'.
  mutable std::shared_mutex starts_mutex;
  mutable std::unordered_map<uint32_t, std::vector<uint32_t>> attribute_starts;
  // Inverse index (CSR): the referencing instances of instance i are
  // inverse_list[inverse_offsets[i] .. inverse_offsets[i + 1]).
  mutable std::mutex inverse_mutex;
  mutable PodArray<uint32_t> inverse_offsets;
  mutable PodArray<uint32_t> inverse_list;
  // Read on every lookup without the lock; set only under it.
  mutable std::atomic<bool> inverse_built{false};

  // In-memory attribute writes: the instance's replacement text. Texts are never freed while
  // the file lives, so that values read from an earlier text stay valid.
  std::unordered_map<uint32_t, const std::string*> overrides;
  std::deque<std::string> override_texts;

  size_t count() const { return records.size(); }
  uint64_t offset(uint32_t i) const { return records[i] & kOffsetMask; }
  uint16_t type(uint32_t i) const { return static_cast<uint16_t>(records[i] >> 48); }
  bool is_long(uint32_t i) const;
  uint32_t id(uint32_t i) const;
  uint32_t index_of(uint32_t id) const;
  // Walks visit instances in an order the hardware cannot guess; starting the loads of the
  // instances a short list references lets their cache misses overlap.
  void prefetch_references(const char* p, const char* end) const;
  // Starts loading the text of instance i: its first two cache lines.
  void prefetch_text(uint32_t i) const {
    const uint64_t at = offset(i);
    __builtin_prefetch(base + at);
    if (size - at > 64) __builtin_prefetch(base + at + 64);
  }
  uint16_t intern_unknown(const char* p, size_t n);  // thread-safe
  // The text of instance i: from its '#' to the end of the file text, or its replacement.
  const char* text_begin(uint32_t i) const;
  const char* text_end(uint32_t i) const;
  [[noreturn]] void fail_at(const char* p, uint32_t owner, const std::string& what) const;
  [[noreturn]] void fail_offset(uint64_t offset, const std::string& what) const;
  // Schema case; as written for an unknown entity; empty for a complex instance.
  std::string_view class_name(uint32_t i) const;

  void build_inverse() const;  // once; again after a write
  // A value handle over a token of instance `owner` (defined in decode.hpp).
  static inline Value value(const FileData* f, const Token& t, uint32_t owner);
};

// ---- lexing, shared by the scan and the decoder ----

inline bool is_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool is_digit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; }
inline bool is_name_start(unsigned char c) {
  return static_cast<unsigned>((c | 0x20) - 'a') < 26u || c == '_';
}
inline bool is_name_char(unsigned char c) { return is_name_start(c) || is_digit(c); }

// Reads up to max_digits (at most 16) decimal digits at p into *value; returns the byte after
// the digits read. Eight digits are classified and converted at once.
inline const char* read_digits(const char* p, const char* end, unsigned max_digits, uint64_t* value) {
  uint64_t v = 0;
  unsigned n = 0;
  if (end - p >= 8 && max_digits >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t digits = w - 0x3030303030303030ull;
    // A byte below '0' borrows and one above '9' carries into its top bit; either can only
    // disturb the bytes after it, which no longer count.
    const uint64_t other = (digits | (w + 0x4646464646464646ull)) & 0x8080808080808080ull;
    n = other ? static_cast<unsigned>(__builtin_ctzll(other)) / 8 : 8;
    if (n == 0) {
      *value = 0;
      return p;
    }
    // The first digit sits in the lowest byte; shifting the digits up leaves leading zeros.
    uint64_t x = digits << (8 * (8 - n));
    x = x * 10 + (x >> 8);
    v = (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    p += n;
    if (n < 8) {
      *value = v;
      return p;
    }
  }
  while (p < end && n < max_digits && is_digit(static_cast<unsigned char>(*p))) {
    v = v * 10 + static_cast<uint64_t>(*p++ - '0');
    ++n;
  }
  *value = v;
  return p;
}

// Reads the digits of an instance id at p (just after '#'), leading zeros included, and
// returns the byte after them (p when there are none). *id gets the value, or kNone when it is
// beyond every id an instance can have: ids compare by value, whatever their spelling.
inline const char* read_id(const char* p, const char* end, uint64_t* id) {
  const char* q = p;
  while (q < end && *q == '0') ++q;
  uint64_t v = 0;
  const char* r = read_digits(q, end, 11, &v);
  if (r < end && is_digit(static_cast<unsigned char>(*r))) {
    while (r < end && is_digit(static_cast<unsigned char>(*r))) ++r;
    v = kNone;
  }
  *id = v < kNone ? v : kNone;
  return r;
}

// The first byte at or after p that is no name character (letter, digit, '_'), or end.
inline const char* skip_name_chars(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i case_bit = _mm_set1_epi8(0x20), before_a = _mm_set1_epi8('a' - 1),
                after_z = _mm_set1_epi8('z' + 1), before_0 = _mm_set1_epi8('0' - 1),
                after_9 = _mm_set1_epi8('9' + 1), underscore = _mm_set1_epi8('_');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i folded = _mm_or_si128(v, case_bit);
    // Signed compares: bytes from 0x80 on are negative and fall outside every range.
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, before_a), _mm_cmplt_epi8(folded, after_z));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, before_0), _mm_cmplt_epi8(v, after_9));
    const __m128i name = _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(v, underscore));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(name)) & 0xFFFFu;
    if (other) return p + __builtin_ctz(other);
    p += 16;
  }
#endif
  while (p < end && is_name_char(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Skips white space and comments; returns nullptr at an unterminated comment (its start in
// *bad).
const char* skip_space_slow(const char* p, const char* end, const char** bad);
inline const char* skip_space(const char* p, const char* end, const char** bad) {
  if (p < end && !is_space(static_cast<unsigned char>(*p)) && *p != '/') return p;  // the usual case
  // The next usual case: one line break (between instances).
  if (end - p >= 2 && *p == '\n' && !is_space(static_cast<unsigned char>(p[1])) && p[1] != '/') return p + 1;
  return skip_space_slow(p, end, bad);
}
// p at the opening quote; returns the byte after the closing quote, nullptr when unterminated.
const char* skip_string(const char* p, const char* end);

// A value token read from text.
struct Token {
  Kind kind;
  const char* begin;
  const char* end;       // one past the value (for lists, past ')')
  const char* name_end;  // TYPED: end of the type name
};

// Reads one value at p (white space already skipped); nullptr on a malformed value, with the
// fault in *what and its place in *where.
bool read_value(const char* p, const char* end, Token* out, const char** where, std::string* what);

// The start of item `item` (from 0) of the list that opens at `open`, white space skipped, or
// the list's ')' when it has fewer items; nullptr on a malformed list, with the fault in *what
// and its place in *where. Items before it are passed over without being decoded.
const char* find_item(const char* open, const char* end, size_t item, const char** where, std::string* what);

// The first byte at or after p that plain string text cannot copy as it stands: a backslash,
// an apostrophe or a byte above ASCII; end when there is none.
inline const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\'), quote = _mm_set1_epi8('\'');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A byte above ASCII has its top bit set already.
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, quote)), v);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end && *p != '\\' && *p != '\'' && static_cast<unsigned char>(*p) < 0x80) ++p;
  return p;
}

// Decodes a STEP string body (between the quotes) to UTF-8.
void decode_string(const char* p, const char* end, std::string* out);

}  // namespace zn::step::detail
