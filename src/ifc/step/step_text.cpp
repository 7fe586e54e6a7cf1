// STEP text of instances and values, and the full check of File::validate, which is the same
// walk over every item with each value decoded on the way.
#include "ifc/step/step_text.hpp"

#include "ifc/step/decode.hpp"

namespace zn::step {

namespace detail {
namespace {

// Writes the list between open (its '(') and close (its ')') as items separated by single commas.
// The depth check runs before anything is written, so a list nested 129 levels deep fails at its
// own '('. A list holding only white space gives "()".
void normalized_list(const FileData& f, const char* open, const char* close, uint32_t owner, std::string* out,
                     int depth, TextCheck check) {
  if (depth > kMaxDepth) f.fail_at(open, owner, "lists nested too deeply");
  out->push_back('(');
  const char* p = space_or_fail(f, open + 1, close, owner);
  bool first = true;
  while (p < close) {
    if (!first) out->push_back(',');
    first = false;
    // list_item returns one item and sets p to where the next one starts, so the loop ends once p
    // reaches close.
    Token t = list_item(f, p, close, owner, &p);
    // Items go one level deeper than the list, so every nested list or typed value counts toward
    // kMaxDepth.
    normalized(f, t, owner, out, depth + 1, check);
  }
  out->push_back(')');
}

}  // namespace

void normalized(const FileData& f, const Token& t, uint32_t owner, std::string* out, int depth, TextCheck check) {
  // In FORM mode numbers and references are copied unchecked, so Instance::step_text still
  // succeeds on a file with a dangling reference or an integer out of range.
  const bool decode = check == TextCheck::VALUES;
  switch (t.kind) {
    case Kind::LIST:
      // t.end - 1 is the list's ')'; the depth is passed unchanged because normalized_list checks
      // it and raises it for the items.
      normalized_list(f, t.begin, t.end - 1, owner, out, depth, check);
      return;
    case Kind::TYPED: {
      std::string_view name(t.begin, static_cast<size_t>(t.name_end - t.begin));
      // The name is looked up among defined types first and among entities only when no type
      // matches; a name the schema knows neither way is copied as written.
      uint16_t type = f.schema->find_type(name);
      uint16_t entity = type == kNoType ? f.schema->find_entity(name.data(), name.size()) : kNoType;
      if (type != kNoType) out->append(f.schema->type_name(type));
      else if (entity != kNoType) out->append(f.schema->entity_name(entity));
      else out->append(name);
      out->push_back('(');
      // Skips white space to the '(' after the name, then past it, to reach the wrapped token.
      const char* p = space_or_fail(f, t.name_end, t.end, owner);
      p = space_or_fail(f, p + 1, t.end, owner);
      Token inner = token_or_fail(f, p, t.end, owner);
      normalized(f, inner, owner, out, depth + 1, check);
      out->push_back(')');
      return;
    }
    case Kind::REFERENCE:
      // The results are dropped: these calls matter only for what they throw, an id that resolves
      // to no instance or a number out of range.
      if (decode) FileData::value(&f, t, owner).as_instance();
      break;
    case Kind::INTEGER:
      if (decode) FileData::value(&f, t, owner).as_integer();
      break;
    case Kind::REAL:
      if (decode) FileData::value(&f, t, owner).as_real();
      break;
    // Strings, enumerations, binaries, $ and * are copied byte for byte in both modes; strings are
    // not decoded.
    default:
      break;
  }
  out->append(t.begin, t.end);
}

std::string instance_text(const FileData& f, uint32_t i, TextCheck check) {
  // h.list is where the attribute list starts and h.end where the instance's text ends.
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
      // A complex instance is a run of NAME(...) parts; a part that does not start with a name is
      // a framing fault.
      if (p == name) f.fail_at(name, i, "expected an entity name in a complex instance");
      uint16_t e = f.schema->find_entity(name, static_cast<size_t>(p - name));
      if (e != kNoType) out.append(f.schema->entity_name(e));
      else out.append(name, p);
      p = space_or_fail(f, p, close, i);
      if (p >= close || *p != '(') f.fail_at(p, i, "expected '(' in a complex instance");
      Token params = token_or_fail(f, p, close, i);
      // Each part's parameter list sits inside the outer parentheses, hence depth 1.
      normalized(f, params, i, &out, 1, check);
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
  normalized(f, params, i, &out, 0, check);
  // Only instances of a known single entity are counted; unknown and complex instances have a type
  // of at least entity_count and skip the check.
  if (check == TextCheck::VALUES && type < f.schema->table->entity_count) {
    // Every attribute the entity declares must be written, $ where it is unset. More than
    // declared is left alone: real exporters write attributes of a later schema version.
    size_t written = 0;
    // Each next() passes one top-level item, so written ends as the number of attributes written.
    for (Items items(f, h.list, h.end, i); !items.done(); ++written) items.next();
    const size_t declared = f.schema->attributes[type].size();
    if (written < declared)
      f.fail_offset(f.offset(i), ref_text(f.id(i)) + "=" + std::string(f.class_name(i)) + " has " +
                                     std::to_string(written) + " attributes; the entity has " +
                                     std::to_string(declared));
  }
  // The ';' is checked in both modes, so anything between the list and the ';' fails even in
  // Instance::step_text.
  const char* q = space_or_fail(f, params.end, h.end, i);
  if (q >= h.end || *q != ';') f.fail_at(q, i, "expected ';' after the instance");
  return out;
}

}  // namespace detail

std::string Instance::step_text() const { return detail::instance_text(*file_, index_, detail::TextCheck::FORM); }

std::string Value::step_text() const {
  std::string out;
  // A Value keeps no end of its type name, so it is found again below; '!' is taken as part of the
  // name.
  detail::Token t{kind_, begin_, end_, nullptr};
  if (kind_ == Kind::TYPED) {
    const char* p = begin_;
    while (p < end_ && (detail::is_name_char(static_cast<unsigned char>(*p)) || *p == '!')) ++p;
    t.name_end = p;
  }
  detail::normalized(*file_, t, owner_, &out, 0, detail::TextCheck::FORM);
  return out;
}

}  // namespace zn::step
