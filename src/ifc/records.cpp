/*
 * Stores record fields compactly. TextPool keeps texts in slot-aligned blocks and hands out
 * TextRef handles that pack a byte position above a length, with a hash table that shares equal
 * texts. RecordList builds records one at a time between start and commit (or discard); each
 * record's fields lie side by side in one chunk of Field cells, with key id and kind packed into
 * one word and text lists kept as runs of TextRefs. To merge a list built on another pool, the
 * target pool adopts that pool first, then the list is appended with the shift adopt returned. The
 * table functions turn finished records into columns ordered by first appearance of each key.
 */
#include "ifc/records.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace zn::ifc {

// ---- TextPool ----

TextRef TextPool::add(std::string_view text) {
  // The length occupies the low kLengthBits bits of a TextRef, so longer texts cannot be encoded.
  if (text.size() >= (std::size_t{1} << TextRef::kLengthBits)) throw std::length_error("a text of 256 MiB or more in a record");
  // An empty text stores no bytes and gets a zero-length ref; append relies on length zero to
  // leave such refs unshifted.
  if (text.empty()) return {};
  // Setting every offset bit of next_ and adding one gives the first byte of the following slot.
  const std::uint64_t slot_end = (next_ | kSlotMask) + 1;
  // A block is opened when no slot exists yet (fresh pool, or next_ moved past the end by adopt or
  // by a text that ended exactly at slot_end), or when the text would cross the slot end.
  if ((next_ >> kSlotBits) >= slots_.size() || next_ + text.size() > slot_end) {
    // A new block at the next free slot, of as many slots as the text needs.
    const std::size_t slots = (text.size() + kSlotMask) >> kSlotBits;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(slots << kSlotBits));
    // A text longer than a slot spans consecutive slots of this one allocation, so the single
    // memcpy below stays inside it.
    next_ = static_cast<std::uint64_t>(slots_.size()) << kSlotBits;
    for (std::size_t k = 0; k < slots; ++k) slots_.push_back(blocks_.back().get() + (k << kSlotBits));
  }
  std::memcpy(slots_[next_ >> kSlotBits] + (next_ & kSlotMask), text.data(), text.size());
  const TextRef ref{next_ << TextRef::kLengthBits | text.size()};
  next_ += text.size();
  return ref;
}

TextRef TextPool::intern(std::string_view text) {
  if (text.empty()) return {};
  // Growth happens before the insert, so the table is never more than half full and every probe
  // reaches an empty entry. The first call grows from size 0 to 1024, and doubling keeps the size
  // a power of two, which the masks need.
  if (2 * (interned_count_ + 1) > interned_.size()) {
    // Doubles the table, at most half full, moving each entry by its kept hash.
    std::vector<Interned> grown(std::max<std::size_t>(1024, 2 * interned_.size()));
    const std::size_t mask = grown.size() - 1;
    for (const Interned& e : interned_) {
      if (!e.used()) continue;
      std::size_t at = e.hash & mask;
      while (grown[at].used()) at = (at + 1) & mask;
      grown[at] = e;
    }
    interned_ = std::move(grown);
  }
  const std::size_t hash = std::hash<std::string_view>{}(text);
  const std::size_t mask = interned_.size() - 1;
  std::size_t at = hash & mask;
  for (; interned_[at].used(); at = (at + 1) & mask)
    if (interned_[at].hash == hash && view(interned_[at].ref) == text) return interned_[at].ref;
  // The empty entry where probing stopped receives the new text.
  const TextRef ref = add(text);
  interned_[at] = {hash, ref};
  ++interned_count_;
  return ref;
}

// The other pool's texts keep their offsets, shifted past this pool's slots. Example: if this pool
// holds 3 slots, the other's slot 0 becomes slot 3, and adding the returned value (3 slots of
// bytes, shifted by kLengthBits) to a nonempty ref's bits relocates it.
std::uint64_t TextPool::adopt(TextPool& other) {
  const std::uint64_t first = static_cast<std::uint64_t>(slots_.size()) << kSlotBits;
  for (auto& b : other.blocks_) blocks_.push_back(std::move(b));
  slots_.insert(slots_.end(), other.slots_.begin(), other.slots_.end());
  // Adopted texts are not entered in this pool's intern table, so intern never returns them.
  next_ = static_cast<std::uint64_t>(slots_.size()) << kSlotBits;  // the next text starts a block
  other.blocks_.clear();
  other.slots_.clear();
  other.next_ = 0;
  // The other pool's intern entries would point at texts it no longer holds, so it restarts empty.
  other.interned_.clear();
  other.interned_count_ = 0;
  return first << TextRef::kLengthBits;
}

// ---- RecordList ----

namespace {
// pack shifts a key left by four bits within 32 bits, so key ids must stay below 2^28.
constexpr std::uint32_t kMaxKeys = 1u << 28;
constexpr std::size_t kChunkFields = std::size_t{1} << 16;
// A text list field holds its first item's position in 32 bits.
void check_list_items(std::size_t items) {
  if (items > UINT32_MAX) throw std::length_error("too many list items in a record list");
}
std::uint32_t pack(std::uint32_t key, FieldKind kind) { return key << 4 | static_cast<std::uint32_t>(kind); }
}  // namespace

RecordList::RecordList(std::shared_ptr<TextPool> texts, std::span<const std::string_view> keys)
    : texts_(std::move(texts)) {
  // Keys given here get ids 0, 1, … in order; a repeated name keeps its first id.
  for (std::string_view k : keys) key(k);
}

std::optional<std::uint32_t> RecordList::find_key(std::string_view name) const {
  auto it = key_ids_.find(name);
  if (it == key_ids_.end()) return std::nullopt;
  return it->second;
}

std::uint32_t RecordList::key(std::string_view name) {
  auto it = key_ids_.find(name);
  if (it != key_ids_.end()) return it->second;
  if (key_names_.size() >= kMaxKeys) throw std::length_error("too many distinct record keys");
  const auto id = static_cast<std::uint32_t>(key_names_.size());
  key_names_.emplace_back(name);
  key_ids_.emplace(key_names_.back(), id);
  return id;
}

void RecordList::reserve(std::size_t records) { records_.reserve(records_.size() + records); }

// The open record starts at the fill point of the last chunk; slot advances used_ as fields are
// set, so used_ runs ahead of committed records.
void RecordList::start() {
  if (open_flag_) throw std::logic_error("a record is already open");
  if (chunks_.empty()) {
    chunks_.push_back({std::make_unique_for_overwrite<Field[]>(kChunkFields), kChunkFields});
    used_ = 0;
  }
  open_ = {static_cast<std::uint32_t>(chunks_.size() - 1), static_cast<std::uint32_t>(used_), 0};
  open_flag_ = true;
}

void RecordList::commit() {
  // The fields are already in place; committing only records where they lie.
  records_.push_back(open_);
  open_flag_ = false;
}

void RecordList::discard() {
  // Discarding returns the open record's fields; if the record had moved to a new chunk, that
  // chunk stays as the last one with nothing used.
  used_ = open_.offset;
  open_flag_ = false;
}

void RecordList::truncate(std::size_t count) {
  if (open_flag_) discard();
  if (count >= records_.size()) return;
  records_.resize(count);
  if (count == 0) {
    chunks_.clear();
    used_ = 0;
    return;
  }
  // The last kept record marks where live fields end: later chunks are freed and later records
  // overwrite the dropped fields.
  const Where& last = records_.back();
  chunks_.resize(last.chunk + 1);
  used_ = last.offset + last.count;
}

// Consumes other; text_shift is the value returned when this list's pool adopted other's pool.
void RecordList::append(RecordList&& other, std::uint64_t text_shift) {
  if (open_flag_ || other.open_flag_) throw std::logic_error("a record is open");
  if (other.records_.empty()) return;
  std::vector<std::uint32_t> key_of(other.key_count());
  // Other's key ids are remapped to this list's ids, adding names it lacks.
  for (std::uint32_t k = 0; k < key_of.size(); ++k) key_of[k] = key(other.key_name(k));
  const auto items_before = static_cast<std::uint32_t>(list_items_.size());
  // Checked before copying so every shifted list position fits in 32 bits.
  check_list_items(list_items_.size() + other.list_items_.size());
  for (TextRef r : other.list_items_) list_items_.push_back(TextRef{r.length() ? r.bits + text_shift : 0});
  for (const Where& w : other.records_) {
    Field* f = other.chunks_[w.chunk].fields.get() + w.offset;
    for (std::uint32_t i = 0; i < w.count; ++i) {
      const FieldKind kind = f[i].kind();
      f[i].key_kind = pack(key_of[f[i].key()], kind);
      // Only nonempty text refs are shifted, so empty texts keep the zero ref; list fields move by
      // the items already held here.
      if (kind == FieldKind::TEXT && TextRef{f[i].payload()}.length()) f[i].set_payload(f[i].payload() + text_shift);
      else if (kind == FieldKind::TEXT_LIST) f[i].lo += items_before;
    }
  }
  const Where& last = other.records_.back();
  // Other's chunks go after this list's, so each moved record's chunk index grows by the old chunk
  // count.
  const auto chunk_shift = static_cast<std::uint32_t>(chunks_.size());
  for (Chunk& c : other.chunks_) chunks_.push_back(std::move(c));
  records_.reserve(records_.size() + other.records_.size());
  for (Where w : other.records_) {
    w.chunk += chunk_shift;
    records_.push_back(w);
  }
  // Other's last chunk is now the last chunk here, so the fill point is the end of its last
  // record.
  used_ = last.offset + last.count;
  // For an item already noted here, the existing joins are kept.
  for (auto& [item, joins] : other.joins_) joins_.try_emplace(item, std::move(joins));
  other.chunks_.clear();
  other.records_.clear();
  other.list_items_.clear();
  other.joins_.clear();
  other.used_ = 0;
}

void RecordList::note_joins(std::string_view item, std::span<const std::uint32_t> joins) {
  // The first joins noted for an item win; later notes are ignored.
  if (joins_.find(std::string(item)) != joins_.end()) return;
  joins_.emplace(std::string(item), std::vector<std::uint32_t>(joins.begin(), joins.end()));
}

// Only the open record is searched.
const Field* RecordList::find(std::uint32_t key) const {
  const Field* b = open_begin();
  for (std::uint32_t i = 0; i < open_.count; ++i)
    if (b[i].key() == key) return b + i;
  return nullptr;
}

// Setting a key already in the open record reuses its field: the kind is replaced and the caller
// writes the new payload.
Field& RecordList::slot(std::uint32_t key, FieldKind kind) {
  // A record holds a few dozen fields at most, so a scan of the open record is the cheapest lookup.
  Field* b = open_begin();
  for (std::uint32_t i = 0; i < open_.count; ++i)
    if (b[i].key() == key) {
      b[i].key_kind = pack(key, kind);
      return b[i];
    }
  // The open record is always in the last chunk. Example: a record of 40000 fields meeting a full
  // chunk moves to a chunk of max(65536, 80002) = 80002 fields, and its old copies become unused
  // space.
  if (used_ == chunks_.back().capacity) {
    // The open record moves whole to a new chunk, twice its size if it has outgrown a chunk.
    const std::size_t capacity = std::max<std::size_t>(kChunkFields, 2 * (open_.count + 1));
    Chunk next{std::make_unique_for_overwrite<Field[]>(capacity), capacity};
    std::copy(b, b + open_.count, next.fields.get());
    chunks_.push_back(std::move(next));
    open_.chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
    open_.offset = 0;
    used_ = open_.count;
    b = open_begin();
  }
  Field& f = b[open_.count++];
  ++used_;
  // New fields start zeroed, so halves a setter leaves alone read as 0.
  f = Field{};
  f.key_kind = pack(key, kind);
  return f;
}

// Assigning a whole Field clears any payload left from an earlier value of the same key.
void RecordList::set_absent(std::uint32_t key) { slot(key, FieldKind::ABSENT) = Field{pack(key, FieldKind::ABSENT)}; }

void RecordList::set_integer(std::uint32_t key, std::int64_t v) {
  // Negative values are kept as their two's-complement bits.
  slot(key, FieldKind::INTEGER).set_payload(static_cast<std::uint64_t>(v));
}

void RecordList::set_real(std::uint32_t key, double v) {
  slot(key, FieldKind::REAL).set_payload(std::bit_cast<std::uint64_t>(v));
}

void RecordList::set_text_ref(std::uint32_t key, TextRef ref) { slot(key, FieldKind::TEXT).set_payload(ref.bits); }

void RecordList::set_text(std::uint32_t key, std::string_view text) { set_text_ref(key, texts_->add(text)); }

// Equal shared texts get one stored copy, while set_text stores every call's text anew.
void RecordList::set_shared_text(std::uint32_t key, std::string_view text) {
  set_text_ref(key, texts_->intern(text));
}

// Items are interned; the field's lo holds the first item's index in list_items_ and hi the item
// count.
void RecordList::set_text_list(std::uint32_t key, std::span<const std::string_view> items) {
  const std::uint64_t first = list_items_.size();
  for (std::string_view s : items) list_items_.push_back(texts_->intern(s));
  check_list_items(list_items_.size());
  Field& f = slot(key, FieldKind::TEXT_LIST);
  f.lo = static_cast<std::uint32_t>(first);
  f.hi = static_cast<std::uint32_t>(items.size());
}

std::span<const Field> RecordList::fields(std::size_t record) const {
  const Where& w = records_[record];
  return {chunks_[w.chunk].fields.get() + w.offset, w.count};
}

std::span<const Field> RecordList::open_fields() const { return {open_begin(), open_.count}; }

std::string_view RecordList::text(const Field& f) const { return texts_->view(TextRef{f.payload()}); }

std::span<const TextRef> RecordList::list(const Field& f) const { return {list_items_.data() + f.lo, f.hi}; }

FieldValue RecordList::value(const Field& f) const {
  switch (f.kind()) {
    case FieldKind::ABSENT: return Absent{};
    case FieldKind::INTEGER: return f.integer();
    case FieldKind::REAL: return f.real();
    case FieldKind::TEXT: return std::string(text(f));
    case FieldKind::TEXT_LIST: {
      std::vector<std::string> items;
      for (TextRef r : list(f)) items.emplace_back(texts_->view(r));
      return items;
    }
  }
  // Reached only for a kind value outside the listed ones.
  return Absent{};
}

MaterializedRecord RecordList::record(std::size_t i) const {
  MaterializedRecord out;
  for (const Field& f : fields(i)) out.emplace_back(std::string(key_name(f.key())), value(f));
  return out;
}

// ---- tables ----

std::vector<std::uint32_t> column_order(const RecordList& records, std::vector<std::string>& names) {
  // UINT32_MAX marks keys no record uses; such keys get no column.
  std::vector<std::uint32_t> column(records.key_count(), UINT32_MAX);
  for (std::size_t r = 0; r < records.size(); ++r)
    for (const Field& f : records.fields(r))
      if (column[f.key()] == UINT32_MAX) {
        column[f.key()] = static_cast<std::uint32_t>(names.size());
        names.emplace_back(records.key_name(f.key()));
      }
  return column;
}

RecordTable table_from_records(const RecordList& records) {
  RecordTable t;
  std::vector<std::uint32_t> column = column_order(records, t.columns);
  t.rows = records.size();
  // Cells are held per column; a record lacking a key leaves a default-constructed value in that
  // column.
  t.cells.assign(t.columns.size(), std::vector<FieldValue>(t.rows));
  for (std::size_t r = 0; r < records.size(); ++r)
    for (const Field& f : records.fields(r)) t.cells[column[f.key()]][r] = records.value(f);
  t.joins = records.joins();
  return t;
}

Table cell_table_from_records(const RecordList& records) {
  std::vector<std::string> names;
  std::vector<std::uint32_t> column = column_order(records, names);
  std::vector<std::vector<Cell>> cells(names.size(), std::vector<Cell>(records.size()));
  for (std::size_t r = 0; r < records.size(); ++r)
    for (const Field& f : records.fields(r)) {
      Cell& c = cells[column[f.key()]][r];
      switch (f.kind()) {
        case FieldKind::ABSENT: c = Missing{}; break;
        case FieldKind::INTEGER: c = f.integer(); break;
        case FieldKind::REAL: c = f.real(); break;
        case FieldKind::TEXT: c = std::string(records.text(f)); break;
        case FieldKind::TEXT_LIST: {
          // Items join with "," and no space: ['a', 'b'] gives "a,b", and an empty list gives an
          // empty text.
          std::string joined;
          bool first = true;
          for (TextRef item : records.list(f)) {
            if (!first) joined += ',';
            joined += records.text(item);
            first = false;
          }
          c = std::move(joined);
          break;
        }
      }
    }
  Table t;
  for (std::size_t i = 0; i < names.size(); ++i) t.add_column(std::move(names[i]), std::move(cells[i]));
  return t;
}

}  // namespace zn::ifc
