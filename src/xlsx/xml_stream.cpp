#include "xlsx/xml_stream.hpp"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace zn::xlsx_detail {

namespace {

constexpr char NS_SEP = '\x01';
constexpr std::size_t CHUNK = 1 << 20;

}  // namespace

struct XmlStreamAccess {
  static void stop_with(XmlHandler& h, std::string message) {
    if (h.error_.empty() && !h.exception_) h.error_ = std::move(message);
    if (h.parser_) XML_StopParser(static_cast<XML_Parser>(h.parser_), XML_FALSE);
  }
  static void stop_with(XmlHandler& h, std::exception_ptr e) {
    if (h.error_.empty() && !h.exception_) h.exception_ = std::move(e);
    if (h.parser_) XML_StopParser(static_cast<XML_Parser>(h.parser_), XML_FALSE);
  }
  static bool stopped(const XmlHandler& h) { return !h.error_.empty() || h.exception_; }
  static void bind(XmlHandler& h, XML_Parser p) { h.parser_ = p; }
  static const std::string& error(const XmlHandler& h) { return h.error_; }
  static XlsxReadError::Kind error_kind(const XmlHandler& h) { return h.error_kind_; }
  static const std::exception_ptr& exception(const XmlHandler& h) { return h.exception_; }

  // Expat is C: nothing may unwind through it, so a throw is carried across and rethrown.
  static void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** attrs) {
    auto& h = *static_cast<XmlHandler*>(ud);
    if (stopped(h)) return;
    if (++h.depth_ > MAX_XML_DEPTH)
      return h.fail(fmt::format("elements nest more than {} levels deep", MAX_XML_DEPTH),
                    XlsxReadError::Kind::TOO_LARGE);
    try {
      h.start(local_name(name), attrs);
    } catch (...) {
      stop_with(h, std::current_exception());
    }
  }
  static void XMLCALL on_end(void* ud, const XML_Char* name) {
    auto& h = *static_cast<XmlHandler*>(ud);
    if (stopped(h)) return;
    --h.depth_;
    try {
      h.end(local_name(name));
    } catch (...) {
      stop_with(h, std::current_exception());
    }
  }
  static void XMLCALL on_text(void* ud, const XML_Char* s, int len) {
    auto& h = *static_cast<XmlHandler*>(ud);
    if (stopped(h)) return;
    try {
      h.text(std::string_view(s, static_cast<std::size_t>(len)));
    } catch (...) {
      stop_with(h, std::current_exception());
    }
  }
  // Workbook parts never carry a document type; refusing one keeps entity expansion and
  // external references out of the reader altogether.
  static void XMLCALL on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    stop_with(*static_cast<XmlHandler*>(ud), std::string("a document type declaration is not allowed"));
  }
};

void XmlHandler::fail(std::string message, XlsxReadError::Kind kind) {
  if (error_.empty()) error_kind_ = kind;
  XmlStreamAccess::stop_with(*this, std::move(message));
}

void XmlHandler::want_text(bool on) {
  text_wanted_ = on;
  if (parser_) XML_SetCharacterDataHandler(static_cast<XML_Parser>(parser_), on ? XmlStreamAccess::on_text : nullptr);
}

std::string_view local_name(const char* name) {
  const char* sep = std::strrchr(name, NS_SEP);
  if (!sep) sep = std::strrchr(name, ':');
  return sep ? std::string_view(sep + 1) : std::string_view(name);
}

const char* find_attribute(const char** attrs, std::string_view local) {
  for (const char** a = attrs; *a; a += 2)
    if (local_name(a[0]) == local) return a[1];
  return nullptr;
}

void parse_part(const ZipArchive& archive, const std::string& part, XmlHandler& handler, XmlNames names) {
  using Kind = XlsxReadError::Kind;
  ZipEntryStream in = archive.open(part);
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(
      names == XmlNames::RESOLVED ? XML_ParserCreateNS(nullptr, NS_SEP) : XML_ParserCreate(nullptr), XML_ParserFree);
  if (!parser) throw std::bad_alloc();
  XML_Parser p = parser.get();
  XmlStreamAccess::bind(handler, p);
  handler.want_text(true);
  XML_SetUserData(p, &handler);
  XML_SetElementHandler(p, XmlStreamAccess::on_start, XmlStreamAccess::on_end);
  XML_SetCharacterDataHandler(p, XmlStreamAccess::on_text);
  XML_SetStartDoctypeDeclHandler(p, XmlStreamAccess::on_doctype);

  // Small parts get a small buffer; the declared size is only a hint here (read() bounds it).
  const std::size_t chunk = static_cast<std::size_t>(std::clamp<std::uint64_t>(in.declared_size() + 1, 4096, CHUNK));
  for (;;) {
    void* buf = XML_GetBuffer(p, static_cast<int>(chunk));
    if (!buf) throw std::bad_alloc();
    std::size_t n = in.read(static_cast<char*>(buf), chunk);
    bool last = n == 0;
    XML_Status status = XML_ParseBuffer(p, static_cast<int>(n), last);
    if (const auto& e = XmlStreamAccess::exception(handler)) std::rethrow_exception(e);
    if (!XmlStreamAccess::error(handler).empty())
      throw XlsxReadError(XmlStreamAccess::error_kind(handler), fmt::format("{}: {}: {} (line {})", archive.label(), part,
                                                     XmlStreamAccess::error(handler),
                                                     XML_GetCurrentLineNumber(p)));
    if (status != XML_STATUS_OK)
      throw XlsxReadError(Kind::DAMAGED,
                          fmt::format("{}: {} is not well-formed XML: {} at line {}, column {}", archive.label(), part,
                                      XML_ErrorString(XML_GetErrorCode(p)), XML_GetCurrentLineNumber(p),
                                      XML_GetCurrentColumnNumber(p)));
    if (last) break;
  }
}

}  // namespace zn::xlsx_detail

namespace zn::xlsx_detail {

namespace {

// Where the scanner's input comes from: a part being inflated, or bytes in memory.
class FastSource {
 public:
  virtual ~FastSource() = default;
  virtual std::size_t read(char* buf, std::size_t n) = 0;
};

class PartSource : public FastSource {
 public:
  explicit PartSource(ZipEntryStream in) : in_(std::move(in)) {}
  std::size_t read(char* buf, std::size_t n) override { return in_.read(buf, n); }

 private:
  ZipEntryStream in_;
};

// A large part is inflated on a second thread, a few buffers ahead of the scanner, so that
// inflating and scanning overlap. The stream is used by that thread alone until it ends; a
// fault it meets (damage, a bound) is thrown to the scanner where the part's bytes stop.
class InflatingSource : public FastSource {
 public:
  explicit InflatingSource(ZipEntryStream in) : in_(std::move(in)) {
    for (auto& b : buffers_) b.resize(CHUNK);
    worker_ = std::thread([this] { inflate(); });
  }
  ~InflatingSource() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }

  std::size_t read(char* buf, std::size_t n) override {
    std::size_t got = 0;
    while (got < n) {
      if (current_ < 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !filled_.empty(); });
        const Filled f = filled_.front();
        if (f.size == 0) {  // the end of the part, or where it failed
          if (failure_) std::rethrow_exception(failure_);
          return got;
        }
        filled_.pop_front();
        current_ = f.index;
        current_size_ = f.size;
        offset_ = 0;
      }
      const std::size_t take = std::min(n - got, current_size_ - offset_);
      std::memcpy(buf + got, buffers_[static_cast<std::size_t>(current_)].data() + offset_, take);
      got += take;
      offset_ += take;
      if (offset_ == current_size_) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          free_.push_back(current_);
        }
        changed_.notify_all();
        current_ = -1;
      }
    }
    return got;
  }

 private:
  static constexpr std::size_t CHUNK = 1 << 20;
  struct Filled {
    int index;
    std::size_t size;  // 0: no more bytes
  };

  void inflate() {
    for (;;) {
      int index;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
        if (stop_) return;
        index = free_.front();
        free_.pop_front();
      }
      std::size_t n = 0;
      std::exception_ptr failure;
      try {
        auto& b = buffers_[static_cast<std::size_t>(index)];
        while (n < b.size()) {  // whole buffers, so that the scanner wakes less often
          const std::size_t got = in_.read(b.data() + n, b.size() - n);
          if (got == 0) break;
          n += got;
        }
      } catch (...) {
        failure = std::current_exception();
        n = 0;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failure) failure_ = failure;
        filled_.push_back({index, n});
      }
      changed_.notify_all();
      if (n == 0) return;
    }
  }

  ZipEntryStream in_;
  std::array<std::vector<char>, 4> buffers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<int> free_{0, 1, 2, 3};
  std::deque<Filled> filled_;
  std::exception_ptr failure_;
  bool stop_ = false;
  int current_ = -1;
  std::size_t current_size_ = 0, offset_ = 0;
  std::thread worker_;
};

class MemorySource : public FastSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t read(char* buf, std::size_t n) override {
    n = std::min(n, bytes_.size());
    std::memcpy(buf, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
};

// Not something this scanner reads: the part goes to the general parser instead.
struct Unsupported {};

// A construct (tag, text, comment) reaches past the bytes read so far.
struct NeedMore {};

inline bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}
inline bool is_name_char(unsigned char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The length of the well-formed UTF-8 sequence of a character XML allows at p (p < e), or 0.
std::size_t utf8_length(const unsigned char* p, const unsigned char* e) {
  const unsigned char c = p[0];
  auto cont = [&](std::size_t i) { return p + i < e && (p[i] & 0xC0) == 0x80; };
  if (c < 0xC2) return 0;
  if (c < 0xE0) return cont(1) ? 2 : 0;
  if (c < 0xF0) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogates
    if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (c > 0xF4 || !cont(1) || !cont(2) || !cont(3)) return 0;
  if (c == 0xF0 && p[1] < 0x90) return 0;
  if (c == 0xF4 && p[1] >= 0x90) return 0;
  return 4;
}

bool xml_char(std::uint32_t u) {
  return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD) ||
         (u >= 0x10000 && u <= 0x10FFFF);
}

void put_utf8(std::string& out, std::uint32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Decodes the reference at p ('&' ... ';') into out; returns the byte after it. The whole
// reference lies before e (the caller passes a complete span).
const unsigned char* decode_reference(const unsigned char* p, const unsigned char* e, std::string& out) {
  const unsigned char* semi = static_cast<const unsigned char*>(std::memchr(p, ';', static_cast<std::size_t>(e - p)));
  if (!semi || semi - p > 12) throw Unsupported{};
  std::string_view name(reinterpret_cast<const char*>(p + 1), static_cast<std::size_t>(semi - p - 1));
  if (name == "lt") out += '<';
  else if (name == "gt") out += '>';
  else if (name == "amp") out += '&';
  else if (name == "quot") out += '"';
  else if (name == "apos") out += '\'';
  else if (name.size() >= 2 && name[0] == '#') {
    std::uint32_t u = 0;
    const bool hex = name[1] == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) throw Unsupported{};
    for (char ch : digits) {
      int v;
      if (ch >= '0' && ch <= '9') v = ch - '0';
      else if (hex && ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
      else if (hex && ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
      else throw Unsupported{};
      u = u * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
    }
    if (!xml_char(u)) throw Unsupported{};
    put_utf8(out, u);
  } else {
    throw Unsupported{};
  }
  return semi + 1;
}

// Checks character data [p, e) and, when `out` is given, appends its text with line ends
// normalised (CR LF and a lone CR read as LF) and references decoded. Returns whether the
// text was copied into `out` (false: it stands unchanged in [p, e)).
bool scan_text(const unsigned char* p, const unsigned char* e, std::string* out, bool attribute) {
  const unsigned char* run = p;  // start of the bytes not yet copied
  bool copied = false;
  auto flush = [&](const unsigned char* upto) {
    if (!out) return;
    if (!copied) {
      out->clear();
      copied = true;
    }
    out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(upto - run));
  };
  while (p < e) {
    const unsigned char c = *p;
    if (c >= 0x20 && c < 0x80 && c != '&' && c != ']' && c != '<') {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t n = utf8_length(p, e);
      if (n == 0) throw Unsupported{};
      p += n;
      continue;
    }
    switch (c) {
      case '<': throw Unsupported{};
      case ']':
        if (!attribute && e - p >= 3 && p[1] == ']' && p[2] == '>') throw Unsupported{};
        ++p;
        continue;
      case '&':
        flush(p);
        if (out) {
          p = decode_reference(p, e, *out);
        } else {
          std::string scratch;
          p = decode_reference(p, e, scratch);
        }
        run = p;
        continue;
      case '\t':
      case '\n':
        if (attribute) {
          flush(p);
          if (out) *out += ' ';
          run = ++p;
        } else {
          ++p;
        }
        continue;
      case '\r':
        flush(p);
        if (out) *out += attribute ? ' ' : '\n';
        ++p;
        if (p < e && *p == '\n') ++p;
        run = p;
        continue;
      default: throw Unsupported{};  // a control character XML does not allow
    }
  }
  if (copied) flush(e);
  return copied;
}

class FastScanner {
 public:
  FastScanner(FastSource& in, XmlHandler& h) : in_(in), h_(h) {}

  void run() {
    buf_.resize(CHUNK);
    fill();
    // A byte-order mark of UTF-8 is allowed; any other encoding is for the general parser.
    if (end_ - pos_ >= 3 && std::memcmp(buf_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
    for (;;) {
      if (pos_ == end_) {
        if (eof_) break;
        more();
        continue;
      }
      try {
        step();
      } catch (const NeedMore&) {
        if (eof_) throw Unsupported{};  // the part ends inside a construct
        more();
      }
    }
    if (!root_done_) throw Unsupported{};
  }

  bool stopped() const { return XmlStreamAccess::stopped(h_); }

 private:
  static constexpr std::size_t CHUNK = 1 << 20;
  // A single tag or text run longer than this goes to the general parser, which streams it.
  static constexpr std::size_t MAX_BUFFER = std::size_t{64} << 20;

  void fill() {
    while (end_ < buf_.size() && !eof_) {
      const std::size_t n = in_.read(buf_.data() + end_, buf_.size() - end_);
      if (n == 0) eof_ = true;
      end_ += n;
    }
  }

  void more() {
    if (pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    if (end_ == buf_.size()) {
      if (buf_.size() >= MAX_BUFFER) throw Unsupported{};
      buf_.resize(buf_.size() * 2);
    }
    fill();
  }

  const unsigned char* at(std::size_t i) const { return reinterpret_cast<const unsigned char*>(buf_.data()) + i; }

  // One construct from pos_: text, a tag, a comment or the XML declaration. Consumes it and
  // calls the handler only once the construct is complete in the buffer.
  void step() {
    const unsigned char* p = at(pos_);
    const unsigned char* e = at(end_);
    if (*p != '<') {
      seen_anything_ = true;
      return text(p, e);
    }
    if (e - p < 2) throw NeedMore{};
    if (p[1] == '?') return declaration(p, e);
    seen_anything_ = true;
    if (p[1] == '/') return end_tag(p, e);
    if (p[1] == '!') return comment(p, e);
    return start_tag(p, e);
  }

  // In the PREFIXED way a name is as written; handlers look at the part after any prefix.
  static std::string_view local_of(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }

  // The name of the innermost open element.
  std::string_view open_name() const { return std::string_view(names_).substr(name_starts_.back()); }

  void consume(const unsigned char* to) { pos_ = static_cast<std::size_t>(to - at(0)); }

  void text(const unsigned char* p, const unsigned char* e) {
    const auto* lt = static_cast<const unsigned char*>(std::memchr(p, '<', static_cast<std::size_t>(e - p)));
    if (!lt) {
      if (!eof_) throw NeedMore{};
      lt = e;
    }
    if (depth_ == 0) {  // outside the root element only white space may stand
      for (const unsigned char* q = p; q < lt; ++q)
        if (!is_space(*q)) throw Unsupported{};
      return consume(lt);
    }
    const bool wanted = h_.wants_text();
    const bool copied = scan_text(p, lt, wanted ? &scratch_ : nullptr, false);
    consume(lt);
    if (wanted && lt != p) {
      h_.text(copied ? std::string_view(scratch_)
                     : std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(lt - p)));
      if (stopped()) throw Unsupported{};
    }
  }

  // A name at p; returns its end. Names beyond ASCII are left to the general parser.
  const unsigned char* name(const unsigned char* p, const unsigned char* e) {
    if (p >= e) throw NeedMore{};
    if (!is_name_start(*p)) throw Unsupported{};
    ++p;
    while (p < e && is_name_char(*p)) ++p;
    if (p == e) throw NeedMore{};
    if (*p >= 0x80) throw Unsupported{};
    return p;
  }

  const unsigned char* spaces(const unsigned char* p, const unsigned char* e) {
    while (p < e && is_space(*p)) ++p;
    if (p == e) throw NeedMore{};
    return p;
  }

  void start_tag(const unsigned char* p, const unsigned char* e) {
    if (root_done_) throw Unsupported{};  // a second root element
    const unsigned char* n0 = p + 1;
    const unsigned char* n1 = name(n0, e);
    // Names and values go into one buffer, each ending in NUL, as the handler expects.
    attr_text_.clear();
    attr_offsets_.clear();
    const std::size_t name_len = static_cast<std::size_t>(n1 - n0);
    const unsigned char* q = n1;
    bool empty = false;
    for (;;) {
      const unsigned char* s = spaces(q, e);
      if (*s == '>') {
        q = s + 1;
        break;
      }
      if (*s == '/') {
        if (s + 1 >= e) throw NeedMore{};
        if (s[1] != '>') throw Unsupported{};
        empty = true;
        q = s + 2;
        break;
      }
      if (s == q) throw Unsupported{};  // attributes are separated by white space
      const unsigned char* a1 = name(s, e);
      const unsigned char* eq = spaces(a1, e);
      if (*eq != '=') throw Unsupported{};
      const unsigned char* v0 = spaces(eq + 1, e);
      const unsigned char quote = *v0;
      if (quote != '"' && quote != '\'') throw Unsupported{};
      const auto* v1 = static_cast<const unsigned char*>(std::memchr(v0 + 1, quote, static_cast<std::size_t>(e - v0 - 1)));
      if (!v1) throw NeedMore{};
      const std::string_view attr_name(reinterpret_cast<const char*>(s), static_cast<std::size_t>(a1 - s));
      for (std::size_t k = 0; k < attr_offsets_.size(); k += 2)  // a repeated attribute is a fault
        if (std::string_view(attr_text_.data() + attr_offsets_[k]) == attr_name) throw Unsupported{};
      attr_offsets_.push_back(attr_text_.size());
      attr_text_.append(attr_name);
      attr_text_ += '\0';
      attr_offsets_.push_back(attr_text_.size());
      if (scan_text(v0 + 1, v1, &value_, true)) attr_text_.append(value_);
      else attr_text_.append(reinterpret_cast<const char*>(v0 + 1), static_cast<std::size_t>(v1 - v0 - 1));
      attr_text_ += '\0';
      q = v1 + 1;
      if (q == e) throw NeedMore{};
    }
    consume(q);
    if (++depth_ > MAX_XML_DEPTH) throw Unsupported{};
    name_starts_.push_back(names_.size());
    names_.append(reinterpret_cast<const char*>(n0), name_len);
    attrs_.clear();
    for (std::size_t off : attr_offsets_) attrs_.push_back(attr_text_.data() + off);
    attrs_.push_back(nullptr);
    h_.start(local_of(open_name()), attrs_.data());
    if (stopped()) throw Unsupported{};
    if (empty) close_element();
  }

  void end_tag(const unsigned char* p, const unsigned char* e) {
    const unsigned char* n0 = p + 2;
    const unsigned char* n1 = name(n0, e);
    const unsigned char* s = spaces(n1, e);
    if (*s != '>') throw Unsupported{};
    if (name_starts_.empty() ||
        open_name() != std::string_view(reinterpret_cast<const char*>(n0), static_cast<std::size_t>(n1 - n0)))
      throw Unsupported{};
    consume(s + 1);
    close_element();
  }

  void close_element() {
    --depth_;
    h_.end(local_of(open_name()));
    if (stopped()) throw Unsupported{};
    names_.resize(name_starts_.back());
    name_starts_.pop_back();
    if (depth_ == 0) root_done_ = true;
  }

  void comment(const unsigned char* p, const unsigned char* e) {
    if (e - p < 4) throw NeedMore{};
    if (p[2] != '-' || p[3] != '-') throw Unsupported{};  // a document type or CDATA
    for (const unsigned char* q = p + 4;; ++q) {
      if (e - q < 3) throw NeedMore{};
      if (q[0] == '-' && q[1] == '-') {
        if (q[2] != '>') throw Unsupported{};
        const unsigned char* body = p + 4;
        scan_comment(body, q);
        return consume(q + 3);
      }
    }
  }

  static void scan_comment(const unsigned char* p, const unsigned char* e) {
    while (p < e) {
      if (*p >= 0x80) {
        const std::size_t n = utf8_length(p, e);
        if (n == 0) throw Unsupported{};
        p += n;
      } else {
        if (*p < 0x20 && !is_space(*p)) throw Unsupported{};
        ++p;
      }
    }
  }

  // The XML declaration, only at the very start, exactly as the grammar has it: version
  // 1.0, then optionally the encoding (UTF-8 alone) and standalone, in that order.
  void declaration(const unsigned char* p, const unsigned char* e) {
    if (seen_anything_) throw Unsupported{};
    const auto* close = static_cast<const unsigned char*>(std::memchr(p, '>', static_cast<std::size_t>(e - p)));
    if (!close) throw NeedMore{};
    const std::string_view decl(reinterpret_cast<const char*>(p), static_cast<std::size_t>(close + 1 - p));
    if (decl.size() < 7 || decl.substr(0, 5) != "<?xml" || decl.substr(decl.size() - 2) != "?>") throw Unsupported{};
    std::string_view rest = decl.substr(5, decl.size() - 7);
    auto skip_spaces = [&] {
      std::size_t n = 0;
      while (n < rest.size() && is_space(static_cast<unsigned char>(rest[n]))) ++n;
      rest.remove_prefix(n);
      return n > 0;
    };
    // One pseudo-attribute `name` after required white space; its value, or nothing when the
    // declaration goes on with something else.
    auto pseudo = [&](std::string_view name) -> std::optional<std::string_view> {
      std::string_view before = rest;
      if (!skip_spaces() || rest.substr(0, name.size()) != name) {
        rest = before;
        return std::nullopt;
      }
      rest.remove_prefix(name.size());
      skip_spaces();
      if (rest.empty() || rest[0] != '=') throw Unsupported{};
      rest.remove_prefix(1);
      skip_spaces();
      if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) throw Unsupported{};
      const std::size_t end_quote = rest.find(rest[0], 1);
      if (end_quote == std::string_view::npos) throw Unsupported{};
      const std::string_view value = rest.substr(1, end_quote - 1);
      rest.remove_prefix(end_quote + 1);
      return value;
    };
    auto version = pseudo("version");
    if (!version || *version != "1.0") throw Unsupported{};
    if (auto encoding = pseudo("encoding")) {
      std::string value(*encoding);
      for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (value != "utf-8") throw Unsupported{};
    }
    if (auto standalone = pseudo("standalone"); standalone && *standalone != "yes" && *standalone != "no")
      throw Unsupported{};
    skip_spaces();
    if (!rest.empty()) throw Unsupported{};
    seen_anything_ = true;
    consume(close + 1);
  }

  FastSource& in_;
  XmlHandler& h_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  int depth_ = 0;
  bool root_done_ = false;
  bool seen_anything_ = false;
  std::string names_;  // the names of the open elements, one after the other
  std::vector<std::size_t> name_starts_;
  std::string attr_text_, value_, scratch_;
  std::vector<std::size_t> attr_offsets_;
  std::vector<const char*> attrs_;
};

bool run_fast(FastSource& in, XmlHandler& handler) {
  FastScanner scanner(in, handler);
  try {
    scanner.run();
  } catch (const Unsupported&) {
    return false;
  }
  return !scanner.stopped();
}

}  // namespace

bool parse_part_fast(const ZipArchive& archive, const std::string& part, XmlHandler& handler) {
  ZipEntryStream stream = archive.open(part);
  // A thread pays for itself only on a part of several buffers.
  constexpr std::uint64_t THREAD_FROM_BYTES = std::uint64_t{4} << 20;
  if (stream.declared_size() >= THREAD_FROM_BYTES) {
    std::unique_ptr<InflatingSource> in;
    try {
      in = std::make_unique<InflatingSource>(std::move(stream));
    } catch (const std::system_error&) {  // no thread to be had: inflated as it is read
      return false;
    }
    return run_fast(*in, handler);
  }
  PartSource in(std::move(stream));
  return run_fast(in, handler);
}

bool parse_xml_fast(std::string_view xml, XmlHandler& handler) {
  MemorySource in(xml);
  return run_fast(in, handler);
}

}  // namespace zn::xlsx_detail
