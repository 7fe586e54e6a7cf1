// The walk over an instance's text that finds where it ends: strings ('' doubled quotes
// included) and comments are skipped, and a ';' outside them ends the instance. The text is
// classified 64 bytes at a time into bit masks, and only the marked bytes are looked at, so
// the walk runs at close to memory bandwidth.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zn::step::detail {

enum class BodyEnd { SEMICOLON, END, UNTERMINATED_STRING, UNTERMINATED_COMMENT, BAD_BYTE };

struct BodyResult {
  const char* at;  // the ';', or where the fault stands
  BodyEnd how;
};

struct BlockMasks {
  uint64_t quote, semi, slash, hash, low;
};

inline BlockMasks classify64(const char* p) {
  BlockMasks m{0, 0, 0, 0, 0};
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('\''), semi = _mm_set1_epi8(';'), slash = _mm_set1_epi8('/'),
                hash = _mm_set1_epi8('#'), low = _mm_set1_epi8(0x20);
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const int s = 16 * k;
    m.quote |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)))) << s;
    m.semi |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, semi)))) << s;
    m.slash |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, slash)))) << s;
    m.hash |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, hash)))) << s;
    // Signed compare: bytes below 0x20 and from 0x80 on.
    m.low |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmplt_epi8(v, low)))) << s;
  }
#else
  for (int i = 0; i < 64; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    const uint64_t bit = uint64_t{1} << i;
    if (c == '\'') m.quote |= bit;
    if (c == ';') m.semi |= bit;
    if (c == '/') m.slash |= bit;
    if (c == '#') m.hash |= bit;
    if (c < 0x20 || c >= 0x80) m.low |= bit;
  }
#endif
  return m;
}

// The last block a walk classified: the next instance's walk usually starts inside it, and
// classifying it again would double the work on files of short instances.
struct BlockCache {
  const char* at = nullptr;
  BlockMasks masks{};
};

// Walks from p (inside an instance, outside any string) to the ';' that ends the instance.
// kCheck: bytes outside strings must be printable ASCII or white space. kRefs: on_ref is
// called with every '#' outside strings and comments. Walks over the same text with the same
// end may share a cache.
template <bool kCheck, bool kRefs, class OnRef>
BodyResult walk_body(const char* p, const char* end, OnRef&& on_ref, BlockCache* cache = nullptr) {
  const char* string_start = nullptr;  // set while inside a string
  unsigned start = 0;                  // the first bit of the first block to look at
  if (cache && cache->at && p >= cache->at && p < cache->at + 64) {
    start = static_cast<unsigned>(p - cache->at);
    p = cache->at;
  }
  while (end - p >= 64) {
    BlockMasks b;
    if (cache && p == cache->at) {
      b = cache->masks;
    } else {
      b = classify64(p);
      if (cache) *cache = {p, b};
    }
    const uint64_t stops = b.quote | b.semi | b.slash | (kRefs ? b.hash : 0) | (kCheck ? b.low : 0);
    unsigned pos = start;
    start = 0;
    const char* moved = nullptr;
    while (pos < 64) {
      const uint64_t above = ~uint64_t{0} << pos;
      if (string_start) {
        const uint64_t m = b.quote & above;
        if (!m) break;
        const unsigned i = static_cast<unsigned>(__builtin_ctzll(m));
        if (i + 1 < 64) {
          if ((b.quote >> (i + 1)) & 1) {  // '' stands for one apostrophe
            pos = i + 2;
            continue;
          }
        } else if (p + 64 < end && p[64] == '\'') {
          moved = p + 65;
          break;
        }
        string_start = nullptr;
        pos = i + 1;
        continue;
      }
      const uint64_t m = stops & above;
      if (!m) break;
      const unsigned i = static_cast<unsigned>(__builtin_ctzll(m));
      const char* c = p + i;
      pos = i + 1;
      switch (*c) {
        case ';':
          return {c, BodyEnd::SEMICOLON};
        case '\'':
          string_start = c;
          break;
        case '#':
          on_ref(c);
          break;
        case '/':
          if (c + 1 < end && c[1] == '*') {
            const void* close = memmem(c + 2, static_cast<size_t>(end - c - 2), "*/", 2);
            if (!close) return {c, BodyEnd::UNTERMINATED_COMMENT};
            moved = static_cast<const char*>(close) + 2;
          }
          break;
        case '\n':
        case '\r':
        case '\t':
          break;
        default:
          return {c, BodyEnd::BAD_BYTE};
      }
      if (moved) break;
    }
    p = moved ? moved : p + 64;
  }
  while (p < end) {
    const char c = *p;
    if (string_start) {
      if (c == '\'') {
        if (p + 1 < end && p[1] == '\'') {
          p += 2;
          continue;
        }
        string_start = nullptr;
      }
      ++p;
      continue;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == ';') return {p, BodyEnd::SEMICOLON};
    if (c == '\'') {
      string_start = p;
    } else if (kRefs && c == '#') {
      on_ref(p);
    } else if (c == '/' && p + 1 < end && p[1] == '*') {
      const void* close = memmem(p + 2, static_cast<size_t>(end - p - 2), "*/", 2);
      if (!close) return {p, BodyEnd::UNTERMINATED_COMMENT};
      p = static_cast<const char*>(close) + 2;
      continue;
    } else if (kCheck && (u < 0x20 || u >= 0x80) && c != '\n' && c != '\r' && c != '\t') {
      return {p, BodyEnd::BAD_BYTE};
    }
    ++p;
  }
  if (string_start) return {string_start, BodyEnd::UNTERMINATED_STRING};
  return {end, BodyEnd::END};
}

}  // namespace zn::step::detail
