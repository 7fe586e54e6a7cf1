/*
 * Reads the small XML parts of the package through event handlers that parse_part feeds: the root
 * relationships lead to the workbook part, and the workbook's own relationships give the
 * shared-strings and styles parts and, through the sheet list, the first worksheet. Each handler
 * gathers its result in public fields during the start, end and text callbacks, and the reading
 * function moves that result out once parsing ends. read_workbook_layout comes first, because
 * read_date_styles and read_shared_string_table take the part names it returns, where an empty
 * name means the part is absent and gives an empty result.
 */
#include "xlsx/workbook_parts.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "shared/util.hpp"
#include "xlsx/number_format.hpp"
#include "xlsx/xml_stream.hpp"

namespace zn::xlsx_detail {

namespace {

using Kind = XlsxReadError::Kind;

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

struct Relationship {
  std::string id, type, target;
};

// Keeps each Relationship that has all three of Id, Type and Target; one missing any of them is
// dropped without a fault. A TargetMode of "External" names a target outside the package, so it
// can never be a part of this archive and is skipped.
class RelsHandler : public XmlHandler {
 public:
  std::vector<Relationship> rels;
  void start(std::string_view local, const char** attrs) override {
    if (local != "Relationship") return;
    const char* mode = find_attribute(attrs, "TargetMode");
    if (mode && std::string_view(mode) == "External") return;
    const char* id = find_attribute(attrs, "Id");
    const char* type = find_attribute(attrs, "Type");
    const char* target = find_attribute(attrs, "Target");
    if (id && type && target) rels.push_back({id, type, target});
  }
  void end(std::string_view) override {}
};

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a name with no slash, such as "book.xml",
// gives "_rels/book.xml.rels".
std::string rels_part_of(const std::string& part) {
  auto slash = part.rfind('/');
  std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
  return dir + "_rels/" + file + ".rels";
}

std::vector<Relationship> read_rels(const ZipArchive& archive, const std::string& rels_part) {
  RelsHandler h;
  // An absent rels part yields an empty list, not a fault, so read_workbook_layout falls back to
  // its defaults.
  if (archive.has(rels_part)) parse_part(archive, rels_part, h);
  return std::move(h.rels);
}

class WorkbookHandler : public XmlHandler {
 public:
  std::vector<std::string> sheet_ids;  // relationship ids of <sheet> in workbook order
  bool date1904 = false;
  void start(std::string_view local, const char** attrs) override {
    if (local == "workbookPr") {
      const char* v = find_attribute(attrs, "date1904");
      // Only "1" or "true" turn the 1904 system on; any other value, or no attribute, means the
      // 1900 system, and a later workbookPr overrides an earlier one.
      date1904 = v && (std::string_view(v) == "1" || std::string_view(v) == "true");
    } else if (local == "sheet") {
      // The relationship id is the namespaced "id" attribute (r:id with any prefix).
      for (const char** a = attrs; *a; a += 2) {
        std::string_view name(a[0]);
        // Only a name that holds the parser's '\x01' separator, that is one in a namespace, is
        // accepted, so a bare unprefixed "id" attribute does not count as the relationship id.
        if (name.find('\x01') != std::string_view::npos && local_name(a[0]) == "id") {
          sheet_ids.emplace_back(a[1]);
          return;
        }
      }
      fail("a sheet of the workbook has no relationship id");
    }
  }
  void end(std::string_view) override {}
};

}  // namespace

// A target that starts with '/' is absolute within the package: the slash is dropped and the
// source folder ignored. Otherwise the target is joined to the source folder, so "xl/workbook.xml"
// with "../docProps/a.xml" gives "docProps/a.xml". A ".." at the top is dropped rather than
// climbing out, empty segments from "//" vanish, and the result never starts or ends with '/'.
std::string resolve_target(const std::string& source_part, const std::string& target) {
  std::string base;
  std::string t = target;
  if (!t.empty() && t[0] == '/') {
    t.erase(0, 1);
  } else {
    auto slash = source_part.rfind('/');
    if (slash != std::string::npos) base = source_part.substr(0, slash + 1);
  }
  // Normalise "." and ".." segments.
  std::vector<std::string> segs;
  std::string whole = base + t;
  std::size_t pos = 0;
  // The test is "<=" so the last segment, the one after the final slash, is read too; pos stops at
  // size + 1.
  while (pos <= whole.size()) {
    std::size_t next = whole.find('/', pos);
    if (next == std::string::npos) next = whole.size();
    std::string seg = whole.substr(pos, next - pos);
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segs.push_back(seg);
    }
    pos = next + 1;
  }
  std::string out;
  for (const auto& s : segs) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

WorkbookLayout read_workbook_layout(const ZipArchive& archive) {
  std::string workbook_part;
  for (const auto& r : read_rels(archive, "_rels/.rels"))
    if (ends_with(r.type, "/officeDocument")) {
      // An empty source part resolves the target against the package root.
      workbook_part = resolve_target("", r.target);
      break;
    }
  // With no root relationships, or none of type officeDocument, the usual location is tried.
  if (workbook_part.empty()) workbook_part = "xl/workbook.xml";
  if (!archive.has(workbook_part))
    throw XlsxReadError(Kind::NOT_A_WORKBOOK,
                        fmt::format("{}: not an XLSX workbook (the zip archive holds no workbook part)", archive.label()));

  WorkbookHandler wb;
  parse_part(archive, workbook_part, wb);

  WorkbookLayout layout;
  layout.date1904 = wb.date1904;
  std::unordered_map<std::string, Relationship> by_id;
  for (auto& r : read_rels(archive, rels_part_of(workbook_part))) {
    // The first sharedStrings and the first styles relationship win; later ones of the same type
    // are ignored.
    if (ends_with(r.type, "/sharedStrings") && layout.shared_strings_part.empty())
      layout.shared_strings_part = resolve_target(workbook_part, r.target);
    else if (ends_with(r.type, "/styles") && layout.styles_part.empty())
      layout.styles_part = resolve_target(workbook_part, r.target);
    // emplace keeps the first relationship of a repeated id.
    by_id.emplace(r.id, r);
  }
  // The first sheet in workbook order that is a worksheet (chart sheets hold no cells).
  for (const auto& id : wb.sheet_ids) {
    auto it = by_id.find(id);
    // A sheet id the relationships lack is a fault even when a later sheet would be a usable
    // worksheet.
    if (it == by_id.end())
      throw XlsxReadError(Kind::DAMAGED,
                          fmt::format("{}: the workbook names a sheet ({}) that its relationships lack", archive.label(), id));
    if (ends_with(it->second.type, "/worksheet")) {
      layout.first_sheet_part = resolve_target(workbook_part, it->second.target);
      break;
    }
  }
  if (layout.first_sheet_part.empty())
    throw XlsxReadError(Kind::DAMAGED, fmt::format("{}: the workbook has no worksheet", archive.label()));
  // A part that is named but absent from the archive counts as none, so the readers later get an
  // empty name.
  if (!layout.shared_strings_part.empty() && !archive.has(layout.shared_strings_part))
    layout.shared_strings_part.clear();
  if (!layout.styles_part.empty() && !archive.has(layout.styles_part)) layout.styles_part.clear();
  return layout;
}

namespace {

// Custom numFmt entries map their id to whether the format shows a date; each xf inside cellXfs
// appends one flag, so the vector's index is the style index a cell carries. A custom format
// overrides a built-in one of the same id, but only when its numFmt came before the xf, as in the
// schema's order of numFmts before cellXfs. An xf without a readable numFmtId counts as not a
// date.
class StylesHandler : public XmlHandler {
 public:
  std::unordered_map<int, bool> custom_is_date;
  std::vector<bool> xf_is_date;
  int depth_in_cell_xfs = 0;
  bool in_cell_xfs = false;
  void start(std::string_view local, const char** attrs) override {
    if (local == "numFmt") {
      const char* id = find_attribute(attrs, "numFmtId");
      const char* code = find_attribute(attrs, "formatCode");
      int n = 0;
      if (id && code && parse_int(id, n)) custom_is_date[n] = is_date_format_code(code);
    } else if (local == "cellXfs") {
      in_cell_xfs = true;
    } else if (local == "xf" && in_cell_xfs) {
      const char* id = find_attribute(attrs, "numFmtId");
      int n = 0;
      bool date = false;
      if (id && parse_int(id, n)) {
        auto it = custom_is_date.find(n);
        date = it != custom_is_date.end() ? it->second : is_builtin_date_format(n);
      }
      xf_is_date.push_back(date);
    }
  }
  void end(std::string_view local) override {
    if (local == "cellXfs") in_cell_xfs = false;
  }
  static bool parse_int(std::string_view s, int& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be digits with an optional '-': "12x", "" and "+3" are refused, as are
    // values beyond int.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
  }
};

class SharedStringsHandler : public XmlHandler {
 public:
  // The cap is the smaller of the option and max(SHARED_STRINGS_FLOOR, compressed size): with a 10
  // 000 000 option and 300 000 compressed bytes, max(1 048 576, 300 000) gives a cap of 1 048 576.
  // by_option_ records whether the option is the binding cap, which picks the message of the
  // fault.
  SharedStringsHandler(std::uint64_t max_count, std::uint64_t compressed, std::uint64_t part_bound)
      : max_count_(std::min(max_count, std::max(SHARED_STRINGS_FLOOR, compressed))),
        by_option_(max_count_ == max_count),
        compressed_(compressed),
        part_bound_(part_bound) {}
  SharedStrings strings;
  void start(std::string_view local, const char** attrs) override {
    if (local == "si") {
      in_si = true;
      current.clear();
    } else if (local == "rPh") {
      // Phonetic runs are counted as a depth, so a <t> anywhere inside one is not collected.
      ++phonetic_depth;
    } else if (local == "t" && in_si && phonetic_depth == 0) {
      in_t = true;
    } else if (local == "sst" && strings.size() == 0) {
      const char* n = find_attribute(attrs, "uniqueCount");
      std::uint64_t count = 0;
      if (n) {
        std::string_view s(n);
        auto r = std::from_chars(s.data(), s.data() + s.size(), count);
        // A hint only: the part cannot hold more items than "<si/>" fits into what it inflates to.
        constexpr std::uint64_t MIN_ITEM_BYTES = 5;
        // A part that inflates to at most 1000 bytes can reserve at most 200 strings.
        if (r.ec == std::errc() && count <= max_count_ && count <= part_bound_ / MIN_ITEM_BYTES)
          strings.reserve(static_cast<std::size_t>(count));
      }
    }
  }
  void end(std::string_view local) override {
    if (local == "t") {
      in_t = false;
    } else if (local == "rPh") {
      if (phonetic_depth > 0) --phonetic_depth;
    } else if (local == "si" && in_si) {
      in_si = false;
      // The test comes before the push, so the table holds at most max_count_ strings and the next
      // <si> is the fault.
      if (strings.size() >= max_count_) {
        if (by_option_)
          return fail(fmt::format("the shared-string table holds more than the {} strings this reader accepts",
                                  max_count_),
                      Kind::TOO_LARGE);
        return fail(fmt::format("the shared-string table holds more than {} strings, more than one for each of its {} "
                                "compressed bytes",
                                max_count_, compressed_),
                    Kind::TOO_LARGE);
      }
      // Decoding runs once per <si>, after all its runs are joined, so an escape split across two
      // runs is still decoded.
      decode_escapes(current);
      strings.push_back(current);
    }
  }
  void text(std::string_view s) override {
    // Text outside <t>, such as whitespace between runs, is left out.
    if (in_t) current.append(s);
  }

 private:
  std::uint64_t max_count_;
  bool by_option_;
  std::uint64_t compressed_;
  std::uint64_t part_bound_;
  std::string current;
  bool in_si = false, in_t = false;
  int phonetic_depth = 0;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of an escape "_xHHHH_" at s[i], or -1.
int escape_at(const std::string& s, std::size_t i) {
  // An escape takes exactly seven bytes with four hex digits of either case, so its value lies in
  // 0 to 0xFFFF.
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
  int v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int h = hex_value(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

// A high surrogate followed by a low one forms a single character: "_xD83D__xDE00_" gives 0x10000
// + (0x3D << 10) + 0x200 = 0x1F600. A lone high or low surrogate becomes U+FFFD; after a lone high
// one only its own seven bytes are consumed, so a following escape is decoded on its own. Any "_x"
// not followed by a valid escape is copied byte by byte.
void decode_escapes(std::string& text) {
  // Most texts hold no escape and are left untouched without a copy.
  if (text.find("_x") == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    int u = escape_at(text, i);
    if (u < 0) {
      out += text[i++];
      continue;
    }
    i += 7;
    char32_t c = static_cast<char32_t>(u);
    if (u >= 0xD800 && u <= 0xDBFF) {
      int lo = escape_at(text, i);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
        i += 7;
      } else {
        c = 0xFFFD;
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  text = std::move(out);
}

std::vector<bool> read_date_styles(const ZipArchive& archive, const std::string& styles_part) {
  if (styles_part.empty()) return {};
  StylesHandler h;
  parse_part(archive, styles_part, h);
  // The flags come out in cellXfs order; no styles part gives an empty vector.
  return std::move(h.xf_is_date);
}

SharedStrings read_shared_string_table(const ZipArchive& archive, const std::string& part, std::uint64_t max_count) {
  if (part.empty()) return {};
  const std::uint64_t compressed = archive.compressed_size(part), bound = archive.inflate_bound(part);
  {
    SharedStringsHandler h(max_count, compressed, bound);
    // The fast parser may decline a part; the block ends the first handler, with whatever it
    // gathered, before the second is made.
    if (parse_part_fast(archive, part, h)) return std::move(h.strings);
  }
  // The general parser reads what the fast one does not, and reports every fault.
  SharedStringsHandler h(max_count, compressed, bound);
  parse_part(archive, part, h, XmlNames::PREFIXED);
  return std::move(h.strings);
}

std::vector<std::string> read_shared_strings(const ZipArchive& archive, const std::string& part) {
  // UINT64_MAX leaves the compressed-size cap as the only limit, so a fault there reports that
  // cap, not an option.
  SharedStrings table = read_shared_string_table(archive, part, UINT64_MAX);
  std::vector<std::string> out;
  out.reserve(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) out.emplace_back(table[i]);
  return out;
}

}  // namespace zn::xlsx_detail
