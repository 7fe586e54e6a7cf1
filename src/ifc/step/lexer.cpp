// Tokens of the STEP physical file grammar, shared by the scan, the header and the decoder.
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ifc/step/detail.hpp"

namespace zn::step::detail {

const char* skip_space_slow(const char* p, const char* end, const char** bad) {
  for (;;) {
    while (p < end && is_space(static_cast<unsigned char>(*p))) ++p;
    if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
      const char* close = static_cast<const char*>(
          memmem(p + 2, static_cast<size_t>(end - p - 2), "*/", 2));
      if (!close) {
        *bad = p;
        return nullptr;
      }
      p = close + 2;
      continue;
    }
    return p;
  }
}

namespace {

// The first quote at or after p, nullptr when there is none before end.
inline const char* find_quote(const char* p, const char* end) {
#if defined(__SSE2__)
  // Most strings are short: look at a few blocks before paying for a call.
  const __m128i quote = _mm_set1_epi8('\'');
  for (int k = 0; k < 4 && end - p >= 16; ++k, p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)));
    if (mask) return p + __builtin_ctz(mask);
  }
#endif
  return static_cast<const char*>(std::memchr(p, '\'', static_cast<size_t>(end - p)));
}

}  // namespace

const char* skip_string(const char* p, const char* end) {
  ++p;
  for (;;) {
    const char* q = find_quote(p, end);
    if (!q) return nullptr;
    if (q + 1 < end && q[1] == '\'') {
      p = q + 2;  // '' stands for one apostrophe
      continue;
    }
    return q + 1;
  }
}

namespace {

bool is_hex(unsigned char c) { return is_digit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6u; }

bool fail(const char* where, const char* what, const char** out_where, std::string* out_what) {
  *out_where = where;
  *out_what = what;
  return false;
}

// Walks the items of a list from p (just after its '('), strings and comments skipped and
// nested lists and typed values passed over, to the start of the top-level item `item`
// (counted from 0) or, when the list has fewer items, to its closing ')'. A ';' outside
// strings and comments ends the walk: it can only end an instance. Returns nullptr on a fault.
template <bool kItems>
const char* walk_list(const char* open, const char* end, size_t item, const char** where, std::string* what) {
  int64_t depth = 0;
  size_t items = 0;
  const char* q = open + 1;
  while (q < end) {
#if defined(__SSE2__)
    // Jump over runs of bytes that are none of ( ) ' / ; and, when counting items, ','
    const __m128i open_paren = _mm_set1_epi8('('), close = _mm_set1_epi8(')'), quote = _mm_set1_epi8('\''),
                  slash = _mm_set1_epi8('/'), semi = _mm_set1_epi8(';'), comma = _mm_set1_epi8(kItems ? ',' : ';');
    while (end - q >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i hit = _mm_or_si128(
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open_paren), _mm_cmpeq_epi8(v, close)), _mm_cmpeq_epi8(v, comma)),
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)), _mm_cmpeq_epi8(v, semi)));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (mask) {
        q += __builtin_ctz(mask);
        break;
      }
      q += 16;
    }
    if (q >= end) break;
#endif
    const char c = *q;
    if (c == '(') {
      // Bounded, so that reading each level of a nested value costs at most a fixed number
      // of passes over it.
      if (++depth > kMaxDepth) return fail(q, "lists nested too deeply", where, what), nullptr;
      ++q;
    } else if (c == ')') {
      if (depth == 0) return q;
      --depth;
      ++q;
    } else if (kItems && c == ',') {
      ++q;
      if (depth == 0 && ++items == item) return q;
    } else if (c == '\'') {
      const char* s = skip_string(q, end);
      if (!s) return fail(q, "unterminated string", where, what), nullptr;
      q = s;
    } else if (c == '/' && q + 1 < end && q[1] == '*') {
      const char* bad = nullptr;
      const char* s = skip_space(q, end, &bad);
      if (!s) return fail(bad, "unterminated comment", where, what), nullptr;
      q = s;
    } else if (c == ';') {
      break;
    } else {
      ++q;
    }
  }
  fail(open, "list without its closing ')'", where, what);
  return nullptr;
}

// The byte after the ')' closing the list that opens at p.
const char* list_end(const char* p, const char* end, const char** where, std::string* what) {
  const char* close = walk_list<false>(p, end, 0, where, what);
  return close ? close + 1 : nullptr;
}

}  // namespace

const char* find_item(const char* open, const char* end, size_t item, const char** where, std::string* what) {
  const char* p = item ? walk_list<true>(open, end, item, where, what) : open + 1;
  if (!p) return nullptr;
  const char* bad = nullptr;
  p = skip_space(p, end, &bad);
  if (!p) return fail(bad, "unterminated comment", where, what), nullptr;
  return p;
}

namespace {

bool read_value_at(const char* p, const char* end, Token* out, const char** where,
                   std::string* what, int depth) {
  if (p >= end) return fail(p, "expected a value, found the end of the text", where, what);
  out->begin = p;
  out->name_end = nullptr;
  const unsigned char c = static_cast<unsigned char>(*p);
  switch (c) {
    case '$':
      out->kind = Kind::UNSET;
      out->end = p + 1;
      return true;
    case '*':
      out->kind = Kind::DERIVED;
      out->end = p + 1;
      return true;
    case '#': {
      uint64_t id = 0;
      const char* q = read_id(p + 1, end, &id);
      if (q == p + 1) return fail(p, "'#' without an instance id", where, what);
      if (id == kNone) return fail(p, "instance id out of range", where, what);
      out->kind = Kind::REFERENCE;
      out->end = q;
      return true;
    }
    case '\'': {
      const char* q = skip_string(p, end);
      if (!q) return fail(p, "unterminated string", where, what);
      out->kind = Kind::STRING;
      out->end = q;
      return true;
    }
    case '"': {
      const char* q = p + 1;
      if (q >= end || *q < '0' || *q > '3') return fail(p, "malformed binary value", where, what);
      ++q;
      while (q < end && is_hex(static_cast<unsigned char>(*q))) ++q;
      if (q >= end || *q != '"') return fail(p, "malformed binary value", where, what);
      out->kind = Kind::BINARY;
      out->end = q + 1;
      return true;
    }
    case '.': {
      const char* q = p + 1;
      while (q < end && is_name_char(static_cast<unsigned char>(*q))) ++q;
      if (q == p + 1 || q >= end || *q != '.')
        return fail(p, "malformed enumeration value", where, what);
      out->end = q + 1;
      out->kind = Kind::ENUMERATION;
      if (q - p == 2) {
        if (p[1] == 'T' || p[1] == 'F') out->kind = Kind::BOOLEAN;
        if (p[1] == 'U') out->kind = Kind::LOGICAL;
      }
      return true;
    }
    case '(': {
      const char* q = list_end(p, end, where, what);
      if (!q) return false;
      out->kind = Kind::LIST;
      out->end = q;
      return true;
    }
    default:
      break;
  }
  if (is_digit(c) || c == '+' || c == '-') {
    const char* q = p + 1;
    if (!is_digit(c) && (q >= end || !is_digit(static_cast<unsigned char>(*q))))
      return fail(p, "sign without digits", where, what);
    while (q < end && is_digit(static_cast<unsigned char>(*q))) ++q;
    bool real = false;
    if (q < end && *q == '.') {
      real = true;
      ++q;
      while (q < end && is_digit(static_cast<unsigned char>(*q))) ++q;
    }
    if (q < end && (*q == 'E' || *q == 'e')) {
      const char* e = q + 1;
      if (e < end && (*e == '+' || *e == '-')) ++e;
      if (e >= end || !is_digit(static_cast<unsigned char>(*e)))
        return fail(q, "exponent without digits", where, what);
      while (e < end && is_digit(static_cast<unsigned char>(*e))) ++e;
      q = e;
      real = true;
    }
    out->kind = real ? Kind::REAL : Kind::INTEGER;
    out->end = q;
    return true;
  }
  if (is_name_start(c) || c == '!') {
    const char* q = p + 1;
    while (q < end && is_name_char(static_cast<unsigned char>(*q))) ++q;
    out->name_end = q;
    const char* bad = nullptr;
    const char* r = skip_space(q, end, &bad);
    if (!r) return fail(bad, "unterminated comment", where, what);
    if (r >= end || *r != '(') return fail(p, "type name without '('", where, what);
    if (depth >= kMaxDepth) return fail(p, "values nested too deeply", where, what);
    r = skip_space(r + 1, end, &bad);
    if (!r) return fail(bad, "unterminated comment", where, what);
    Token inner;
    if (!read_value_at(r, end, &inner, where, what, depth + 1)) return false;
    r = skip_space(inner.end, end, &bad);
    if (!r) return fail(bad, "unterminated comment", where, what);
    if (r >= end || *r != ')') return fail(r, "expected ')' after a typed value", where, what);
    out->kind = Kind::TYPED;
    out->end = r + 1;
    out->begin = p;
    return true;
  }
  return fail(p, "expected a value", where, what);
}

}  // namespace

bool read_value(const char* p, const char* end, Token* out, const char** where, std::string* what) {
  return read_value_at(p, end, out, where, what, 0);
}

Location locate(const char* base, size_t size, size_t offset) {
  offset = std::min(offset, size);
  // Lines end at LF, at CR LF and at a lone CR: the LFs and CRs before the offset, less the
  // CRs that an LF follows.
  const char* p = base;
  const char* end = base + offset;
  size_t lf = 0, cr = 0, crlf = 0;
  unsigned prev_cr = 0;
#if defined(__SSE2__)
  const __m128i nl = _mm_set1_epi8('\n'), ret = _mm_set1_epi8('\r');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned n = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl)));
    const unsigned r = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, ret)));
    lf += static_cast<size_t>(__builtin_popcount(n));
    cr += static_cast<size_t>(__builtin_popcount(r));
    crlf += static_cast<size_t>(__builtin_popcount(n & ((r << 1) | prev_cr)));
    prev_cr = (r >> 15) & 1;
  }
#endif
  for (; p < end; ++p) {
    if (*p == '\n') {
      ++lf;
      crlf += prev_cr;
    }
    prev_cr = *p == '\r';
    cr += prev_cr;
  }
  if (prev_cr && offset < size && base[offset] == '\n') ++crlf;  // a CR LF whose LF is the offset
  size_t line_start = 0;
  for (const char c : {'\n', '\r'})
    if (const void* last = offset ? memrchr(base, c, offset) : nullptr)
      line_start = std::max(line_start, static_cast<size_t>(static_cast<const char*>(last) + 1 - base));
  return {static_cast<uint32_t>(1 + lf + cr - crlf), static_cast<uint32_t>(offset - line_start + 1)};
}

}  // namespace zn::step::detail
