// What XML 1.0 allows of UTF-8 text, for the writers of the run's XML files (the estimation
// XML, the workbook's parts): each replaces what it does not allow with U+FFFD, so that no
// file a run reports as written can be refused by its reader for one character.
#pragma once

#include <cstddef>
#include <string_view>

namespace zn::xml_chars {

inline constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence of an allowed character starting at
// text[i] (a byte of 0x80 and above), or 0 when there is none. Then `bad` is set to the
// number of bytes one U+FFFD stands for: a disallowed character whole, or the longest
// well-formed prefix of an ill-formed sequence (at least one byte), as UTF-8 decoders
// commonly count.
inline std::size_t allowed_sequence(std::string_view text, std::size_t i, std::size_t& bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;       // no overlong forms
    else if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;       // no overlong forms
    else if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;  // a continuation byte out of place, or a lead byte no character uses
    return 0;
  }
  std::size_t k = 1;
  for (; k < len && i + k < text.size(); ++k) {
    const unsigned char b = byte(i + k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
  }
  if (k < len) {
    bad = k;
    return 0;
  }
  // U+FFFE and U+FFFF are the two well-formed characters outside XML 1.0's Char.
  if (b0 == 0xEF && byte(i + 1) == 0xBF && byte(i + 2) >= 0xBE) {
    bad = len;
    return 0;
  }
  return len;
}

}  // namespace zn::xml_chars
