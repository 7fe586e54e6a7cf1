// Instances and values: attributes decoded on demand from the file text.
#include <algorithm>
#include <charconv>
#include <shared_mutex>

#include "ifc/step/detail.hpp"

namespace zn::step {

namespace detail {
namespace {

struct Head {
  const char* list;  // the '(' of the attribute list (of the partial entity list when complex)
  const char* end;
};

// Skips '#id = NAME' of instance i; the scan has checked this framing.
Head head(const FileData& f, uint32_t i) {
  const char* p = f.text_begin(i);
  const char* end = f.text_end(i);
  ++p;
  while (is_digit(static_cast<unsigned char>(*p))) ++p;
  const char* bad = nullptr;
  if (*p != '=') p = skip_space(p, end, &bad);
  ++p;
  if (*p == '(') return {p, end};
  if (!is_name_char(static_cast<unsigned char>(*p)) && *p != '!') p = skip_space(p, end, &bad);
  // A schema entity's name stands in the text with the length of its schema name.
  const uint16_t type = f.type(i);
  if (type < f.schema->table->entity_count) p += f.schema->entity_name(type).size();
  else while (is_name_char(static_cast<unsigned char>(*p)) || *p == '!') ++p;
  if (*p != '(') p = skip_space(p, end, &bad);
  return {p, end};
}

const char* space_or_fail(const FileData& f, const char* p, const char* end, uint32_t owner) {
  const char* bad = nullptr;
  const char* q = skip_space(p, end, &bad);
  if (!q) f.fail_at(bad, owner, "unterminated comment");
  return q;
}

Token token_or_fail(const FileData& f, const char* p, const char* end, uint32_t owner) {
  Token t;
  const char* where = nullptr;
  std::string what;
  if (!read_value(p, end, &t, &where, &what)) f.fail_at(where, owner, what);
  return t;
}

Value make_value(const FileData* f, const Token& t, uint32_t owner);

// Reads the item at p inside a list that ends at list_end (its ')'); sets *next to the start
// of the following item or to list_end.
Token list_item(const FileData& f, const char* p, const char* list_end, uint32_t owner, const char** next) {
  Token t = token_or_fail(f, p, list_end, owner);
  const char* q = space_or_fail(f, t.end, list_end, owner);
  if (q < list_end) {
    if (*q != ',') f.fail_at(q, owner, "expected ',' or ')' after a list item");
    q = space_or_fail(f, q + 1, list_end, owner);
    if (q >= list_end) f.fail_at(q, owner, "expected a list item after ','");
  }
  *next = q;
  return t;
}

// Reads the items of the list that opens at `open` one by one, finding the list's end on the
// way, so that reading one attribute does not first skip over all of them.
class Items {
 public:
  Items(const FileData& f, const char* open, const char* limit, uint32_t owner)
      : f_(f), limit_(limit), owner_(owner) {
    p_ = space_or_fail(f, open + 1, limit, owner);
    if (p_ < limit && *p_ == ')') close_ = p_;
  }
  bool done() const { return close_ != nullptr; }
  const char* position() const { return p_; }
  const char* close() const { return close_; }  // the list's ')', once done
  Token next() {
    Token t = token_or_fail(f_, p_, limit_, owner_);
    const char* q = space_or_fail(f_, t.end, limit_, owner_);
    if (q < limit_ && *q == ',') {
      q = space_or_fail(f_, q + 1, limit_, owner_);
      if (q >= limit_ || *q == ')') f_.fail_at(q < limit_ ? q : t.end, owner_, "expected a list item after ','");
      p_ = q;
    } else if (q < limit_ && *q == ')') {
      close_ = q;
    } else {
      f_.fail_at(q < limit_ ? q : t.end, owner_, "expected ',' or ')' after a list item");
    }
    return t;
  }

 private:
  const FileData& f_;
  const char* p_;
  const char* limit_;
  uint32_t owner_;
  const char* close_ = nullptr;
};

// The offsets from h.list to each attribute of long instance i, then to the list's ')'. Built
// once per instance in one pass; later reads of any attribute go straight to it.
const std::vector<uint32_t>& attribute_starts(const FileData& f, uint32_t i, const Head& h) {
  {
    std::shared_lock lock(f.starts_mutex);
    auto it = f.attribute_starts.find(i);
    if (it != f.attribute_starts.end()) return it->second;
  }
  std::vector<uint32_t> at;
  Items items(f, h.list, h.end, i);
  while (!items.done()) {
    at.push_back(static_cast<uint32_t>(items.position() - h.list));
    items.next();
  }
  at.push_back(static_cast<uint32_t>(items.close() - h.list));
  std::unique_lock lock(f.starts_mutex);
  // Elements are never erased while readers run, so the reference stays valid.
  return f.attribute_starts.emplace(i, std::move(at)).first->second;
}

void normalized(const FileData& f, const Token& t, uint32_t owner, std::string* out, int depth,
                bool check_refs);

void normalized_list(const FileData& f, const char* open, const char* close, uint32_t owner,
                     std::string* out, int depth, bool check_refs) {
  if (depth > kMaxDepth) f.fail_at(open, owner, "lists nested too deeply");
  out->push_back('(');
  const char* p = space_or_fail(f, open + 1, close, owner);
  bool first = true;
  while (p < close) {
    if (!first) out->push_back(',');
    first = false;
    Token t = list_item(f, p, close, owner, &p);
    normalized(f, t, owner, out, depth + 1, check_refs);
  }
  out->push_back(')');
}

void normalized(const FileData& f, const Token& t, uint32_t owner, std::string* out, int depth,
                bool check_refs) {
  switch (t.kind) {
    case Kind::LIST:
      normalized_list(f, t.begin, t.end - 1, owner, out, depth, check_refs);
      return;
    case Kind::TYPED: {
      std::string_view name(t.begin, static_cast<size_t>(t.name_end - t.begin));
      uint16_t type = f.schema->find_type(name);
      uint16_t entity = type == kNoType ? f.schema->find_entity(name.data(), name.size()) : kNoType;
      if (type != kNoType) out->append(f.schema->type_name(type));
      else if (entity != kNoType) out->append(f.schema->entity_name(entity));
      else out->append(name);
      out->push_back('(');
      const char* p = space_or_fail(f, t.name_end, t.end, owner);
      p = space_or_fail(f, p + 1, t.end, owner);
      Token inner = token_or_fail(f, p, t.end, owner);
      normalized(f, inner, owner, out, depth + 1, check_refs);
      out->push_back(')');
      return;
    }
    case Kind::REFERENCE:
      if (check_refs) make_value(&f, t, owner).as_instance();
      break;
    case Kind::INTEGER:
      if (check_refs) make_value(&f, t, owner).as_integer();
      break;
    case Kind::REAL:
      if (check_refs) make_value(&f, t, owner).as_real();
      break;
    default:
      break;
  }
  out->append(t.begin, t.end);
}

Value make_value(const FileData* f, const Token& t, uint32_t owner) {
  return FileData::value(f, t, owner);
}

// Instance text from '#' on, normalized; also checks the ';' after the attribute list.
std::string instance_text(const FileData& f, uint32_t i, bool check_refs) {
  Head h = head(f, i);
  std::string out = detail::ref_text(f.id(i)) + "=";
  const uint16_t type = f.type(i);
  if (type == kComplexType) {
    // (NAME(...) NAME(...))
    Token all = token_or_fail(f, h.list, h.end, i);
    const char* close = all.end - 1;
    out.push_back('(');
    const char* p = space_or_fail(f, h.list + 1, close, i);
    while (p < close) {
      const char* name = p;
      while (p < close && is_name_char(static_cast<unsigned char>(*p))) ++p;
      if (p == name) f.fail_at(name, i, "expected an entity name in a complex instance");
      uint16_t e = f.schema->find_entity(name, static_cast<size_t>(p - name));
      if (e != kNoType) out.append(f.schema->entity_name(e));
      else out.append(name, p);
      p = space_or_fail(f, p, close, i);
      if (p >= close || *p != '(') f.fail_at(p, i, "expected '(' in a complex instance");
      Token params = token_or_fail(f, p, close, i);
      normalized(f, params, i, &out, 1, check_refs);
      p = space_or_fail(f, params.end, close, i);
    }
    out.push_back(')');
    h.list = all.begin;
    const char* q = space_or_fail(f, all.end, h.end, i);
    if (q >= h.end || *q != ';') f.fail_at(q, i, "expected ';' after the instance");
    return out;
  }
  out.append(f.class_name(i));
  Token params = token_or_fail(f, h.list, h.end, i);
  normalized(f, params, i, &out, 0, check_refs);
  if (check_refs && type < f.schema->table->entity_count) {
    // Every attribute the entity declares must be written, $ where it is unset. More than
    // declared is left alone: real exporters write attributes of a later schema version.
    size_t written = 0;
    for (Items items(f, h.list, h.end, i); !items.done(); ++written) items.next();
    const size_t declared = f.schema->attributes[type].size();
    if (written < declared)
      f.fail_offset(f.offset(i), ref_text(f.id(i)) + "=" + std::string(f.class_name(i)) + " has " +
                                     std::to_string(written) + " attributes; the entity has " +
                                     std::to_string(declared));
  }
  const char* q = space_or_fail(f, params.end, h.end, i);
  if (q >= h.end || *q != ';') f.fail_at(q, i, "expected ';' after the instance");
  return out;
}

}  // namespace

Value FileData::value(const FileData* f, const Token& t, uint32_t owner) {
  Value v;
  v.file_ = f;
  v.begin_ = t.begin;
  v.end_ = t.end;
  v.owner_ = owner;
  v.kind_ = t.kind;
  return v;
}

}  // namespace detail

using detail::kNone;

// ---- Instance ----

uint32_t Instance::id() const { return file_->id(index_); }

EntityType Instance::type() const {
  const uint16_t t = file_->type(index_);
  return t < file_->schema->table->entity_count ? file_->schema->entity(t) : EntityType();
}

std::string_view Instance::class_name() const { return file_->class_name(index_); }

bool Instance::is_complex() const { return file_->type(index_) == detail::kComplexType; }

bool Instance::is_a(std::string_view type_name) const {
  uint16_t e = file_->schema->find_entity(type_name.data(), type_name.size());
  return e != detail::kNoType && is_a(file_->schema->entity(e));
}

bool Instance::is_a(EntityType t) const { return type().is_subtype_of(t); }

size_t Instance::attribute_count() const {
  if (is_complex()) return 0;
  detail::Head h = detail::head(*file_, index_);
  if (file_->is_long(index_)) return detail::attribute_starts(*file_, index_, h).size() - 1;
  size_t n = 0;
  for (detail::Items items(*file_, h.list, h.end, index_); !items.done(); ++n) items.next();
  return n;
}

Value Instance::attributes() const {
  if (is_complex()) file_->fail_offset(file_->offset(index_), "a complex instance has no attributes by position");
  detail::Head h = detail::head(*file_, index_);
  return detail::FileData::value(file_, detail::token_or_fail(*file_, h.list, h.end, index_), index_);
}

Value Instance::attribute(size_t i) const {
  if (is_complex()) file_->fail_offset(file_->offset(index_), "a complex instance has no attributes by position");
  detail::Head h = detail::head(*file_, index_);
  const char* p;
  if (file_->is_long(index_)) {
    const std::vector<uint32_t>& starts = detail::attribute_starts(*file_, index_, h);
    p = h.list + starts[std::min(i, starts.size() - 1)];
  } else {
    const char* where = nullptr;
    std::string what;
    p = detail::find_item(h.list, h.end, i, &where, &what);
    if (!p) file_->fail_at(where, index_, what);
  }
  if (p < h.end && *p == ')')
    file_->fail_at(h.list, index_, detail::ref_text(id()) + " has no attribute " + std::to_string(i + 1));
  return detail::FileData::value(file_, detail::token_or_fail(*file_, p, h.end, index_), index_);
}

static size_t attribute_position(const Instance& inst, const detail::FileData* f, std::string_view name) {
  EntityType t = inst.type();
  std::optional<size_t> i = t ? t.attribute_index(name) : std::nullopt;
  if (!i)
    f->fail_offset(f->offset(static_cast<uint32_t>(inst.index())), std::string(inst.is_complex() ? "complex instance" : inst.class_name()) +
                                                  " has no attribute " + std::string(name));
  return *i;
}

Value Instance::attribute(std::string_view name) const {
  return attribute(attribute_position(*this, file_, name));
}

void Instance::set_attribute(std::string_view name, std::string_view step_value) {
  set_attribute(attribute_position(*this, file_, name), step_value);
}

void Instance::set_attribute(size_t i, std::string_view step_value) {
  // The new value must be exactly one well-formed value.
  {
    detail::Token t;
    const char* where = nullptr;
    std::string what;
    const char* b = step_value.data();
    const char* e = b + step_value.size();
    const char* bad = nullptr;
    const char* p = detail::skip_space(b, e, &bad);
    if (!p || !detail::read_value(p, e, &t, &where, &what) || detail::skip_space(t.end, e, &bad) != e)
      throw std::invalid_argument("not a STEP value: " + std::string(step_value));
    if (t.kind == Kind::LIST || t.kind == Kind::TYPED) {
      std::string check;
      detail::normalized(*file_, t, index_, &check, 0, false);
    }
  }
  if (is_complex()) file_->fail_offset(file_->offset(index_), "a complex instance has no attributes by position");
  detail::Head h = detail::head(*file_, index_);
  std::string text = detail::ref_text(id()) + "=" + std::string(class_name()) + "(";
  size_t k = 0;
  for (detail::Items items(*file_, h.list, h.end, index_); !items.done(); ++k) {
    detail::Token t = items.next();
    if (k) text.push_back(',');
    if (k == i) text.append(step_value);
    else text.append(t.begin, t.end);
  }
  if (i >= k) file_->fail_at(h.list, index_, detail::ref_text(id()) + " has no attribute " + std::to_string(i + 1));
  text += ");";
  auto* f = const_cast<detail::FileData*>(file_);
  std::lock_guard lock(f->inverse_mutex);  // writes and the inverse index build exclude each other
  f->override_texts.push_back(std::move(text));
  f->overrides[index_] = &f->override_texts.back();
  f->attribute_starts.erase(index_);  // they point into the text replaced
  f->inverse_built = false;  // the new value may reference other instances
}

std::string Instance::step_text() const { return detail::instance_text(*file_, index_, false); }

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

void File::validate() const {
  for (uint32_t i = 0; i < d_->count(); ++i) detail::instance_text(*d_, i, true);
}

// ---- Value ----

void Value::fail(const std::string& what) const { file_->fail_at(begin_, owner_, what); }

namespace {
// The power of ten of the leading digit of a real's text ("12.5E3" gives 4, "0.01" gives -2).
int64_t decimal_exponent(const char* p, const char* end) {
  if (p < end && (*p == '-' || *p == '+')) ++p;
  int64_t integer_digits = 0, zeros_after_point = 0;
  while (p < end && *p == '0') ++p;
  while (p < end && detail::is_digit(static_cast<unsigned char>(*p))) ++p, ++integer_digits;
  if (p < end && *p == '.') {
    ++p;
    if (integer_digits == 0)
      while (p < end && *p == '0') ++p, ++zeros_after_point;
    while (p < end && detail::is_digit(static_cast<unsigned char>(*p))) ++p;
  }
  int64_t exponent = 0;
  if (p < end && (*p == 'E' || *p == 'e')) {
    ++p;
    const bool negative = p < end && *p == '-';
    p += p < end && (*p == '-' || *p == '+');
    // Saturates: any exponent beyond this range is out of range the same way.
    while (p < end && detail::is_digit(static_cast<unsigned char>(*p)) && exponent < 1000000000) exponent = exponent * 10 + (*p++ - '0');
    if (negative) exponent = -exponent;
  }
  return (integer_digits ? integer_digits - 1 : -(zeros_after_point + 1)) + exponent;
}

const char* kind_name(Kind k) {
  static const char* names[] = {"$", "*", "an integer", "a real", "a string", "an enumeration",
                                "a boolean", "a logical", "a binary", "a reference", "a list",
                                "a typed value"};
  return names[static_cast<int>(k)];
}
}  // namespace

int64_t Value::as_integer() const {
  if (kind_ != Kind::INTEGER) fail(std::string("expected an integer, found ") + kind_name(kind_));
  const char* p = begin_ + (*begin_ == '+');
  int64_t v = 0;
  auto r = std::from_chars(p, end_, v);
  if (r.ec != std::errc() || r.ptr != end_) fail("integer out of range");
  return v;
}

double Value::as_real() const {
  if (kind_ != Kind::REAL && kind_ != Kind::INTEGER)
    fail(std::string("expected a real, found ") + kind_name(kind_));
  const char* p = begin_ + (*begin_ == '+');
  double v = 0;
  auto r = std::from_chars(p, end_, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small for a double reads as zero of its sign, as standard parsers read it; too
    // large is a fault.
    if (decimal_exponent(p, end_) > 0) fail("real out of range");
    return *p == '-' ? -0.0 : 0.0;
  }
  if (r.ec != std::errc() || r.ptr != end_) fail("malformed real");
  return v;
}

bool Value::as_bool() const {
  if (kind_ != Kind::BOOLEAN) fail(std::string("expected a boolean, found ") + kind_name(kind_));
  return begin_[1] == 'T';
}

std::optional<bool> Value::as_logical() const {
  if (kind_ == Kind::LOGICAL) return std::nullopt;
  return as_bool();
}

std::string Value::as_string() const {
  if (kind_ != Kind::STRING) fail(std::string("expected a string, found ") + kind_name(kind_));
  std::string out;
  out.reserve(static_cast<size_t>(end_ - begin_));
  detail::decode_string(begin_ + 1, end_ - 1, &out);
  return out;
}

std::string_view Value::as_string(std::string* buffer) const {
  if (kind_ != Kind::STRING) fail(std::string("expected a string, found ") + kind_name(kind_));
  const char* b = begin_ + 1;
  const char* e = end_ - 1;
  const char* p = detail::find_special(b, e);
  if (p == e) return {b, static_cast<size_t>(e - b)};
  buffer->clear();
  buffer->append(b, p);
  detail::decode_string(p, e, buffer);
  return *buffer;
}

std::string_view Value::enumeration() const {
  if (kind_ != Kind::ENUMERATION && kind_ != Kind::BOOLEAN && kind_ != Kind::LOGICAL)
    fail(std::string("expected an enumeration, found ") + kind_name(kind_));
  return {begin_ + 1, static_cast<size_t>(end_ - begin_ - 2)};
}

std::string_view Value::binary() const {
  if (kind_ != Kind::BINARY) fail(std::string("expected a binary, found ") + kind_name(kind_));
  return {begin_ + 1, static_cast<size_t>(end_ - begin_ - 2)};
}

uint32_t Value::reference_id() const {
  if (kind_ != Kind::REFERENCE) fail(std::string("expected a reference, found ") + kind_name(kind_));
  uint64_t id = 0;
  for (const char* p = begin_ + 1; p < end_; ++p) id = id * 10 + static_cast<uint64_t>(*p - '0');
  if (id >= kNone) fail("instance id out of range");
  return static_cast<uint32_t>(id);
}

Instance Value::as_instance() const {
  uint32_t id = reference_id();
  uint32_t i = file_->index_of(id);
  if (i == kNone) fail(detail::ref_text(id) + " references no instance");
  return Instance(file_, i);
}

Value::Iterator Value::begin() const {
  if (kind_ != Kind::LIST) fail(std::string("expected a list, found ") + kind_name(kind_));
  Iterator it;
  it.list_end_ = end_ - 1;
  const char* p = detail::space_or_fail(*file_, begin_ + 1, it.list_end_, owner_);
  if (p < it.list_end_ && *p == '#') file_->prefetch_references(p, end_);  // a list of instances
  it.current_ = *this;
  if (p >= it.list_end_) {
    it.current_.begin_ = it.list_end_;
    it.next_ = it.list_end_;
    return it;
  }
  const char* next = nullptr;
  detail::Token t = detail::list_item(*file_, p, it.list_end_, owner_, &next);
  it.current_ = detail::FileData::value(file_, t, owner_);
  it.current_.end_ = t.end;
  it.next_ = next;
  return it;
}

Value::Iterator Value::end() const {
  if (kind_ != Kind::LIST) fail(std::string("expected a list, found ") + kind_name(kind_));
  Iterator it;
  it.list_end_ = end_ - 1;
  it.current_ = *this;
  it.current_.begin_ = it.list_end_;
  return it;
}

void Value::Iterator::past_end() const { current_.fail("no item after the last one of the list"); }

Value::Iterator& Value::Iterator::operator++() {
  if (current_.begin_ == list_end_) past_end();
  if (next_ >= list_end_) {
    current_.begin_ = list_end_;
    return *this;
  }
  const char* next = nullptr;
  detail::Token t = detail::list_item(*current_.file_, next_, list_end_, current_.owner_, &next);
  current_ = detail::FileData::value(current_.file_, t, current_.owner_);
  next_ = next;
  return *this;
}

size_t Value::size() const {
  size_t n = 0;
  for (auto it = begin(), e = end(); !(it == e); ++it) ++n;
  return n;
}

Value Value::operator[](size_t i) const {
  size_t k = 0;
  for (auto it = begin(), e = end(); !(it == e); ++it, ++k)
    if (k == i) return *it;
  fail("list has no item " + std::to_string(i + 1));
}

std::string_view Value::written_type_name() const {
  const char* p = begin_;
  while (p < end_ && (detail::is_name_char(static_cast<unsigned char>(*p)) || *p == '!')) ++p;
  return {begin_, static_cast<size_t>(p - begin_)};
}

std::string_view Value::type_name() const {
  if (kind_ != Kind::TYPED) fail(std::string("expected a typed value, found ") + kind_name(kind_));
  const std::string_view written = written_type_name();
  const uint16_t type = file_->schema->find_type(written);
  return type != detail::kNoType ? file_->schema->type_name(type) : written;
}

Value Value::wrapped() const {
  if (kind_ != Kind::TYPED) fail(std::string("expected a typed value, found ") + kind_name(kind_));
  const std::string_view written = written_type_name();
  const char* p = detail::space_or_fail(*file_, written.data() + written.size(), end_, owner_);
  p = detail::space_or_fail(*file_, p + 1, end_, owner_);
  detail::Token t = detail::token_or_fail(*file_, p, end_ - 1, owner_);
  Value v = detail::FileData::value(file_, t, owner_);
  if (v.kind_ == Kind::INTEGER) {
    const uint16_t type = file_->schema->find_type(written);
    if (type != detail::kNoType &&
        static_cast<DeclaredKind>(file_->schema->table->types[type].kind) == DeclaredKind::REAL)
      v.kind_ = Kind::REAL;  // IFCLENGTHMEASURE(1) is 1.0
  }
  return v;
}

std::string Value::step_text() const {
  std::string out;
  detail::Token t{kind_, begin_, end_, nullptr};
  if (kind_ == Kind::TYPED) {
    const char* p = begin_;
    while (p < end_ && (detail::is_name_char(static_cast<unsigned char>(*p)) || *p == '!')) ++p;
    t.name_end = p;
  }
  detail::normalized(*file_, t, owner_, &out, 0, false);
  return out;
}

}  // namespace zn::step
