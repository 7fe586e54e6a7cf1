// Opening a file: reading it in, the header, the data sections and the id index; and the
// File members that answer from them, up to the check of every instance (validate).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "ifc/step/scan.hpp"
#include "ifc/step/step_text.hpp"

namespace zn::step {

namespace detail {

// Maps private anonymous memory without reserving swap for it and throws std::bad_alloc instead of
// returning MAP_FAILED, so callers never see a failed mapping.
void* map_anonymous(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // The threshold is 4 MiB; the advice is a hint only, and its result is ignored.
  if (bytes >= (4u << 20)) madvise(p, bytes, MADV_HUGEPAGE);  // first touch is cheaper
#endif
  return p;
}

// The size must be the one given to map_anonymous for this mapping.
void unmap_anonymous(void* p, size_t bytes) { munmap(p, bytes); }

// text_begin points at the '#', so the digits start one byte later and stop at the first
// non-digit: for "#125=" the value goes 1, 12, 125.
uint32_t FileData::id(uint32_t i) const {
  const char* p = text_begin(i) + 1;
  uint32_t id = 0;
  while (is_digit(static_cast<unsigned char>(*p))) id = id * 10 + static_cast<uint32_t>(*p++ - '0');
  return id;
}

// Only spans of 256 bytes or less are scanned, which keeps the cost of a prefetch small; each '#'
// found is read as an id, and the text of the instance it names is prefetched.
void FileData::prefetch_references(const char* p, const char* end) const {
  if (end - p > 256) return;
  while ((p = static_cast<const char*>(std::memchr(p, '#', static_cast<size_t>(end - p))))) {
    uint64_t id = 0;
    const char* q = read_id(++p, end, &id);
    // q > p means at least one digit was read; ids that are kNone or name no instance in the file
    // are skipped.
    const uint32_t i = q > p && id != kNone ? index_of(static_cast<uint32_t>(id)) : kNone;
    if (i != kNone) prefetch_text(i);
    p = q;
  }
}

// The layout is the one build_id_index chose. In the consecutive case the unsigned subtraction
// wraps ids below first_id to large values: with first_id 10 and 5 instances, id 12 gives 2 and id
// 9 gives kNone.
uint32_t FileData::index_of(uint32_t id) const {
  if (id_index == IdIndex::CONSECUTIVE) return id - first_id < count() ? id - first_id : kNone;
  if (id_index == IdIndex::DENSE) return id < dense.size() ? dense[id] : kNone;
  // The pair (id, 0) sorts no later than any entry with that id, so lower_bound finds the first of
  // them.
  auto it = std::lower_bound(sparse.begin(), sparse.end(), std::make_pair(id, 0u));
  return it != sparse.end() && it->first == id ? it->second : kNone;
}

// Names are upper-cased in ASCII before the lookup, so "IfcFoo" and "IFCFOO" share one number.
// Numbers follow the schema's entities: entity_count, entity_count + 1 and so on. Once
// kManyUnknown is reached, every new name gets kManyUnknown, and class_name reads it back from the
// text.
uint16_t FileData::intern_unknown(const char* p, size_t n) {
  std::string name(p, n);
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  std::lock_guard lock(unknown_mutex);
  auto it = unknown_by_name.find(name);
  if (it != unknown_by_name.end()) return it->second;
  const size_t type = schema->table->entity_count + unknown_names.size();
  if (type >= kManyUnknown) return kManyUnknown;
  unknown_names.push_back(name);
  unknown_by_name.emplace(name, static_cast<uint16_t>(type));
  return static_cast<uint16_t>(type);
}

// A text written in memory replaces the scanned one; the emptiness test keeps files never written
// from paying for a map lookup.
const char* FileData::text_begin(uint32_t i) const {
  if (!overrides.empty()) {
    auto it = overrides.find(i);
    if (it != overrides.end()) return it->second->data();
  }
  return base + offset(i);
}

// For a replaced instance the bound is the end of its replacement string.
const char* FileData::text_end(uint32_t i) const {
  if (!overrides.empty()) {
    auto it = overrides.find(i);
    if (it != overrides.end()) return it->second->data() + it->second->size();
  }
  // Every read stops at the instance's ';', which the scan has found outside strings and
  // comments, so the end of the text bounds reads without cutting them short.
  return base + size;
}

// Turns a byte offset into a line and column and throws; it never returns.
void FileData::fail_offset(uint64_t offset, const std::string& what) const {
  Location l = locate(base, size, offset);
  throw StepError(what, offset, l.line, l.column);
}

// fail_offset throws, so the second call is reached only for pointers outside the file text. The
// end pointer itself still counts as inside.
void FileData::fail_at(const char* p, uint32_t owner, const std::string& what) const {
  if (p >= base && p <= base + size) fail_offset(static_cast<uint64_t>(p - base), what);
  // A replaced text: point at the instance it replaces.
  fail_offset(owner < count() ? offset(owner) : 0, what + " (in a value written in memory)");
}

// Long instances are the ones whose attribute starts are cached; a replacement decides this by its
// own length against kLongInstance, a scanned instance by the bit its record carries.
bool FileData::is_long(uint32_t i) const {
  if (!overrides.empty()) {
    auto it = overrides.find(i);
    if (it != overrides.end()) return it->second->size() > kLongInstance;
  }
  return (records[i] & kLongBit) != 0;
}

// Four cases: a schema entity gives the schema's name, a complex instance an empty view, an
// interned unknown its stored upper-cased name, and an unknown past kManyUnknown its name read
// from the text.
std::string_view FileData::class_name(uint32_t i) const {
  const uint16_t t = type(i);
  if (t < schema->table->entity_count) return schema->entity_name(t);
  if (t == kComplexType) return {};
  if (t != kManyUnknown) return unknown_names[t - schema->table->entity_count];
  // The name as it stands after '#id ='; the scan has checked that it is there.
  const char* p = text_begin(i);
  const char* end = text_end(i);
  while (*p != '=') ++p;
  const char* bad = nullptr;
  p = skip_space(p + 1, end, &bad);
  const char* name = p;
  while (p < end && (is_name_char(static_cast<unsigned char>(*p)) || *p == '!')) ++p;
  return {name, static_cast<size_t>(p - name)};
}

namespace {

// A cursor p over [p, end) of f's text. Every failure throws through fail_offset with an offset
// from f.base, so p must lie inside the file text.
struct Parser {
  FileData& f;
  const char* p;
  const char* end;

  [[noreturn]] void fail(const char* where, const std::string& what) {
    f.fail_offset(static_cast<uint64_t>(where - f.base), what);
  }
  // Skips spaces and comments; a null result means a comment never closed, reported where it
  // starts.
  void space() {
    const char* bad = nullptr;
    const char* q = skip_space(p, end, &bad);
    if (!q) fail(bad, "unterminated comment");
    p = q;
  }
  // Matches case-sensitively and refuses a longer name: "DATAX" does not match "DATA". On a failed
  // match p stays after the skipped space.
  bool keyword(std::string_view k) {
    space();
    if (static_cast<size_t>(end - p) < k.size() || std::memcmp(p, k.data(), k.size()) != 0) return false;
    const char* after = p + k.size();
    if (after < end && is_name_char(static_cast<unsigned char>(*after))) return false;
    p = after;
    return true;
  }
  void expect(char c, const char* what) {
    space();
    if (p >= end || *p != c) fail(p < end ? p : end, what);
    ++p;
  }
  // Reads one value of any kind and moves p past it; errors are reported where read_value found
  // them.
  Token value() {
    space();
    Token t;
    const char* where = nullptr;
    std::string what;
    if (!read_value(p, end, &t, &where, &what)) fail(where, what);
    p = t.end;
    return t;
  }
  // The items of a list token.
  std::vector<Token> items(const Token& list) {
    std::vector<Token> out;
    Parser q{f, list.begin + 1, list.end - 1};
    q.space();
    if (q.p >= q.end) return out;
    for (;;) {
      out.push_back(q.value());
      q.space();
      if (q.p >= q.end) return out;
      if (*q.p != ',') q.fail(q.p, "expected ',' between list items");
      ++q.p;
    }
  }
};

// Only a string token yields text, decoded between its quotes; any other kind, including an absent
// argument, gives an empty string.
std::string text_of(const Token& t) {
  std::string s;
  if (t.kind == Kind::STRING) decode_string(t.begin + 1, t.end - 1, &s);
  return s;
}

// A list gives one text per item, with non-strings empty; a single string gives one text; anything
// else gives none.
std::vector<std::string> texts_of(Parser& ps, const Token& t) {
  std::vector<std::string> out;
  if (t.kind == Kind::LIST)
    for (const Token& i : ps.items(t)) out.push_back(text_of(i));
  else if (t.kind == Kind::STRING)
    out.push_back(text_of(t));
  return out;
}

// Reads the header section; returns where FILE_SCHEMA stands.
const char* read_header(Parser& ps) {
  // Each header entity is a name, a bracketed list and ';'. Names other than the three below are
  // read and ignored; FILE_DESCRIPTION and FILE_NAME may repeat, with the last one kept.
  Header& h = ps.f.header;
  const char* schema_at = nullptr;
  bool have_description = false, have_name = false;
  for (;;) {
    ps.space();
    if (ps.p >= ps.end) ps.fail(ps.end, "unexpected end of file in the header (no ENDSEC)");
    if (ps.keyword("ENDSEC")) {
      ps.expect(';', "expected ';' after ENDSEC");
      break;
    }
    const char* at = ps.p;
    if (!is_name_start(static_cast<unsigned char>(*ps.p))) ps.fail(at, "expected a header entity");
    while (ps.p < ps.end && is_name_char(static_cast<unsigned char>(*ps.p))) ++ps.p;
    const std::string_view name(at, static_cast<size_t>(ps.p - at));
    ps.space();
    if (ps.p >= ps.end || *ps.p != '(') ps.fail(at, "expected '(' after a header entity name");
    Token params = ps.value();
    ps.expect(';', "expected ';' after a header entity");
    std::vector<Token> v = ps.items(params);
    // An argument past the end of the list is an UNSET token, which text_of and texts_of turn into
    // empty text.
    auto arg = [&](size_t i) { return i < v.size() ? v[i] : Token{Kind::UNSET, at, at, nullptr}; };
    if (name == "FILE_DESCRIPTION") {
      have_description = true;
      h.description = texts_of(ps, arg(0));
      h.implementation_level = text_of(arg(1));
    } else if (name == "FILE_NAME") {
      have_name = true;
      h.name = text_of(arg(0));
      h.time_stamp = text_of(arg(1));
      h.author = texts_of(ps, arg(2));
      h.organization = texts_of(ps, arg(3));
      h.preprocessor_version = text_of(arg(4));
      h.originating_system = text_of(arg(5));
      h.authorization = text_of(arg(6));
    } else if (name == "FILE_SCHEMA") {
      if (schema_at) ps.fail(at, "FILE_SCHEMA stands twice in the header");
      schema_at = at;
      h.schema_identifiers = texts_of(ps, arg(0));
      // A bare string or an empty list is refused here, so schema_identifiers[0] exists for every
      // caller after this.
      if (arg(0).kind != Kind::LIST || h.schema_identifiers.empty())
        ps.fail(at, "FILE_SCHEMA names no schema");
    }
  }
  if (!have_description) ps.fail(ps.p, "the header has no FILE_DESCRIPTION");
  if (!have_name) ps.fail(ps.p, "the header has no FILE_NAME");
  if (!schema_at) ps.fail(ps.p, "the header has no FILE_SCHEMA");
  return schema_at;
}

// A text of the file as it may stand in a one-line message: control characters escaped.
std::string escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      static const char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// IFC2X3, IFC4 and IFC4X3_ADD2 have tables; other identifiers of the family are read with the
// nearest one so that the caller can see and refuse them.
bool schema_for(const std::string& identifier, Schema* out) {
  std::string n;
  for (char c : identifier) {
    if (!is_name_char(static_cast<unsigned char>(c))) break;
    n.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
  }
  if (n.rfind("IFC2X", 0) == 0) *out = Schema::IFC2X3;
  else if (n.rfind("IFC4X", 0) == 0 && n.size() > 5 && n[5] >= '3' && n[5] <= '9') *out = Schema::IFC4X3_ADD2;
  else if (n.rfind("IFC4", 0) == 0) *out = Schema::IFC4;
  else return false;
  return true;
}

// When the scan found consecutive ids, nothing is built. Otherwise DENSE is used while max_id <=
// 2n + 2^20: for 1000 instances, max id 1,050,000 is below 1,050,576, so a table of max_id + 1
// slots is kept. Larger ids get sorted (id, index) pairs instead.
void build_id_index(FileData& f, const ScanOut& scan) {
  const PodArray<uint32_t>& ids = scan.ids;
  const size_t n = ids.size();
  const uint32_t max_id = scan.max_id;
  f.first_id = scan.first_id;
  f.id_index = scan.consecutive ? FileData::IdIndex::CONSECUTIVE
               : max_id <= 2 * n + (1u << 20) ? FileData::IdIndex::DENSE
                                              : FileData::IdIndex::SPARSE;
  if (scan.consecutive) return;
  auto duplicate = [&](size_t i) {
    f.fail_offset(f.offset(static_cast<uint32_t>(i)), "instance id #" + std::to_string(ids[i]) + " stands twice");
  };
  if (f.id_index == FileData::IdIndex::DENSE) {
    f.dense.reserve(static_cast<size_t>(max_id) + 1);
    f.dense.resize(static_cast<size_t>(max_id) + 1);
    // Every slot starts as all-one bytes, the empty mark that the duplicate check below compares
    // with kNone.
    std::memset(f.dense.data(), 0xFF, f.dense.size() * sizeof(uint32_t));
    for (size_t i = 0; i < n; ++i) {
      uint32_t& slot = f.dense[ids[i]];
      // The second instance with a given id is the one reported.
      if (slot != kNone) duplicate(i);
      slot = static_cast<uint32_t>(i);
    }
  } else {
    f.sparse.reserve(n);
    for (size_t i = 0; i < n; ++i) f.sparse.emplace_back(ids[i], static_cast<uint32_t>(i));
    // Sorting brings equal ids next to each other; the later of the two in file order is reported,
    // as in the dense case.
    std::sort(f.sparse.begin(), f.sparse.end());
    for (size_t i = 1; i < n; ++i)
      if (f.sparse[i].first == f.sparse[i - 1].first)
        duplicate(std::max(f.sparse[i].second, f.sparse[i - 1].second));
  }
}

// The order is fixed: an optional UTF-8 byte order mark, ISO-10303-21;, HEADER;, the header, a
// known IFC schema, one or more DATA sections, and END-ISO-10303-21;. All DATA sections add to one
// ScanOut.
void parse(FileData& f) {
  Parser ps{f, f.base, f.base + f.size};
  if (f.size >= 3 && std::memcmp(ps.p, "\xEF\xBB\xBF", 3) == 0) ps.p += 3;
  if (!ps.keyword("ISO-10303-21"))
    ps.fail(ps.p < ps.end ? ps.p : f.base, "not a STEP file: it does not begin with ISO-10303-21;");
  ps.expect(';', "expected ';' after ISO-10303-21");
  if (!ps.keyword("HEADER")) ps.fail(ps.p, "expected HEADER;");
  ps.expect(';', "expected ';' after HEADER");
  const char* schema_at = read_header(ps);
  Schema schema;
  // read_header guarantees a first identifier.
  if (!schema_for(f.header.schema_identifiers[0], &schema))
    ps.fail(schema_at, "FILE_SCHEMA '" + escaped(f.header.schema_identifiers[0]) + "' is not an IFC schema");
  f.schema = &SchemaInfo::get(schema);

  ScanOut out;
  bool any = false;
  for (;;) {
    ps.space();
    if (ps.keyword("DATA")) {
      ps.space();
      // A bracketed parameter list after DATA is read and discarded.
      if (ps.p < ps.end && *ps.p == '(') ps.value();
      ps.expect(';', "expected ';' after DATA");
      ps.p = scan_data(f, ps.p, out);
      ps.keyword("ENDSEC");
      ps.expect(';', "expected ';' after ENDSEC");
      any = true;
    } else if (ps.keyword("END-ISO-10303-21")) {
      ps.expect(';', "expected ';' after END-ISO-10303-21");
      break;  // anything after the end marker is not part of the exchange structure
    } else if (ps.p >= ps.end) {
      ps.fail(ps.end, any ? "unexpected end of file (no END-ISO-10303-21;)"
                          : "unexpected end of file (no DATA section)");
    } else {
      ps.fail(ps.p, any ? "expected DATA or END-ISO-10303-21" : "expected DATA");
    }
  }
  f.records = std::move(out.records);
  // The references still in the working buffer become the last run, so scan_refs holds them all.
  if (out.refs.size()) out.ref_runs.push_back(std::move(out.refs));
  f.scan_refs = std::move(out.ref_runs);
  build_id_index(f, out);
}

}  // namespace

}  // namespace detail

StepError::StepError(const std::string& message, uint64_t offset, uint32_t line, uint32_t column)
    : std::runtime_error(line ? "line " + std::to_string(line) + ", column " + std::to_string(column) +
                                    ": " + message
                              : message),
      message_(message),
      offset_(offset),
      line_(line),
      column_(column) {}

namespace {

// Reads bytes [from, to) of the file into buffer + from; returns what went wrong, or nothing.
std::string read_range(int fd, char* buffer, size_t from, size_t to) {
  // pread takes its own offset, so two threads can read one descriptor at once. Each call asks for
  // at most 1 GiB; EINTR is retried, short reads continue, and a read of 0 means the file shrank.
  for (size_t at = from; at < to;) {
    const ssize_t r = ::pread(fd, buffer + at, std::min<size_t>(to - at, size_t{1} << 30), static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::strerror(errno);
    if (r == 0) return "the file became shorter while it was read";
    at += static_cast<size_t>(r);
  }
  return {};
}

}  // namespace

// Only regular files are accepted. The whole file is read into memory and parsed; an empty file
// keeps size 0 and fails in parse as not a STEP file.
File::File(const std::string& path) : d_(std::make_unique<detail::FileData>()) {
  // Not blocking: opening a FIFO for reading would wait for a writer, and it is refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw StepError("cannot open " + path + ": " + std::strerror(errno), 0, 0, 0);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw StepError("cannot open " + path + ": not a regular file", 0, 0, 0);
  const size_t size = static_cast<size_t>(st.st_size);
  // A non-null base even when the file is empty.
  d_->base = "";
  if (size) {
    d_->text.reserve(size);
    char* to = d_->text.data();
    // Copying the file in and faulting in its memory takes a core at full speed: a large file
    // is read in two halves at once.
    std::string error;  // of the second half
    // Files of 8 MiB and up are split: for 100 MiB, a thread reads the second 50 MiB while this
    // one reads the first.
    const size_t half = size >= (8u << 20) ? size / 2 : size;
    std::thread second;
    if (half < size) second = std::thread([&] { error = read_range(fd, to, half, size); });
    std::string first = read_range(fd, to, 0, half);
    // The join comes before error is read and before any throw, because destroying a thread that
    // is still joinable terminates the program.
    if (second.joinable()) second.join();
    // An error in the first half is reported in preference to one in the second.
    if (first.empty()) first = error;
    if (!first.empty()) throw StepError("cannot read " + path + ": " + first, 0, 0, 0);
    d_->text.resize(size);
    d_->base = to;
  }
  d_->size = size;
  detail::parse(*d_);
}

// The bytes are copied, so the File does not depend on the caller's buffer staying alive.
File File::from_bytes(std::string_view bytes) {
  File f;
  f.d_ = std::make_unique<detail::FileData>();
  f.d_->copy.reset(new char[bytes.size()]);
  std::memcpy(f.d_->copy.get(), bytes.data(), bytes.size());
  f.d_->base = f.d_->copy.get();
  f.d_->size = bytes.size();
  detail::parse(*f.d_);
  return f;
}

File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;
File::~File() = default;

const Header& File::header() const { return d_->header; }
// parse refuses a header without a schema identifier, so [0] exists.
const std::string& File::schema_identifier() const { return d_->header.schema_identifiers[0]; }
Schema File::schema() const { return d_->schema->schema; }
size_t File::size() const { return d_->count(); }

// index is the position in file order, not the '#' id; by_id maps ids.
Instance File::operator[](size_t index) const { return Instance(d_.get(), static_cast<uint32_t>(index)); }

// An id with no instance gives an empty Instance rather than an error.
Instance File::by_id(uint32_t id) const {
  uint32_t i = d_->index_of(id);
  return i == detail::kNone ? Instance() : Instance(d_.get(), i);
}

// Names are looked up in this file's schema only; an unknown name gives an empty EntityType.
EntityType File::entity_type(std::string_view name) const {
  uint16_t e = d_->schema->find_entity(name.data(), name.size());
  return e == detail::kNoType ? EntityType() : d_->schema->entity(e);
}

std::vector<Instance> File::instances_of(std::string_view type_name) const {
  EntityType t = entity_type(type_name);
  if (!t) throw std::invalid_argument("no entity " + std::string(type_name) + " in " +
                                      std::string(schema_name(schema())));
  return instances_of(t);
}

// A type from another schema matches nothing. Type lo and its subtypes hold the numbers [lo,
// entities[lo].end), so one unsigned comparison tests the range: with lo 40 and end 45 (span 5),
// type 43 gives 3 and matches, while type 38 wraps to 65534 and does not.
std::vector<Instance> File::instances_of(EntityType type) const {
  std::vector<Instance> out;
  if (!type || type.schema_ != d_->schema) return out;
  const uint16_t lo = type.index_;
  const uint16_t span = static_cast<uint16_t>(d_->schema->table->entities[lo].end - lo);
  const uint64_t* r = d_->records.data();
  const size_t n = d_->count();
  for (size_t i = 0; i < n; ++i)
    if (static_cast<uint16_t>((r[i] >> 48) - lo) < span) out.push_back(Instance(d_.get(), static_cast<uint32_t>(i)));
  return out;
}

// Checks each instance's values in file order; the first bad one throws.
void File::validate() const {
  for (uint32_t i = 0; i < d_->count(); ++i) detail::instance_text(*d_, i, detail::TextCheck::VALUES);
}

}  // namespace zn::step
