// Object and quantity records of the IFC route, kept compactly: a model of a million objects
// makes a million records of each kind, so a record is a run of 12-byte fields in one array
// shared by the whole list, its keys are small ids into the list's key names, and its texts
// live in a pool of large chunks (texts that repeat, such as structure and set names, are
// stored once). Building a record allocates nothing once the arrays have grown.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "shared/table.hpp"

namespace zn::ifc {

// Where a text of the pool stands: its offset in the pool's address space and its length,
// packed in one word.
struct TextRef {
  std::uint64_t bits = 0;
  static constexpr unsigned kLengthBits = 28;
  std::uint64_t offset() const { return bits >> kLengthBits; }
  std::size_t length() const { return static_cast<std::size_t>(bits & ((std::uint64_t{1} << kLengthBits) - 1)); }
};

// Append-only text storage in blocks that never move, so views stay valid as long as the pool
// lives. The address space is cut in slots of 4 MiB; a text never crosses from one block into
// another, and a text longer than a slot gets a block of several slots of its own.
class TextPool {
 public:
  TextPool() = default;
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;

  // Throws std::length_error for a text of 256 MiB or more.
  TextRef add(std::string_view text);
  // The same as add, but an equal text added this way before is shared.
  TextRef intern(std::string_view text);
  // Takes over the texts of `other`, which is left empty; returns what to add to the bits of
  // each of its references so that they point here.
  std::uint64_t adopt(TextPool& other);
  std::string_view view(TextRef ref) const {
    const std::size_t n = ref.length();
    if (n == 0) return {};
    const std::uint64_t at = ref.offset();
    return {slots_[at >> kSlotBits] + (at & kSlotMask), n};
  }

 private:
  static constexpr unsigned kSlotBits = 22;
  static constexpr std::uint64_t kSlotMask = (std::uint64_t{1} << kSlotBits) - 1;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<char*> slots_;  // start of each slot of the address space
  std::uint64_t next_ = 0;    // next free offset
  // Interned texts: an open-addressing table of each text's hash and place, the text itself
  // being read back from the pool, so interning allocates nothing per text. An empty text is
  // never entered, so a slot whose reference is empty is free.
  struct Interned {
    std::size_t hash = 0;
    TextRef ref;
    bool used() const { return ref.bits != 0; }
  };
  std::vector<Interned> interned_;
  std::size_t interned_count_ = 0;
};

// A field value read out of a record. An absent value is a key whose value is not set.
struct Absent {
  bool operator==(const Absent&) const = default;
};
using FieldValue = std::variant<Absent, std::int64_t, double, std::string, std::vector<std::string>>;
using MaterializedRecord = std::vector<std::pair<std::string, FieldValue>>;

enum class FieldKind : std::uint8_t { ABSENT, INTEGER, REAL, TEXT, TEXT_LIST };

// Where the "_" that join a text-list item's fields stand, for items whose fields may hold "_"
// themselves (a processing text's question or answer name): by item text, the byte offsets of
// the joining "_" in order. An item not listed is joined at every "_" it holds.
using JoinPoints = std::unordered_map<std::string, std::vector<std::uint32_t>>;

// One field in 12 bytes: the key id and kind packed in one word, then the value in two.
struct Field {
  std::uint32_t key_kind = 0;  // key id << 4 | kind
  std::uint32_t lo = 0;        // TEXT_LIST: the first item
  std::uint32_t hi = 0;        // TEXT_LIST: the item count
  std::uint32_t key() const { return key_kind >> 4; }
  FieldKind kind() const { return static_cast<FieldKind>(key_kind & 0xF); }
  // INTEGER, REAL: the value's bits; TEXT: the TextRef's bits.
  std::uint64_t payload() const { return static_cast<std::uint64_t>(hi) << 32 | lo; }
  void set_payload(std::uint64_t v) {
    lo = static_cast<std::uint32_t>(v);
    hi = static_cast<std::uint32_t>(v >> 32);
  }
  std::int64_t integer() const { return static_cast<std::int64_t>(payload()); }
  double real() const { return std::bit_cast<double>(payload()); }
};

// An ordered list of records, built one record at a time at its end. Within a record the
// fields keep the order in which their keys were first set.
class RecordList {
 public:
  // `keys` are registered first, so that key id i is keys[i]; the pool may be shared with
  // another list.
  RecordList(std::shared_ptr<TextPool> texts, std::span<const std::string_view> keys);

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }

  // Room for that many more records, so that a walk whose object count is known does not
  // grow the record index by doubling.
  void reserve(std::size_t records);

  // ---- building (one open record at a time) ----
  void start();
  void commit();
  void discard();
  // Drops every record from `count` on (a file whose reading failed part way).
  void truncate(std::size_t count);
  // Moves the records of `other` after these, fields and list items included (no record may
  // be open in either). Its key ids are mapped to these by name; `text_shift` is what its
  // pool's adoption into this list's pool returned.
  void append(RecordList&& other, std::uint64_t text_shift);
  bool open() const { return open_flag_; }

  std::uint32_t key(std::string_view name);  // the id of a key name, added when new
  std::optional<std::uint32_t> find_key(std::string_view name) const;
  void set_absent(std::uint32_t key);
  void set_integer(std::uint32_t key, std::int64_t v);
  void set_real(std::uint32_t key, double v);
  void set_text(std::uint32_t key, std::string_view text);    // stored once per record
  void set_shared_text(std::uint32_t key, std::string_view text);  // interned
  void set_text_ref(std::uint32_t key, TextRef ref);
  void set_text_list(std::uint32_t key, std::span<const std::string_view> items);  // interned items
  // The open record's field of that key, or nullptr.
  const Field* find(std::uint32_t key) const;
  // Notes where the fields of a list item are joined (see JoinPoints); the first note of a
  // text stays.
  void note_joins(std::string_view item, std::span<const std::uint32_t> joins);
  const JoinPoints& joins() const { return joins_; }

  // ---- reading ----
  std::span<const Field> fields(std::size_t record) const;
  std::span<const Field> open_fields() const;
  std::string_view key_name(std::uint32_t key) const { return key_names_[key]; }
  std::size_t key_count() const { return key_names_.size(); }
  std::string_view text(const Field& f) const;
  std::span<const TextRef> list(const Field& f) const;
  std::string_view text(TextRef ref) const { return texts_->view(ref); }
  FieldValue value(const Field& f) const;
  MaterializedRecord record(std::size_t i) const;
  TextPool& texts() { return *texts_; }

 private:
  Field& slot(std::uint32_t key, FieldKind kind);

  std::shared_ptr<TextPool> texts_;
  std::vector<std::string> key_names_;
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::uint32_t, KeyHash, std::equal_to<>> key_ids_;
  // Fields live in chunks that never move, a record's fields side by side in one chunk, so
  // the list grows without copying what it holds and without a doubling array's spare half.
  struct Chunk {
    std::unique_ptr<Field[]> fields;
    std::size_t capacity = 0;
  };
  struct Where {
    std::uint32_t chunk = 0, offset = 0, count = 0;
  };
  Field* open_begin() const { return chunks_[open_.chunk].fields.get() + open_.offset; }

  std::vector<Chunk> chunks_;
  std::size_t used_ = 0;  // fields used in the last chunk
  std::vector<Where> records_;
  Where open_;
  std::vector<TextRef> list_items_;
  JoinPoints joins_;
  bool open_flag_ = false;
};

// The column of each key id when the records are read as a table (UINT32_MAX for a key no
// record has); the keys' names in column order are appended to `names`.
std::vector<std::uint32_t> column_order(const RecordList& records, std::vector<std::string>& names);

// A table made from a record list: the keys in order of their first appearance, record by
// record and field by field, one row per record; a key a record lacks is an absent cell.
struct RecordTable {
  std::vector<std::string> columns;
  std::vector<std::vector<FieldValue>> cells;  // cells[column][row]
  std::size_t rows = 0;
  JoinPoints joins;  // of the list items, as the records noted them
};
RecordTable table_from_records(const RecordList& records);

// The same as a table of cells (absent cells missing). A text-list value becomes its items
// joined by ",": no list reaches an object table, whose values are single texts and numbers.
Table cell_table_from_records(const RecordList& records);

}  // namespace zn::ifc
