// Object and quantity records of the IFC route, kept compactly: a model of a million objects
// makes a million records of each kind, so a record is a run of 16-byte fields in one array
// shared by the whole list, its keys are small ids into the list's key names, and its texts
// live in a pool of large chunks (texts that repeat, such as structure and set names, are
// stored once). Building a record allocates nothing once the arrays have grown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "shared/table.hpp"

namespace zn::ifc {

// Where a text of the pool stands.
struct TextRef {
  std::uint32_t chunk = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// Append-only text storage. Views stay valid as long as the pool lives: chunks never move.
class TextPool {
 public:
  TextPool() = default;
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;

  TextRef add(std::string_view text);
  // The same as add, but an equal text added this way before is shared.
  TextRef intern(std::string_view text);
  std::string_view view(TextRef ref) const {
    return {chunks_[ref.chunk].get() + ref.offset, ref.length};
  }

 private:
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 22;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = kChunkBytes;  // bytes used in the last chunk
  std::size_t last_size_ = 0;       // size of the last chunk
  std::unordered_map<std::string_view, TextRef> interned_;
};

// A field value read out of a record. An absent value is a key whose value is not set.
struct Absent {
  bool operator==(const Absent&) const = default;
};
using FieldValue = std::variant<Absent, std::int64_t, double, std::string, std::vector<std::string>>;
using MaterializedRecord = std::vector<std::pair<std::string, FieldValue>>;

enum class FieldKind : std::uint8_t { ABSENT, INTEGER, REAL, TEXT, TEXT_LIST };

// One field: the key id and kind packed in one word, then the value.
struct Field {
  std::uint32_t key_kind = 0;  // key id << 4 | kind
  std::uint32_t aux = 0;       // TEXT: chunk; TEXT_LIST: item count
  std::uint64_t payload = 0;   // INTEGER, REAL: the bits; TEXT: offset << 32 | length; TEXT_LIST: first item
  std::uint32_t key() const { return key_kind >> 4; }
  FieldKind kind() const { return static_cast<FieldKind>(key_kind & 0xF); }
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
  bool open() const { return open_flag_; }

  std::uint32_t key(std::string_view name);  // the id of a key name, added when new
  void set_absent(std::uint32_t key);
  void set_integer(std::uint32_t key, std::int64_t v);
  void set_real(std::uint32_t key, double v);
  void set_text(std::uint32_t key, std::string_view text);    // stored once per record
  void set_shared_text(std::uint32_t key, std::string_view text);  // interned
  void set_text_ref(std::uint32_t key, TextRef ref);
  void set_text_list(std::uint32_t key, std::span<const std::string_view> items);  // interned items
  // The open record's field of that key, or nullptr.
  const Field* find(std::uint32_t key) const;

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
  bool open_flag_ = false;
};

// A table made from a record list: the keys in order of their first appearance, record by
// record and field by field, one row per record; a key a record lacks is an absent cell.
struct RecordTable {
  std::vector<std::string> columns;
  std::vector<std::vector<FieldValue>> cells;  // cells[column][row]
  std::size_t rows = 0;
};
RecordTable table_from_records(const RecordList& records);

// The same as a table of cells (absent cells missing). A text-list value becomes its items
// joined by ",": no list reaches an object table, whose values are single texts and numbers.
Table cell_table_from_records(const RecordList& records);

}  // namespace zn::ifc
