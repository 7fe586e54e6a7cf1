// ISO 8859 code pages selected by the \P?\ string directive.
#pragma once

namespace zn::step::detail {

// kCodePages[n - 2][b - 0xA0] is the code point of byte b in ISO 8859-n, n = 2..9.
extern const char16_t kCodePages[8][96];

}  // namespace zn::step::detail
