#include "run/ifc_check_json.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace zn {

namespace {

// Output gathered in a buffer and handed to the stream in large pieces.
// Whether any byte of w is a control character, '"' or '\\' (it may say so of a word
// that has none; never the other way round).
bool needs_escape(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
  const std::uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
  const std::uint64_t quote = (q - ones) & ~q & highs, backslash = (b - ones) & ~b & highs;
  return (below_space | quote | backslash) != 0;
}

class JsonOut {
 public:
  explicit JsonOut(std::ostream& out) : out_(out) { buf_.reserve(kFlush + 4096); }
  ~JsonOut() { flush(); }
  void raw(std::string_view s) {
    buf_ += s;
    if (buf_.size() >= kFlush) flush();
  }
  void string(std::string_view s) {
    buf_ += '"';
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
        buf_.append(p + run, i - run);
        run = i + 1;
        if (u < 0x20) {
          char e[8];
          std::snprintf(e, sizeof e, "\\u%04x", u);
          buf_ += e;
        } else {
          buf_ += '\\';
          buf_ += static_cast<char>(u);
        }
      }
      ++i;
    }
    buf_.append(p + run, s.size() - run);
    buf_ += '"';
    if (buf_.size() >= kFlush) flush();
  }
  void optional_string(const std::optional<std::string>& s) {
    if (s) string(*s);
    else raw("null");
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

void write_records(JsonOut& j, const ifc::RecordList& records) {
  j.raw("[");
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (r) j.raw(", ");
    j.raw("{");
    bool first = true;
    for (const ifc::Field& f : records.fields(r)) {
      if (f.kind() == ifc::FieldKind::ABSENT) continue;
      if (!first) j.raw(", ");
      first = false;
      j.string(records.key_name(f.key()));
      j.raw(": ");
      switch (f.kind()) {
        case ifc::FieldKind::ABSENT: break;
        case ifc::FieldKind::INTEGER: j.raw(std::to_string(f.integer())); break;
        case ifc::FieldKind::REAL: {
          const double d = f.real();
          j.raw(std::isfinite(d) ? format_float(d) : "null");
          break;
        }
        case ifc::FieldKind::TEXT: j.string(records.text(f)); break;
        case ifc::FieldKind::TEXT_LIST: {
          j.raw("[");
          bool first_item = true;
          for (ifc::TextRef item : records.list(f)) {
            if (!first_item) j.raw(", ");
            first_item = false;
            j.string(records.text(item));
          }
          j.raw("]");
          break;
        }
      }
    }
    j.raw("}");
  }
  j.raw("]");
}

}  // namespace

void write_ifc_check_json(std::ostream& out, const IfcRunResult& run) {
  JsonOut j(out);
  j.raw("{\"register\": {");
  bool first_file = true;
  for (const auto& [file, codes] : *run.error_dict) {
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
