// STEP string encoding: decoding of the control directives to UTF-8, and the reverse.
#include <array>

#include "ifc/step/codepages.hpp"
#include "ifc/step/detail.hpp"

namespace zn::step {

namespace detail {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes c as UTF-8 at b (room for four bytes); returns the length.
size_t encode_utf8(char32_t c, char* b) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c >= 0x110000) c = kReplacement;
  if (c < 0x80) {
    b[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    b[0] = static_cast<char>(0xC0 | (c >> 6));
    b[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (c >> 12));
    b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  b[0] = static_cast<char>(0xF0 | (c >> 18));
  b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  b[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Hex digit values by byte; -1 for other bytes.
constexpr auto kHexValues = [] {
  std::array<int8_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = static_cast<int8_t>(c >= '0' && c <= '9' ? c - '0'
                               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                      : -1);
  return t;
}();

// Reads n hex digits at p; -1 when they are not all there.
int64_t hex_run(const char* p, const char* end, int n) {
  if (end - p < n) return -1;
  int64_t v = 0;
  int bad = 0;
  for (int i = 0; i < n; ++i) {
    const int h = kHexValues[static_cast<unsigned char>(p[i])];
    bad |= h;
    v = v * 16 + h;
  }
  return bad < 0 ? -1 : v;
}

bool starts(const char* p, const char* end, const char* lit, size_t n) {
  return static_cast<size_t>(end - p) >= n && std::memcmp(p, lit, n) == 0;
}

// One UTF-8 sequence at p; its length, or 0 when the bytes are not well-formed UTF-8.
size_t utf8_length(const unsigned char* p, const unsigned char* end, char32_t* cp) {
  unsigned char c = p[0];
  size_t n;
  char32_t v;
  if (c < 0x80) { *cp = c; return 1; }
  if (c >= 0xC2 && c <= 0xDF) { n = 2; v = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; v = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; v = c & 0x07; }
  else return 0;
  if (static_cast<size_t>(end - p) < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[i] & 0x3F);
  }
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
      (v >= 0xD800 && v <= 0xDFFF))
    return 0;
  *cp = v;
  return n;
}

}  // namespace

namespace {

// The decoded text gathered in pieces, so that single characters cost no call.
class Output {
 public:
  explicit Output(std::string* out) : out_(out) {}
  ~Output() { flush(); }
  void flush() {
    out_->append(buf_, used_);
    used_ = 0;
  }
  void put(char c) {
    if (used_ == sizeof buf_) flush();
    buf_[used_++] = c;
  }
  void put_utf8(char32_t cp) {
    if (used_ > sizeof buf_ - 4) flush();
    used_ += encode_utf8(cp, buf_ + used_);
  }
  void append(const char* p, const char* end) {
    if (static_cast<size_t>(end - p) > sizeof buf_ - used_) {
      flush();
      out_->append(p, end);
      return;
    }
    std::memcpy(buf_ + used_, p, static_cast<size_t>(end - p));
    used_ += static_cast<size_t>(end - p);
  }

 private:
  std::string* out_;
  char buf_[256];
  size_t used_ = 0;
};

bool is_directive_end(const char* p, const char* end) { return end - p >= 4 && std::memcmp(p, "\\X0\\", 4) == 0; }

}  // namespace

// Directives: '' (apostrophe), \\ (backslash), \S\c (c + 128 in the current code page),
// \PA\ to \PI\ (select ISO 8859-1 to -9), \X\hh (ISO 8859-1 byte), \X2\...\X0\ (UTF-16, with
// surrogate pairs), \X4\...\X0\ (UTF-32). A backslash that starts no directive stays as it is;
// a malformed directive and invalid raw UTF-8 bytes become U+FFFD, one per bad piece.
void decode_string(const char* p, const char* end, std::string* out_string) {
  Output out(out_string);
  int page = 0;  // 0: ISO 8859-1, n: ISO 8859-(n + 1)
  while (p < end) {
    // Runs of plain ASCII are copied at once.
    const char* run = find_special(p, end);
    if (run != p) {
      out.append(p, run);
      p = run;
      if (p == end) break;
    }
    const char c = *p;
    if (c == '\'') {
      out.put('\'');
      p += (p + 1 < end && p[1] == '\'') ? 2 : 1;
    } else if (c == '\\') {
      if (starts(p, end, "\\\\", 2)) {
        out.put('\\');
        p += 2;
      } else if (starts(p, end, "\\X2\\", 4) || starts(p, end, "\\X4\\", 4)) {
        const int width = p[2] == '2' ? 4 : 8;
        p += 4;
        char32_t high = 0;
        for (;;) {
          if (is_directive_end(p, end)) {
            p += 4;
            break;
          }
          int64_t v = hex_run(p, end, width);
          if (v < 0) {
            out.put_utf8(kReplacement);  // the run is broken: take the rest as plain text
            break;
          }
          p += width;
          if (width == 4 && v >= 0xD800 && v <= 0xDBFF) {
            if (high) out.put_utf8(kReplacement);
            high = static_cast<char32_t>(v);
            continue;
          }
          if (width == 4 && v >= 0xDC00 && v <= 0xDFFF && high) {
            out.put_utf8(0x10000 + ((high - 0xD800) << 10) + (static_cast<char32_t>(v) - 0xDC00));
            high = 0;
            continue;
          }
          if (high) out.put_utf8(kReplacement);
          high = 0;
          out.put_utf8(v > 0x10FFFF ? kReplacement : static_cast<char32_t>(v));
        }
        if (high) out.put_utf8(kReplacement);
      } else if (starts(p, end, "\\X\\", 3)) {
        int64_t v = hex_run(p + 3, end, 2);
        if (v < 0) {
          out.put_utf8(kReplacement);
          p += 3;
        } else {
          out.put_utf8(static_cast<char32_t>(v));
          p += 5;
        }
      } else if (starts(p, end, "\\S\\", 3) && p + 3 < end) {
        const unsigned char b = static_cast<unsigned char>(p[3]);
        p += (b == '\'' && p + 4 < end && p[4] == '\'') ? 5 : 4;
        if (b >= 0x80) {
          out.put_utf8(kReplacement);
          continue;
        }
        const unsigned code = b + 0x80u;
        out.put_utf8(page == 0 || code < 0xA0 ? code : kCodePages[page - 1][code - 0xA0]);
      } else if (end - p >= 4 && p[1] == 'P' && p[2] >= 'A' && p[2] <= 'I' && p[3] == '\\') {
        page = p[2] - 'A';
        p += 4;
      } else {
        out.put('\\');
        ++p;
      }
    } else {
      char32_t cp;
      size_t n = utf8_length(reinterpret_cast<const unsigned char*>(p),
                             reinterpret_cast<const unsigned char*>(end), &cp);
      if (n == 0) {
        out.put_utf8(kReplacement);
        ++p;
      } else {
        out.append(p, p + n);
        p += n;
      }
    }
  }
}

}  // namespace detail

std::string string_literal(std::string_view utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "'";
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  bool in_x2 = false;
  auto unit = [&](unsigned u) {
    for (int s = 12; s >= 0; s -= 4) out.push_back(kHex[(u >> s) & 0xF]);
  };
  while (p < end) {
    char32_t cp;
    size_t n = detail::utf8_length(p, end, &cp);
    if (n == 0) {
      cp = 0xFFFD;
      n = 1;
    }
    p += n;
    if (cp >= 0x20 && cp < 0x7F) {
      if (in_x2) out += "\\X0\\";
      in_x2 = false;
      if (cp == '\'') out += "''";
      else if (cp == '\\') out += "\\\\";
      else out.push_back(static_cast<char>(cp));
      continue;
    }
    if (!in_x2) out += "\\X2\\";
    in_x2 = true;
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  if (in_x2) out += "\\X0\\";
  out.push_back('\'');
  return out;
}

std::string typed_literal(std::string_view type_name, std::string_view step_value) {
  std::string out;
  out.reserve(type_name.size() + step_value.size() + 2);
  for (char c : type_name)
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  out.push_back('(');
  out.append(step_value);
  out.push_back(')');
  return out;
}

}  // namespace zn::step
