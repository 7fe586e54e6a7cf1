#include "run/ifc_check_json.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

namespace zn {

namespace {

// Whether any byte of w is a control character, '"' or '\\' (it may say so of a word
// that has none; never the other way round).
bool needs_escape(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
  const std::uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
  const std::uint64_t quote = (q - ones) & ~q & highs, backslash = (b - ones) & ~b & highs;
  return (below_space | quote | backslash) != 0;
}

// Appends s to out as a JSON string.
void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  // Eight bytes at a time while none of them needs an escape; runs are copied whole.
  std::size_t run = 0, i = 0;
  const char* p = s.data();
  while (i < s.size()) {
    if (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (!needs_escape(w)) {
        i += 8;
        continue;
      }
    }
    const auto u = static_cast<unsigned char>(p[i]);
    if (u < 0x20 || u == '"' || u == '\\') {
      out.append(p + run, i - run);
      run = i + 1;
      if (u < 0x20) {
        char e[8];
        std::snprintf(e, sizeof e, "\\u%04x", u);
        out += e;
      } else {
        out += '\\';
        out += static_cast<char>(u);
      }
    }
    ++i;
  }
  out.append(p + run, s.size() - run);
  out += '"';
}

// Output gathered in a buffer and handed to the stream in large pieces.
class JsonOut {
 public:
  explicit JsonOut(std::ostream& out) : out_(out) { buf_.reserve(kFlush + 4096); }
  ~JsonOut() { flush(); }
  void raw(std::string_view s) {
    buf_ += s;
    if (buf_.size() >= kFlush) flush();
  }
  void string(std::string_view s) {
    append_json_string(buf_, s);
    if (buf_.size() >= kFlush) flush();
  }
  void optional_string(const std::optional<std::string>& s) {
    if (s) string(*s);
    else raw("null");
  }
  // A large piece written as it stands, after what is gathered.
  void block(std::string_view s) {
    flush();
    out_.write(s.data(), static_cast<std::streamsize>(s.size()));
  }
  void flush() {
    out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }

 private:
  static constexpr std::size_t kFlush = std::size_t{1} << 20;
  std::ostream& out_;
  std::string buf_;
};

// Appends records [begin, end) to out, each after ", " but the very first of the list.
// `keys` holds each key id's name as a JSON string followed by ": ".
void append_records(std::string& out, const ifc::RecordList& records, const std::vector<std::string>& keys,
                    std::size_t begin, std::size_t end) {
  char number[32];
  for (std::size_t r = begin; r < end; ++r) {
    if (r) out += ", ";
    out += '{';
    bool first = true;
    for (const ifc::Field& f : records.fields(r)) {
      if (f.kind() == ifc::FieldKind::ABSENT) continue;
      if (!first) out += ", ";
      first = false;
      out += keys[f.key()];
      switch (f.kind()) {
        case ifc::FieldKind::ABSENT: break;
        case ifc::FieldKind::INTEGER: {
          const auto [at, ec] = std::to_chars(number, number + sizeof number, f.integer());
          out.append(number, at);
          break;
        }
        case ifc::FieldKind::REAL: {
          const double d = f.real();
          out += std::isfinite(d) ? format_float(d) : "null";
          break;
        }
        case ifc::FieldKind::TEXT: append_json_string(out, records.text(f)); break;
        case ifc::FieldKind::TEXT_LIST: {
          out += '[';
          bool first_item = true;
          for (ifc::TextRef item : records.list(f)) {
            if (!first_item) out += ", ";
            first_item = false;
            append_json_string(out, records.text(item));
          }
          out += ']';
          break;
        }
      }
    }
    out += '}';
  }
}

// The records as a JSON array. Runs of records are formatted two at a time, the second on a
// thread of its own, and written in order: the list is only read meanwhile.
void write_records(JsonOut& j, const ifc::RecordList& records) {
  std::vector<std::string> keys(records.key_count());
  for (std::uint32_t k = 0; k < keys.size(); ++k) {
    append_json_string(keys[k], records.key_name(k));
    keys[k] += ": ";
  }
  constexpr std::size_t kRun = 4096;
  const std::size_t n = records.size();
  std::string here, there;
  j.raw("[");
  for (std::size_t b = 0; b < n; b += 2 * kRun) {
    const std::size_t middle = std::min(n, b + kRun), end = std::min(n, b + 2 * kRun);
    there.clear();
    std::future<void> second;
    if (middle < end)
      second = std::async(std::launch::async, [&] { append_records(there, records, keys, middle, end); });
    here.clear();
    append_records(here, records, keys, b, middle);
    j.block(here);
    if (second.valid()) {
      second.get();
      j.block(there);
    }
  }
  j.raw("]");
}

}  // namespace

void write_ifc_check_json(std::ostream& out, const IfcRunResult& run) {
  JsonOut j(out);
  j.raw("{\"register\": {");
  bool first_file = true;
  for (const auto& [file, codes] : run.error_dict) {
    if (!first_file) j.raw(", ");
    first_file = false;
    j.string(file);
    j.raw(": {");
    bool first_code = true;
    for (const auto& [code, entry] : codes) {
      if (!first_code) j.raw(", ");
      first_code = false;
      j.string(code);
      j.raw(": {\"count\": ");
      j.raw(std::to_string(entry.count));
      j.raw(", \"occurrence_location\": [");
      for (std::size_t i = 0; i < entry.occurrence_location.size(); ++i) {
        if (i) j.raw(", ");
        j.string(entry.occurrence_location[i]);
      }
      j.raw("]}");
    }
    j.raw("}");
  }
  j.raw("}, \"data_check\": ");
  j.raw(run.data_check ? "true" : "false");
  j.raw(", \"objects\": ");
  write_records(j, run.records.object_data);
  j.raw(", \"quantities\": ");
  write_records(j, run.records.qto_data);
  j.raw(", \"project_name\": ");
  j.optional_string(run.project_name);
  j.raw(", \"applicable_date\": ");
  j.optional_string(run.applicable_date);
  j.raw("}");
}

}  // namespace zn
