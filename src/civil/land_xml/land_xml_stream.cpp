#include "civil/land_xml/land_xml_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include "civil/land_xml/land_xml_document.hpp"

namespace zn::land_xml {

namespace {

// The parser asks for a few kilobytes at a time; the file is read in larger pieces.
constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 20;

std::string_view text_of(const xmlChar* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

// The file, read in chunks for the parser. Its first chunk reaches at least to the end of the
// XML declaration, whose encoding decides how the file is read. From then on a thread of its
// own reads ahead and scans each chunk for start tags over the attribute bound before the
// parser may have it, so that neither the reading nor the scan holds the parser up.
class InputFile {
 public:
  explicit InputFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(fmt::format("cannot read {}: {}", path, std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      const int error = errno;
      ::close(fd_);
      throw std::runtime_error(fmt::format("cannot read {}: {}", path, std::strerror(error)));
    }
    size_bytes_ = static_cast<std::size_t>(info.st_size);
  }
  ~InputFile() {
    stop_reading_ahead(true);
    ::close(fd_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::size_t size_bytes() const { return size_bytes_; }

  // Reads until the buffered start of the file holds the whole XML declaration, or all of
  // the file when the declaration never ends; returns that start. Called before the parser
  // reads.
  std::string_view first_bytes() {
    constexpr std::string_view OPEN = "<?xml";
    for (;;) {
      const std::string_view held(first_.data(), first_.size());
      if (held.size() > OPEN.size()) {
        const char after = held[OPEN.size()];
        const bool declaration = held.substr(0, OPEN.size()) == OPEN &&
                                 (after == ' ' || after == '\t' || after == '\r' || after == '\n');
        if (!declaration || held.find("?>") != std::string_view::npos) break;
      }
      const std::size_t held_bytes = first_.size();
      first_.resize(held_bytes + CHUNK_BYTES);
      const std::size_t n = read_chunk(first_.data() + held_bytes);
      first_.resize(held_bytes + n);
      if (n == 0) break;
    }
    return std::string_view(first_.data(), first_.size());
  }

  // The parser's read callback: -1 on a read error, 0 at the end of the file.
  static int read(void* context, char* out, int length) {
    auto& in = *static_cast<InputFile*>(context);
    if (in.at_ == in.current_.size()) {
      if (!in.next_chunk()) return in.failed_ ? -1 : 0;
    }
    const std::size_t n = std::min(static_cast<std::size_t>(length), in.current_.size() - in.at_);
    std::memcpy(out, in.current_.data() + in.at_, n);
    in.at_ += n;
    return static_cast<int>(n);
  }

  // Scans what the parser left unread, so that a start tag over the bound is found wherever
  // it stands, as the element tree finds it before it parses at all. From here on, failed()
  // and scanner() may be read.
  void scan_rest() { stop_reading_ahead(false); }

  bool failed() const { return failed_; }
  // Whether a start tag over the bound was found; the parser never gets its chunk.
  const detail::StartTagScanner& scanner() const { return scanner_; }

 private:
  static constexpr std::size_t CHUNKS = 8;

  // Reads and scans the next chunk into `to` (CHUNK_BYTES long); 0 at the end of the file, on
  // a read error or at a start tag over the bound, and from then on.
  std::size_t read_chunk(char* to) {
    if (at_end_) return 0;
    for (;;) {
      const ssize_t n = ::read(fd_, to, CHUNK_BYTES);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed_ = true;
      // The parser would pay for a start tag's attributes before any callback could stop it:
      // the bytes are scanned before it may read them.
      if (n <= 0 || !scanner_.feed(std::string_view(to, static_cast<std::size_t>(n)))) {
        at_end_ = true;
        return 0;
      }
      return static_cast<std::size_t>(n);
    }
  }

  // Moves to the next chunk read ahead; false at the end.
  bool next_chunk() {
    if (!ahead_.joinable()) {
      if (at_end_ && first_.empty()) return false;
      // The declaration's chunk first, then the chunks read ahead.
      current_ = std::move(first_);
      first_ = {};
      at_ = 0;
      ahead_ = std::thread([this] { read_ahead(); });
      if (!current_.empty()) return true;
    }
    std::unique_lock lock(mutex_);
    if (current_.capacity() > 0) free_.push_back(std::move(current_));
    changed_.notify_all();
    changed_.wait(lock, [&] { return !filled_.empty() || ahead_done_; });
    if (filled_.empty()) {
      current_ = {};
      at_ = 0;
      return false;
    }
    current_ = std::move(filled_.front());
    filled_.pop_front();
    at_ = 0;
    return true;
  }

  void read_ahead() {
    std::vector<char> chunk;
    for (;;) {
      if (chunk.capacity() < CHUNK_BYTES) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || discard_ || !free_.empty() || allocated_ < CHUNKS; });
        if (stop_) break;
        if (!free_.empty()) {
          chunk = std::move(free_.back());
          free_.pop_back();
        } else if (allocated_ < CHUNKS) {
          ++allocated_;
        }
      }
      std::size_t n = 0;
      try {
        chunk.resize(CHUNK_BYTES);
        n = read_chunk(chunk.data());
      } catch (...) {
        failed_ = at_end_ = true;  // no memory for a chunk: the reading fails as on a read error
      }
      if (n == 0) break;
      chunk.resize(n);
      std::lock_guard lock(mutex_);
      if (stop_) break;
      if (discard_) continue;  // the parser is done: the chunk is scanned, then reused
      filled_.push_back(std::move(chunk));
      chunk = {};
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ahead_done_ = true;
    changed_.notify_all();
  }

  // Lets the read-ahead end: at once (`now`), or once it has scanned the rest of the file.
  void stop_reading_ahead(bool now) {
    if (!ahead_.joinable()) {
      if (!now) {
        // The parser ended within the declaration's chunk.
        std::vector<char> chunk(CHUNK_BYTES);
        while (read_chunk(chunk.data()) != 0) {
        }
      }
      return;
    }
    {
      std::lock_guard lock(mutex_);
      (now ? stop_ : discard_) = true;
    }
    changed_.notify_all();
    ahead_.join();
  }

  int fd_ = -1;
  std::size_t size_bytes_ = 0;
  std::vector<char> first_;    // the chunk with the declaration, until the parser has it
  std::vector<char> current_;  // the chunk the parser reads
  std::size_t at_ = 0;
  // Written by whoever reads the file: first_bytes, then the read-ahead thread.
  bool at_end_ = false, failed_ = false;
  detail::StartTagScanner scanner_;

  std::thread ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<char>> filled_;
  std::vector<std::vector<char>> free_;
  std::size_t allocated_ = 1;  // chunks the read-ahead may hold at once: the parser's, and more
  bool stop_ = false, discard_ = false, ahead_done_ = false;
};

// Makes the sink's calls on a second thread, in the order they were made, so that the
// cross-sections are converted while the parser reads on. Calls travel in batches whose
// records are reused, and at most a few batches wait, so memory stays that of a few hundred
// surfaces whatever the file. Once the sink has thrown, later calls fail at once (the parser
// then stops) and finish() rethrows what the sink threw.
class SinkThread {
 public:
  explicit SinkThread(CrossSectSink& sink) : sink_(sink), current_(take_batch()) {
    worker_ = std::thread([this] { work(); });
  }
  ~SinkThread() { stop(); }
  SinkThread(const SinkThread&) = delete;
  SinkThread& operator=(const SinkThread&) = delete;

  void begin_cross_sect(std::optional<std::string> name, std::optional<std::string> sta) {
    Call& call = next(Call::BEGIN);
    call.name = std::move(name);
    call.sta = std::move(sta);
  }
  // Takes the surface's record and leaves an older one in its place, its buffers to be reused.
  void surface(SurfaceRecord& surface) { std::swap(next(Call::SURFACE).surface, surface); }
  void end_cross_sect() { next(Call::END); }

  // Waits until the sink has had every call; what it threw, or null.
  std::exception_ptr finish() {
    if (current_->used > 0) hand_over();
    stop();
    return failure_;
  }

 private:
  struct Call {
    enum Kind : unsigned char { BEGIN, SURFACE, END } kind = BEGIN;
    std::optional<std::string> name, sta;
    SurfaceRecord surface;
  };
  struct Batch {
    std::vector<Call> calls;
    std::size_t used = 0;
  };
  static constexpr std::size_t BATCH_CALLS = 256;
  static constexpr std::size_t WAITING_BATCHES = 32;

  // The record of the next call, to be filled in by the caller.
  Call& next(Call::Kind kind) {
    if (failed_.load(std::memory_order_relaxed))
      throw std::runtime_error("the conversion of the cross-sections failed");
    if (current_->used == BATCH_CALLS) hand_over();
    Batch& b = *current_;
    if (b.used == b.calls.size()) b.calls.emplace_back();
    Call& call = b.calls[b.used++];
    call.kind = kind;
    return call;
  }

  std::unique_ptr<Batch> take_batch() {
    if (spare_.empty()) return std::make_unique<Batch>();
    std::unique_ptr<Batch> b = std::move(spare_.back());
    spare_.pop_back();
    b->used = 0;
    return b;
  }

  void hand_over() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_.size() < WAITING_BATCHES; });
    waiting_.push_back(std::move(current_));
    current_ = take_batch();
    changed_.notify_all();
  }

  void work() {
    for (;;) {
      std::unique_ptr<Batch> b;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !waiting_.empty() || done_; });
        if (waiting_.empty()) return;
        b = std::move(waiting_.front());
        waiting_.pop_front();
        changed_.notify_all();
      }
      if (!failure_) {
        try {
          for (std::size_t i = 0; i < b->used; ++i) {
            const Call& call = b->calls[i];
            switch (call.kind) {
              case Call::BEGIN: sink_.begin_cross_sect(call.name, call.sta); break;
              case Call::SURFACE: sink_.surface(call.surface); break;
              case Call::END: sink_.end_cross_sect(); break;
            }
          }
        } catch (...) {
          failure_ = std::current_exception();
          failed_.store(true, std::memory_order_relaxed);
        }
      }
      std::lock_guard lock(mutex_);
      spare_.push_back(std::move(b));
    }
  }

  void stop() {
    if (!worker_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }

  CrossSectSink& sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Batch>> waiting_;
  std::vector<std::unique_ptr<Batch>> spare_;
  std::unique_ptr<Batch> current_;
  bool done_ = false;
  std::exception_ptr failure_;  // the worker's until it is joined
  std::atomic<bool> failed_ = false;
  std::thread worker_;
};

// Where an element stands among those the reader looks at.
enum class Role : unsigned char {
  OTHER,
  ROOT,
  PROJECT,  // the first Project child of the root
  ALIGNMENTS,
  ALIGNMENT,
  CROSS_SECTS,
  CROSS_SECT,
  SURFACE,            // a DesignCrossSectSurf of a CrossSect
  FEATURE,            // the first Feature without a name of a surface
  CRITERION_FEATURE,  // the first Feature below the first Project
};

void append_utf8(std::string& out, unsigned long c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// An attribute value as the parser hands it over. Without entity substitution it leaves
// character references that stand for "&" (and "&amp;", which it writes as "&#38;") in the
// value, to be read when the value becomes text: they are read here, as the element tree reads
// them. A reference to another entity cannot reach here (a document with a DOCTYPE is read
// with the tree, and one without fails on it) and, as in the tree, gives no text.
std::string attribute_text(std::string_view raw) {
  if (raw.find('&') == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    const std::size_t semi = raw.find(';', amp);
    if (semi == std::string_view::npos) {
      out.append(raw.substr(amp));
      break;
    }
    const std::string_view ref = raw.substr(amp + 1, semi - amp - 1);
    if (!ref.empty() && ref.front() == '#') {
      unsigned long c = 0;
      const bool hex = ref.size() > 1 && ref[1] == 'x';
      for (char d : ref.substr(hex ? 2 : 1)) {
        const int v = d >= '0' && d <= '9'   ? d - '0'
                      : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                      : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                    : -1;
        if (v < 0) break;
        c = c * (hex ? 16 : 10) + static_cast<unsigned long>(v);
        if (c > 0x10FFFF) break;
      }
      if (c != 0 && c <= 0x10FFFF) append_utf8(out, c);
    } else if (ref == "lt") {
      out += '<';
    } else if (ref == "gt") {
      out += '>';
    } else if (ref == "amp") {
      out += '&';
    } else if (ref == "apos") {
      out += '\'';
    } else if (ref == "quot") {
      out += '"';
    }
    i = semi + 1;
  }
  return out;
}

// The parser's attribute array: five pointers per attribute (local name, prefix, namespace,
// value, end of value).
struct Attributes {
  const xmlChar** at;
  int count;

  // The value of the attribute without namespace of that name, as attribute text.
  std::optional<std::string> find(std::string_view name) const {
    for (int i = 0; i < count; ++i) {
      const xmlChar** a = at + 5 * i;
      if (a[1] == nullptr && text_of(a[0]) == name)
        return attribute_text(std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3])));
    }
    return std::nullopt;
  }
  bool has(std::string_view name) const {
    for (int i = 0; i < count; ++i)
      if (at[5 * i + 1] == nullptr && text_of(at[5 * i]) == name) return true;
    return false;
  }
};

class Reader {
 public:
  Reader(xmlParserCtxtPtr ctxt, detail::ParseState& state, Outline& outline, SinkThread& sink)
      : ctxt_(ctxt), state_(state), outline_(outline), sink_(sink) {
    state_.owner = this;
  }

  static Reader& of(void* ctx) {
    return *static_cast<Reader*>(static_cast<detail::ParseState*>(static_cast<xmlParserCtxtPtr>(ctx)->_private)->owner);
  }

  static void start_element(void* ctx, const xmlChar* local_name, const xmlChar*, const xmlChar* uri, int,
                            const xmlChar**, int attribute_count, int, const xmlChar** attributes) {
    Reader& r = of(ctx);
    if (r.failure_) return;
    try {
      r.start(text_of(local_name), text_of(uri) == NAMESPACE, Attributes{attributes, attribute_count});
    } catch (...) {
      r.fail(std::current_exception());
    }
  }

  static void end_element(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    Reader& r = of(ctx);
    if (r.failure_) return;
    try {
      r.end();
    } catch (...) {
      r.fail(std::current_exception());
    }
  }

  // A DOCTYPE: the file is read with the element tree instead.
  static void internal_subset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { of(ctx).hand_to_tree(); }
  static void reference(void* ctx, const xmlChar*) { of(ctx).hand_to_tree(); }

  bool needs_tree() const { return needs_tree_; }
  bool root_seen() const { return !roles_.empty() || root_seen_; }
  void rethrow_failure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void hand_to_tree() {
    needs_tree_ = true;
    xmlStopParser(ctxt_);
  }

  void fail(std::exception_ptr e) {
    failure_ = std::move(e);
    xmlStopParser(ctxt_);
  }

  // The first error the parser reports, as keep_first_error keeps it, for a fault the element
  // tree finds while it builds an attribute (ours are never built).
  void tree_error(std::string message) {
    if (state_.failed) return;
    state_.failed = true;
    state_.error_line = ctxt_->input != nullptr ? ctxt_->input->line : 0;
    state_.error_column = ctxt_->input != nullptr ? ctxt_->input->col : 0;
    state_.error_message = std::move(message);
  }

  // An xml:id attribute is checked and registered when the element tree is built: a value that
  // is no NCName, or one seen before, is an error the parse reports (the first error of a file
  // that then fails to parse is what the ParseError shows).
  void check_xml_ids(const Attributes& a) {
    for (int i = 0; i < a.count; ++i) {
      const xmlChar** at = a.at + 5 * i;
      if (text_of(at[1]) != "xml" || text_of(at[0]) != "id") continue;
      const std::string_view raw(reinterpret_cast<const char*>(at[3]), static_cast<std::size_t>(at[4] - at[3]));
      // A value the parser left in its input (no reference, nothing to normalise) becomes a
      // text even when empty; one it copied becomes no text at all when empty.
      const bool in_input = *at[4] != 0;
      if (!in_input && raw.empty()) continue;
      // The check sees the value as the parser handed it over, references unread.
      const std::string value(raw);
      if (xmlValidateNCName(reinterpret_cast<const xmlChar*>(value.c_str()), 1) != 0)
        tree_error(fmt::format("xml:id : attribute value {} is not an NCName", value));
      if (!xml_ids_.insert(value).second) tree_error(fmt::format("ID {} already defined", value));
    }
  }

  void start(std::string_view name, bool ours, const Attributes& a) {
    check_xml_ids(a);
    Role role = Role::OTHER;
    if (roles_.empty()) {
      role = Role::ROOT;
      root_seen_ = true;
      outline_.root_in_namespace = ours;
    } else if (ours) {
      switch (roles_.back()) {
        case Role::ROOT:
          if (name == "Project") {
            if (outline_.projects++ == 0) {
              role = Role::PROJECT;
              outline_.project_name = a.find("name");
              in_first_project_ = true;
            }
          } else if (name == "Alignments") {
            role = Role::ALIGNMENTS;
          }
          break;
        case Role::ALIGNMENTS:
          if (name == "Alignment") {
            ++outline_.alignments;
            role = Role::ALIGNMENT;
          }
          break;
        case Role::ALIGNMENT:
          if (name == "CrossSects") role = Role::CROSS_SECTS;
          break;
        case Role::CROSS_SECTS:
          if (name == "CrossSect") {
            role = Role::CROSS_SECT;
            sink_.begin_cross_sect(a.find("name"), a.find("sta"));
          }
          break;
        case Role::CROSS_SECT:
          if (name == "DesignCrossSectSurf") {
            role = Role::SURFACE;
            surface_.desc = a.find("desc");
            surface_.name = a.find("name");
            surface_.area = a.find("area");
            surface_.side = a.find("side");
            surface_.unnamed_features = 0;
            surface_.properties.clear();
          }
          break;
        case Role::SURFACE:
          if (name == "Feature" && !a.has("name") && surface_.unnamed_features++ == 0) role = Role::FEATURE;
          break;
        case Role::FEATURE:
          if (name == "Property") surface_.properties.push_back({a.find("label"), a.find("value")});
          break;
        case Role::CRITERION_FEATURE:
          if (name == "Property" && a.find("label") == "applicationCriterion" && outline_.criteria++ == 0)
            outline_.criterion_value = a.find("value");
          break;
        default:
          break;
      }
      // The first Feature anywhere below the first Project holds the profile's criterion.
      if (role == Role::OTHER && in_first_project_ && !outline_.criterion_feature && name == "Feature") {
        role = Role::CRITERION_FEATURE;
        outline_.criterion_feature = true;
      }
    }
    roles_.push_back(role);
  }

  void end() {
    const Role role = roles_.back();
    roles_.pop_back();
    switch (role) {
      case Role::PROJECT:
        in_first_project_ = false;
        break;
      case Role::CROSS_SECT:
        sink_.end_cross_sect();
        break;
      case Role::SURFACE:
        sink_.surface(surface_);
        break;
      default:
        break;
    }
  }

  xmlParserCtxtPtr ctxt_;
  detail::ParseState& state_;
  Outline& outline_;
  SinkThread& sink_;
  // One entry per open element; its depth is the nesting depth, which the parser bounds.
  std::vector<Role> roles_;
  bool root_seen_ = false;
  bool in_first_project_ = false;
  bool needs_tree_ = false;
  SurfaceRecord surface_;
  std::unordered_set<std::string> xml_ids_;
  std::exception_ptr failure_;
};

struct ContextDeleter {
  void operator()(xmlParserCtxtPtr c) const { xmlFreeParserCtxt(c); }
};

}  // namespace

StreamOutcome read_streamed(const std::string& path, Outline& outline, CrossSectSink& sink) {
  InputFile input(path);
  if (input.size_bytes() > static_cast<std::size_t>(INT_MAX))
    throw ParseError(path, 0, 0, "the file is larger than the parser can take");
  const char* encoding = detail::encoding_to_read(input.first_bytes());

  std::unique_ptr<xmlParserCtxt, ContextDeleter> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::runtime_error(fmt::format("cannot parse {}: out of memory", path));
  detail::ParseState st;
  detail::lock_down(ctxt.get(), &st);
  SinkThread converting(sink);
  Reader reader(ctxt.get(), st, outline, converting);
  // Only the elements and their attributes are wanted: no document, no text.
  xmlSAXHandler& sax = *ctxt->sax;
  sax.startDocument = nullptr;
  sax.endDocument = nullptr;
  sax.startElement = nullptr;
  sax.endElement = nullptr;
  sax.startElementNs = &Reader::start_element;
  sax.endElementNs = &Reader::end_element;
  sax.characters = nullptr;
  sax.ignorableWhitespace = nullptr;
  sax.cdataBlock = nullptr;
  sax.comment = nullptr;
  sax.processingInstruction = nullptr;
  sax.internalSubset = &Reader::internal_subset;
  sax.reference = &Reader::reference;

  xmlDoc* doc = xmlCtxtReadIO(ctxt.get(), &InputFile::read, nullptr, &input, path.c_str(), encoding,
                              detail::PARSE_OPTIONS);
  if (doc != nullptr) xmlFreeDoc(doc);  // never made: no startDocument
  const std::exception_ptr sink_failure = converting.finish();
  if (reader.needs_tree()) return StreamOutcome::NEEDS_TREE;
  input.scan_rest();
  if (input.scanner().over_bound())
    throw ParseError(path, input.scanner().line(), input.scanner().column(), detail::too_many_attributes_reason());
  // What the sink threw came before anything the reader met after handing it the call.
  if (sink_failure) std::rethrow_exception(sink_failure);
  reader.rethrow_failure();
  if (input.failed()) throw std::runtime_error(fmt::format("cannot read {}: read error", path));
  detail::throw_if_failed(path, st, ctxt->wellFormed != 0);
  if (!reader.root_seen()) throw ParseError(path, 0, 0, "the document has no root element");
  return StreamOutcome::READ;
}

}  // namespace zn::land_xml
