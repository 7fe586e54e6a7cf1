// Values: decoded from the file text on demand, each accessor checking the kind it reads.
#include <charconv>

#include "ifc/step/decode.hpp"

namespace zn::step {

using detail::kNone;

// Faults are placed at the value's first byte, in the instance that holds it.
void Value::fail(const std::string& what) const { file_->fail_at(begin_, owner_, what); }

namespace {
// The power of ten of the leading digit of a real's text ("12.5E3" gives 4, "0.01" gives -2).
int64_t decimal_exponent(const char* p, const char* end) {
  if (p < end && (*p == '-' || *p == '+')) ++p;
  // Leading zeros of the integer part are skipped; zeros after the point are counted only when no
  // integer digit is left. For "-0.00045E-320": integer_digits 0, zeros_after_point 3, exponent
  // -320, result -(3 + 1) - 320 = -324.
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

// The names are indexed by Kind, so they must stay in the enum's order.
const char* kind_name(Kind k) {
  static const char* names[] = {"$", "*", "an integer", "a real", "a string", "an enumeration",
                                "a boolean", "a logical", "a binary", "a reference", "a list",
                                "a typed value"};
  return names[static_cast<int>(k)];
}
}  // namespace

int64_t Value::as_integer() const {
  if (kind_ != Kind::INTEGER) fail(std::string("expected an integer, found ") + kind_name(kind_));
  // from_chars takes no leading '+', so it is skipped here.
  const char* p = begin_ + (*begin_ == '+');
  int64_t v = 0;
  auto r = std::from_chars(p, end_, v);
  // r.ptr != end_ catches text after the digits; a value past int64_t, such as
  // 9223372036854775808, sets ec and fails as out of range.
  if (r.ec != std::errc() || r.ptr != end_) fail("integer out of range");
  return v;
}

double Value::as_real() const {
  if (kind_ != Kind::REAL && kind_ != Kind::INTEGER)
    fail(std::string("expected a real, found ") + kind_name(kind_));
  const char* p = begin_ + (*begin_ == '+');
  double v = 0;
  auto r = std::from_chars(p, end_, v);
  // from_chars gives result_out_of_range both for overflow and for underflow; the decimal exponent
  // tells them apart. "1E400" gives 400 and fails; "1E-400" gives -400 and reads as 0.0.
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
  // begin_ is the first dot, so begin_[1] is 'T' or 'F'.
  return begin_[1] == 'T';
}

std::optional<bool> Value::as_logical() const {
  // Only .U. has kind LOGICAL; .T. and .F. go through as_bool, which also raises the fault for any
  // other kind.
  if (kind_ == Kind::LOGICAL) return std::nullopt;
  return as_bool();
}

std::string Value::as_string() const {
  if (kind_ != Kind::STRING) fail(std::string("expected a string, found ") + kind_name(kind_));
  std::string out;
  // The written length is only a first guess: decoding can shrink the text (\X\hh) or grow it (a
  // stray byte becomes three bytes of U+FFFD).
  out.reserve(static_cast<size_t>(end_ - begin_));
  // The quotes are stripped; decode_string sees only the content.
  detail::decode_string(begin_ + 1, end_ - 1, &out);
  return out;
}

std::string_view Value::as_string(std::string* buffer) const {
  if (kind_ != Kind::STRING) fail(std::string("expected a string, found ") + kind_name(kind_));
  const char* b = begin_ + 1;
  const char* e = end_ - 1;
  const char* p = detail::find_special(b, e);
  // No byte needs decoding, so the view is of the file text and buffer is untouched.
  if (p == e) return {b, static_cast<size_t>(e - b)};
  // Any earlier content of buffer is dropped; the plain prefix is copied as is and only the rest
  // is decoded.
  buffer->clear();
  buffer->append(b, p);
  detail::decode_string(p, e, buffer);
  return *buffer;
}

std::string_view Value::enumeration() const {
  if (kind_ != Kind::ENUMERATION && kind_ != Kind::BOOLEAN && kind_ != Kind::LOGICAL)
    fail(std::string("expected an enumeration, found ") + kind_name(kind_));
  // Drops one delimiter on each side: .METRE. gives METRE.
  return {begin_ + 1, static_cast<size_t>(end_ - begin_ - 2)};
}

std::string_view Value::binary() const {
  if (kind_ != Kind::BINARY) fail(std::string("expected a binary, found ") + kind_name(kind_));
  return {begin_ + 1, static_cast<size_t>(end_ - begin_ - 2)};
}

uint32_t Value::reference_id() const {
  if (kind_ != Kind::REFERENCE) fail(std::string("expected a reference, found ") + kind_name(kind_));
  uint64_t id = 0;
  // Digits are summed in 64 bits, so leading zeros fall away ("#007" is 7) and ids just past 32
  // bits are still seen and refused below.
  for (const char* p = begin_ + 1; p < end_; ++p) id = id * 10 + static_cast<uint64_t>(*p - '0');
  if (id >= kNone) fail("instance id out of range");
  return static_cast<uint32_t>(id);
}

Instance Value::as_instance() const {
  uint32_t id = reference_id();
  // index_of maps an id to its position in file order.
  uint32_t i = file_->index_of(id);
  if (i == kNone) fail(detail::ref_text(id) + " references no instance");
  return Instance(file_, i);
}

Value::Iterator Value::begin() const {
  if (kind_ != Kind::LIST) fail(std::string("expected a list, found ") + kind_name(kind_));
  Iterator it;
  it.list_end_ = end_ - 1;
  const char* p = detail::space_or_fail(*file_, begin_ + 1, it.list_end_, owner_);
  // When the first item is a reference, the referenced instances are prefetched ahead of the walk.
  if (p < it.list_end_ && *p == '#') file_->prefetch_references(p, end_);  // a list of instances
  it.current_ = *this;
  // An empty list gives an iterator whose current begin_ is the ')', which compares equal to
  // end().
  if (p >= it.list_end_) {
    it.current_.begin_ = it.list_end_;
    it.next_ = it.list_end_;
    return it;
  }
  const char* next = nullptr;
  detail::Token t = detail::list_item(*file_, p, it.list_end_, owner_, &next);
  it.current_ = detail::FileData::value(file_, t, owner_);
  it.current_.end_ = t.end;
  // next_ keeps where the following item starts, so each ++ tokenizes exactly one item.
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
  // The current item was the last: moving current to the ')' makes the iterator equal to end().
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

// Counts by walking every item, so each call costs a full pass over the list.
size_t Value::size() const {
  size_t n = 0;
  for (auto it = begin(), e = end(); !(it == e); ++it) ++n;
  return n;
}

// Linear: walks to item i; for i at or past the size, fails with the position counted from 1.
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
  // Only defined types are looked up here, unlike the text writer, which also tries entities; any
  // other name is returned as written.
  const uint16_t type = file_->schema->find_type(written);
  return type != detail::kNoType ? file_->schema->type_name(type) : written;
}

Value Value::wrapped() const {
  if (kind_ != Kind::TYPED) fail(std::string("expected a typed value, found ") + kind_name(kind_));
  const std::string_view written = written_type_name();
  // Skips to the '(' after the name, then past it; the wrapped token is bounded by end_ - 1, the
  // closing ')'.
  const char* p = detail::space_or_fail(*file_, written.data() + written.size(), end_, owner_);
  p = detail::space_or_fail(*file_, p + 1, end_, owner_);
  detail::Token t = detail::token_or_fail(*file_, p, end_ - 1, owner_);
  Value v = detail::FileData::value(file_, t, owner_);
  // The text stays as written: after the promotion, as_real reads "1" as 1.0 and as_integer
  // refuses it.
  if (v.kind_ == Kind::INTEGER) {
    const uint16_t type = file_->schema->find_type(written);
    if (type != detail::kNoType &&
        static_cast<DeclaredKind>(file_->schema->table->types[type].kind) == DeclaredKind::REAL)
      v.kind_ = Kind::REAL;  // IFCLENGTHMEASURE(1) is 1.0
  }
  return v;
}

}  // namespace zn::step
