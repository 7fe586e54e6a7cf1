// The structural scan of the data section: one pass that records, per instance, where its
// text starts, its id and its entity, skipping strings and comments, at close to memory
// bandwidth. Large sections are split between threads at instance boundaries found by
// pattern; a split is only kept when the scan before it arrives exactly there, so the result
// is always that of one sequential scan.
#include <algorithm>
#include <thread>

#include "ifc/step/body.hpp"
#include "ifc/step/scan.hpp"

namespace zn::step::detail {

namespace {

bool starts_with(const char* p, const char* end, std::string_view s) {
  return static_cast<size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

}  // namespace

void ScanOut::fail(const char* where, const char* what) {
  failed = true;
  error_at = where;
  error = what;
}

void ScanOut::store_ids() {
  if (!consecutive) return;
  consecutive = false;
  for (size_t i = 0; i < records.size(); ++i) ids.push_back(first_id + static_cast<uint32_t>(i));
}

void ScanOut::reserve(size_t bytes) {
  // The shortest instance, #1=();, takes six bytes.
  size_t cap = bytes / 6 + 16;
  records.reserve(cap);
  ids.reserve(cap);
  reserve_refs(refs, bytes);
}

void reserve_refs(PodArray<uint32_t>& refs, size_t bytes) {
  // A reference takes at least two bytes (#1), and every instance adds two words.
  refs.reserve(bytes / 2 + bytes / 3 + 16);
}

namespace {

// Appends the id that the reference at `hash` ("#123") names; an id out of range is left out
// here (it fails when the value is decoded).
inline void push_reference(const char* hash, const char* end, PodArray<uint32_t>& out) {
  uint64_t id = 0;
  const char* q = read_id(hash + 1, end, &id);
  if (q == hash + 1 || id == kNone) return;
  out.push_back(static_cast<uint32_t>(id));
}

// Ends the references of the instance whose two leading words stand at out[head]: drops
// repeats, and the whole entry when there are none.
void close_references(PodArray<uint32_t>& out, size_t head) {
  uint32_t* seg = out.data() + head + 2;
  size_t n = out.size() - head - 2;
  if (n == 0) {
    out.resize(head);
    return;
  }
  if (n <= 16) {  // the usual case: a few references; repeats removed in place, order kept
    size_t kept = 1;
    for (size_t a = 1; a < n; ++a) {
      size_t b = 0;
      while (b < kept && seg[b] != seg[a]) ++b;
      if (b == kept) seg[kept++] = seg[a];
    }
    n = kept;
  } else {
    std::sort(seg, seg + n);
    n = static_cast<size_t>(std::unique(seg, seg + n) - seg);
  }
  out[head + 1] = static_cast<uint32_t>(n);
  out.resize(head + 2 + n);
}

}  // namespace

void scan_records(FileData& f, const char* p, const char* end, const char* stop_at, ScanOut& out) {
  const SchemaInfo& schema = *f.schema;
  if (out.refs.capacity() == 0) reserve_refs(out.refs, static_cast<size_t>(end - p));
  BlockCache blocks;
  for (;;) {
    const char* bad = nullptr;
    p = skip_space(p, end, &bad);
    if (!p) return out.fail(bad, "unterminated comment");
    if (p >= end) return out.fail(end, "unexpected end of file in the data section (no ENDSEC)");
    if (stop_at && p >= stop_at) {
      out.stop = p;
      return;
    }
    if (*p != '#') {
      if (starts_with(p, end, "ENDSEC")) {
        out.stop = p;
        out.endsec = true;
        return;
      }
      return out.fail(p, "expected an instance (#n=...) or ENDSEC");
    }
    const char* record = p;
    ++p;
    uint64_t id = 0;
    const char* digits = p;
    p = read_id(p, end, &id);
    if (p == digits) return out.fail(record, "'#' without an instance id");
    if (id == kNone) return out.fail(record, "instance id out of range");
    p = skip_space(p, end, &bad);
    if (!p) return out.fail(bad, "unterminated comment");
    if (p >= end || *p != '=') return out.fail(p < end ? p : record, "expected '=' after the instance id");
    p = skip_space(p + 1, end, &bad);
    if (!p) return out.fail(bad, "unterminated comment");
    uint16_t type;
    if (p < end && *p == '(') {
      type = kComplexType;
    } else if (p < end && (is_name_start(static_cast<unsigned char>(*p)) || *p == '!')) {
      const char* name = p;
      ++p;
      p = skip_name_chars(p, end);
      const size_t n = static_cast<size_t>(p - name);
      type = schema.find_entity(name, n);
      if (type == kNoType) {
        auto it = out.unknown_cache.find(std::string_view(name, n));
        if (it != out.unknown_cache.end()) {
          type = it->second;
        } else {
          type = f.intern_unknown(name, n);
          out.unknown_cache.emplace(std::string(name, n), type);
        }
      }
      p = skip_space(p, end, &bad);
      if (!p) return out.fail(bad, "unterminated comment");
      if (p >= end || *p != '(') return out.fail(name, "expected '(' after the entity name");
    } else {
      return out.fail(p < end ? p : record, "expected an entity name after '='");
    }
    // Arrays are reserved for the bytes a scan is meant to cover; a share scanned ahead may
    // run past its end when its planned stop was no instance start, and is then not used.
    bool room = out.refs.capacity() - out.refs.size() >= 2 && !out.records.full();
    const size_t head = out.refs.size();
    if (room) {
      out.refs.push_back(static_cast<uint32_t>(out.records.size()));
      out.refs.push_back(0);
    }
    const BodyResult body = walk_body<true, true>(p + 1, end, [&](const char* hash) {
      if (out.refs.full()) room = false;
      else push_reference(hash, end, out.refs);
    }, &blocks);
    switch (body.how) {
      case BodyEnd::SEMICOLON: break;
      case BodyEnd::END: return out.fail(record, "instance without its closing ';'");
      case BodyEnd::UNTERMINATED_STRING: return out.fail(body.at, "unterminated string");
      case BodyEnd::UNTERMINATED_COMMENT: return out.fail(body.at, "unterminated comment");
      case BodyEnd::BAD_BYTE:
        return out.fail(body.at, static_cast<unsigned char>(*body.at) >= 0x80 ? "byte outside ASCII outside a string"
                                                                                : "control byte outside a string");
    }
    const char* semi = body.at;
    // The attribute list must be closed; a comment may stand between it and the ';'.
    const char* last = semi - 1;
    while (last > p && is_space(static_cast<unsigned char>(*last))) --last;
    if (*last != ')' && !(*last == '/' && last[-1] == '*'))
      return out.fail(semi, "expected ')' before the ';' that ends the instance");
    if (!room) {
      out.overflow = true;
      return out.fail(record, "too many references");
    }
    if (out.records.size() >= 0x7FFFFFFFu) return out.fail(record, "too many instances");
    close_references(out.refs, head);
    out.add_id(static_cast<uint32_t>(id));
    out.records.push_back(static_cast<uint64_t>(record - f.base) | uint64_t{type} << 48 |
                          (static_cast<size_t>(semi - record) > kLongInstance ? kLongBit : 0));
    p = semi + 1;
  }
}

namespace {

// A likely instance start at or after p: '#', digits, optional spaces, '=', with only white
// space between it and a preceding ';'. It may still lie inside a string or a comment; the
// caller verifies it.
const char* find_split(const char* p, const char* end, const char* floor) {
  const char* limit = std::min(end, p + (4 << 20));
  while (p < limit) {
    const char* h = static_cast<const char*>(std::memchr(p, '#', static_cast<size_t>(limit - p)));
    if (!h) return nullptr;
    const char* q = h + 1;
    while (q < end && is_digit(static_cast<unsigned char>(*q))) ++q;
    bool ok = q > h + 1;
    while (ok && q < end && (*q == ' ' || *q == '\t')) ++q;
    ok = ok && q < end && *q == '=';
    const char* b = h - 1;
    while (ok && b > floor && is_space(static_cast<unsigned char>(*b))) --b;
    if (ok && b > floor && *b == ';') return h;
    p = h + 1;
  }
  return nullptr;
}

[[noreturn]] void raise(const FileData& f, const ScanOut& out) {
  f.fail_offset(static_cast<uint64_t>(out.error_at - f.base), out.error);
}

}  // namespace

const char* scan_data(FileData& f, const char* p, ScanOut& main) {
  const char* end = f.base + f.size;
  const size_t bytes = static_cast<size_t>(end - p);
  unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  if (bytes < (8u << 20)) threads = 1;
  std::vector<const char*> splits;  // splits[k] starts chunk k + 1
  for (unsigned k = 1; k < threads; ++k) {
    const char* from = p + bytes / threads * k;
    if (!splits.empty() && from <= splits.back()) from = splits.back() + 1;
    const char* s = find_split(from, end, p);
    if (s) splits.push_back(s);
  }
  if (f.size > kOffsetMask) f.fail_offset(0, "files of 128 TiB or more are not supported");
  // A file may hold several data sections; this one has not ended yet.
  main.stop = nullptr;
  main.endsec = false;
  if (main.records.capacity() == 0) main.reserve(bytes);
  std::vector<ScanOut> chunks(splits.size());
  std::vector<std::thread> workers;
  for (size_t k = 0; k < splits.size(); ++k) {
    const char* stop = k + 1 < splits.size() ? splits[k + 1] : nullptr;
    chunks[k].reserve(static_cast<size_t>((stop ? stop : end) - splits[k]));
    workers.emplace_back([&f, &chunks, k, stop, s = splits[k], end] {
      scan_records(f, s, end, stop, chunks[k]);
    });
  }
  scan_records(f, p, end, splits.empty() ? nullptr : splits[0], main);
  for (auto& w : workers) w.join();
  for (size_t k = 0; k < splits.size() && !main.failed && !main.endsec; ++k) {
    const char* next = k + 1 < splits.size() ? splits[k + 1] : nullptr;
    ScanOut& c = chunks[k];
    if (main.stop == splits[k] && !c.overflow) {
      // The scan before arrived exactly at the split: the chunk's result is the sequential one.
      if (c.failed) raise(f, c);
      if (c.refs.size()) {
        const auto base = static_cast<uint32_t>(main.records.size());
        for (size_t r = 0; r < c.refs.size(); r += 2 + c.refs[r + 1]) c.refs[r] += base;
        if (main.refs.size()) main.ref_runs.push_back(std::move(main.refs));
        main.ref_runs.push_back(std::move(c.refs));
      }
      if (c.records.size()) {
        const bool continues = c.consecutive && main.consecutive &&
                               (main.records.size() == 0 || c.first_id == main.first_id + main.records.size());
        if (main.records.size() == 0) main.first_id = c.first_id;
        if (!continues) {
          main.store_ids();
          c.store_ids();
          main.ids.append(c.ids.data(), c.ids.size());
        }
        main.records.append(c.records.data(), c.records.size());
        main.max_id = std::max(main.max_id, c.max_id);
      }
      main.stop = c.stop;
      main.endsec = c.endsec;
    } else {
      scan_records(f, main.stop, end, next, main);
    }
    c = ScanOut();
  }
  if (main.failed) raise(f, main);
  return main.stop;
}

}  // namespace zn::step::detail
