// Reading an instance's text item by item, for the sources that decode it (instances, values
// and STEP text). Every fault is raised at the byte where it stands, in the instance that
// holds it. Inline, because attribute reads and list iteration run these per value.
#pragma once

#include <string>

#include "ifc/step/detail.hpp"

namespace zn::step::detail {

// Where the attribute list of an instance's text stands.
struct Head {
  const char* list;  // the '(' of the attribute list (of the partial entity list when complex)
  const char* end;
};

// Skips '#id = NAME' of instance i; the scan has checked this framing.
inline Head head(const FileData& f, uint32_t i) {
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

inline const char* space_or_fail(const FileData& f, const char* p, const char* end, uint32_t owner) {
  const char* bad = nullptr;
  const char* q = skip_space(p, end, &bad);
  if (!q) f.fail_at(bad, owner, "unterminated comment");
  return q;
}

inline Token token_or_fail(const FileData& f, const char* p, const char* end, uint32_t owner) {
  Token t;
  const char* where = nullptr;
  std::string what;
  if (!read_value(p, end, &t, &where, &what)) f.fail_at(where, owner, what);
  return t;
}

// Reads the item at p inside a list that ends at list_end (its ')'); sets *next to the start
// of the following item or to list_end.
inline Token list_item(const FileData& f, const char* p, const char* list_end, uint32_t owner, const char** next) {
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

inline Value FileData::value(const FileData* f, const Token& t, uint32_t owner) {
  Value v;
  v.file_ = f;
  v.begin_ = t.begin;
  v.end_ = t.end;
  v.owner_ = owner;
  v.kind_ = t.kind;
  return v;
}

}  // namespace zn::step::detail
