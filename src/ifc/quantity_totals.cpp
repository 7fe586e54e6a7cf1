#include "ifc/quantity_totals.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "shared/const.hpp"
#include "shared/enum.hpp"
#include "shared/util.hpp"

namespace zn::ifc {
namespace {

namespace Q = IfcQuantityColumn;
namespace C = PreprocessedCodedataColumn;
namespace H = EstimationXmlHeaderTagName;
namespace B = EstimationXmlBodyTagName;

// Sums with a running compensation, so that a total over many small quantities does not
// drift in its last digits before it is rounded to 0.001.
struct Sum {
  double total = 0, compensation = 0;
  void add(double v) {
    const double y = v - compensation;
    const double t = total + y;
    compensation = (t - total) - y;
    total = t;
  }
};

using TextList = std::vector<std::string_view>;

// Lists compare entry by entry; a list that begins a longer one sorts first.
int compare_lists(const TextList& a, const TextList& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (int c = a[i].compare(b[i]); c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int compare_texts(std::string_view a, std::string_view b) {
  const int c = a.compare(b);  // by byte, which for UTF-8 is by character code
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(sep, from);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

std::string_view part(const std::vector<std::string_view>& parts, std::size_t i) {
  return i < parts.size() ? parts[i] : std::string_view{};
}

const std::string* text_value(const FieldValue& v) { return std::get_if<std::string>(&v); }

double quantity_value(const FieldValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) return std::isnan(*d) ? 0.0 : *d;
  return 0.0;  // a missing quantity counts as nothing
}

bool printable(char32_t c) {
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_quoted(std::string& out, std::string_view item) {
  const bool has_single = item.find('\'') != std::string_view::npos;
  const bool has_double = item.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';
  out += quote;
  for (std::size_t i = 0; i < item.size();) {
    const std::size_t from = i;
    const char32_t c = decode_utf8(item, i);
    if (c == U'\\' || c == static_cast<char32_t>(quote)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (!printable(c)) {
      char buf[16];
      if (c <= 0xFF)
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      else if (c <= 0xFFFF)
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      else
        std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
      out += buf;
    } else if (c == 0xFFFD && item.substr(from, i - from) != "\xEF\xBF\xBD") {
      out += "\xEF\xBF\xBD";  // an invalid byte: its replacement, never the raw byte
    } else {
      out.append(item.substr(from, i - from));
    }
  }
  out += quote;
}

std::string list_text_of(const TextList& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    append_quoted(out, items[i]);
  }
  out += ']';
  return out;
}

// Distinct texts (or lists, under a key that encodes them) by id, so that rows group and
// sort on small integers instead of comparing texts row against row.
class Interner {
 public:
  std::uint32_t intern(std::string_view key) {
    auto it = ids_.find(key);
    if (it != ids_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(keys_.size());
    keys_.push_back(&ids_.emplace(std::string(key), id).first->first);
    return id;
  }
  std::size_t size() const { return keys_.size(); }
  std::string_view key(std::uint32_t id) const { return *keys_[id]; }
  // rank[id]: the position of the id's value when the values are sorted by `less`.
  template <class Less>
  std::vector<std::uint32_t> ranks(Less less) const {
    std::vector<std::uint32_t> order(keys_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), less);
    std::vector<std::uint32_t> rank(keys_.size());
    for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<std::uint32_t>(i);
    return rank;
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> ids_;
  std::vector<const std::string*> keys_;  // map nodes never move
};

// A key that no two different lists share: each entry's length, then its bytes.
void list_key(const TextList& items, std::string& key) {
  key.clear();
  for (std::string_view item : items) {
    const auto n = static_cast<std::uint32_t>(item.size());
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    key.append(item);
  }
}

// A quantity record as the totals see it: ids of its texts and lists.
struct QtoRow {
  std::uint32_t structure, code, spec, processed;
  double quantity;
};

// A group of the joined table: the index of its tree-code row, or none.
struct Joined {
  std::size_t group;
  std::size_t name_row;  // kNoMatch when the code is not in the tree code
};
constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);

}  // namespace

std::string list_text(const std::vector<std::string>& items) {
  return list_text_of(TextList(items.begin(), items.end()));
}

std::string quantity_text(double total) {
  // printf rounds on the exact binary value, ties to even; reading its text back gives the
  // double nearest to the rounded decimal, which is what the shortest text then reproduces.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.3f", total);
  return format_float(std::strtod(buf, nullptr));
}

namespace {

// The quantity records grouped: every record with a structure and a code, its texts and
// lists interned, sorted by group (structure, code, spec, processing list, each in text
// order) and summed per group in record order.
struct Groups {
  Interner structures, codes, spec_keys, processed_keys;
  std::vector<std::string> spec_texts;                 // by id of spec_keys: the list's text
  std::vector<TextList> processed_lists;  // by id of processed_keys; views into the records
  std::vector<QtoRow> rows;               // in group order
  std::vector<std::size_t> first_rows;    // of each group
  std::vector<double> totals;             // of each group
};

// One quantity record as the totals read it.
struct QtoFields {
  std::string_view structure, code;
  TextList spec, processed;  // a single text counts as a list of one
  double quantity = 0;       // a missing quantity counts as nothing
};

// The quantity records of a table of values. read() is false for a record without a structure
// text or a code text: it never reaches the totals.
class TableReader {
 public:
  explicit TableReader(const RecordTable& qto) : qto_(qto) {}
  std::size_t size() const { return structure_ && code_ ? qto_.rows : 0; }
  const JoinPoints& joins() const { return qto_.joins; }
  bool read(std::size_t r, QtoFields& out) const {
    const std::string* structure = text_value((*structure_)[r]);
    const std::string* code = text_value((*code_)[r]);
    if (!structure || !code) return false;
    out.structure = *structure;
    out.code = *code;
    items(spec_, r, out.spec);
    items(processed_, r, out.processed);
    out.quantity = quantity_ ? quantity_value((*quantity_)[r]) : 0.0;
    return true;
  }

 private:
  const std::vector<FieldValue>* column(std::string_view name) const {
    for (std::size_t i = 0; i < qto_.columns.size(); ++i)
      if (qto_.columns[i] == name) return &qto_.cells[i];
    return nullptr;
  }
  static void items(const std::vector<FieldValue>* col, std::size_t r, TextList& out) {
    out.clear();
    if (!col) return;
    if (const auto* list = std::get_if<std::vector<std::string>>(&(*col)[r])) out.assign(list->begin(), list->end());
    else if (const std::string* text = text_value((*col)[r])) out.push_back(*text);
  }

  const RecordTable& qto_;
  const std::vector<FieldValue>* quantity_ = column(Q::QUANTITY);
  const std::vector<FieldValue>* structure_ = column(Q::STRUCTURE_NAME);
  const std::vector<FieldValue>* code_ = column(Q::CONTINUOUS_CODE);
  const std::vector<FieldValue>* spec_ = column(Q::SPEC);
  const std::vector<FieldValue>* processed_ = column(Q::PROCESSED_SPEC);
};

// The same records read straight from the record list, its texts borrowed from its pool.
class ListReader {
 public:
  explicit ListReader(const RecordList& qto) : qto_(qto) {}
  std::size_t size() const { return structure_ && code_ ? qto_.size() : 0; }
  const JoinPoints& joins() const { return qto_.joins(); }
  bool read(std::size_t r, QtoFields& out) const {
    bool structure = false, code = false;
    out.spec.clear();
    out.processed.clear();
    out.quantity = 0;
    for (const Field& f : qto_.fields(r)) {
      const std::uint32_t key = f.key();
      if (key == *structure_ || key == *code_) {
        if (f.kind() != FieldKind::TEXT) continue;
        (key == *structure_ ? out.structure : out.code) = qto_.text(f);
        (key == *structure_ ? structure : code) = true;
      } else if (key == spec_ || key == processed_) {
        TextList& items = key == spec_ ? out.spec : out.processed;
        if (f.kind() == FieldKind::TEXT) items.push_back(qto_.text(f));
        else if (f.kind() == FieldKind::TEXT_LIST)
          for (TextRef item : qto_.list(f)) items.push_back(qto_.text(item));
      } else if (key == quantity_) {
        if (f.kind() == FieldKind::INTEGER) out.quantity = static_cast<double>(f.integer());
        else if (f.kind() == FieldKind::REAL) out.quantity = std::isnan(f.real()) ? 0.0 : f.real();
      }
    }
    return structure && code;
  }

 private:
  std::optional<std::uint32_t> key(std::string_view name) const { return qto_.find_key(name); }

  const RecordList& qto_;
  const std::optional<std::uint32_t> structure_ = key(Q::STRUCTURE_NAME), code_ = key(Q::CONTINUOUS_CODE);
  // A key the list lacks matches no field.
  const std::uint32_t quantity_ = key(Q::QUANTITY).value_or(UINT32_MAX), spec_ = key(Q::SPEC).value_or(UINT32_MAX),
                      processed_ = key(Q::PROCESSED_SPEC).value_or(UINT32_MAX);
};

template <class Reader>
Groups group_quantities(const Reader& reader) {
  Groups g;
  std::vector<QtoRow>& rows = g.rows;
  rows.reserve(reader.size());
  QtoFields fields;
  std::string key;
  for (std::size_t r = 0; r < reader.size(); ++r) {
    if (!reader.read(r, fields)) continue;
    QtoRow row;
    row.structure = g.structures.intern(fields.structure);
    row.code = g.codes.intern(fields.code);
    // Lists are interned under their key; their texts are made once per distinct list.
    std::sort(fields.spec.begin(), fields.spec.end());
    list_key(fields.spec, key);
    row.spec = g.spec_keys.intern(key);
    if (row.spec == g.spec_texts.size()) g.spec_texts.push_back(list_text_of(fields.spec));
    std::sort(fields.processed.begin(), fields.processed.end());
    list_key(fields.processed, key);
    row.processed = g.processed_keys.intern(key);
    if (row.processed == g.processed_lists.size())
      g.processed_lists.push_back(fields.processed);
    row.quantity = fields.quantity;
    rows.push_back(row);
  }
  auto text_ranks = [](const Interner& in) {
    return in.ranks([&](std::uint32_t a, std::uint32_t b) { return compare_texts(in.key(a), in.key(b)) < 0; });
  };
  const auto structure_rank = text_ranks(g.structures), code_rank = text_ranks(g.codes);
  const auto spec_rank = g.spec_keys.ranks(
      [&](std::uint32_t a, std::uint32_t b) { return compare_texts(g.spec_texts[a], g.spec_texts[b]) < 0; });
  const auto processed_rank = g.processed_keys.ranks(
      [&](std::uint32_t a, std::uint32_t b) { return compare_lists(g.processed_lists[a], g.processed_lists[b]) < 0; });
  auto group_key = [&](const QtoRow& r) {
    return std::array<std::uint32_t, 4>{structure_rank[r.structure], code_rank[r.code], spec_rank[r.spec],
                                        processed_rank[r.processed]};
  };
  // Stable, so that a group sums its quantities in record order.
  std::stable_sort(rows.begin(), rows.end(), [&](const QtoRow& a, const QtoRow& b) { return group_key(a) < group_key(b); });
  for (std::size_t i = 0; i < rows.size();) {
    Sum sum;
    std::size_t j = i;
    const auto key = group_key(rows[i]);
    for (; j < rows.size() && group_key(rows[j]) == key; ++j) sum.add(rows[j].quantity);
    g.first_rows.push_back(i);
    g.totals.push_back(sum.total);
    i = j;
  }
  return g;
}

// The tree code's columns the totals read.
struct NameColumns {
  const std::vector<Cell>& code;
  const std::vector<Cell>& name;
  const std::vector<Cell>& unit;
};

// Every group joined with every name row of its code (the first of rows equal in name and
// unit), in name-table order; a group whose code is not in the tree code once, unnamed.
std::vector<Joined> join_names(const Groups& g, const NameColumns& cd) {
  std::unordered_map<std::string_view, std::vector<std::size_t>> names_by_code;
  for (std::size_t r = 0; r < cd.code.size(); ++r) {
    const auto* code = std::get_if<std::string>(&cd.code[r]);
    if (!code) continue;  // a code that no quantity record can carry
    auto& list = names_by_code[*code];
    const bool repeated = std::any_of(list.begin(), list.end(), [&](std::size_t k) {
      return cd.name[k] == cd.name[r] && cd.unit[k] == cd.unit[r];
    });
    if (!repeated) list.push_back(r);
  }
  std::vector<Joined> joined;
  joined.reserve(g.first_rows.size());
  for (std::size_t group = 0; group < g.first_rows.size(); ++group) {
    auto it = names_by_code.find(g.codes.key(g.rows[g.first_rows[group]].code));
    if (it == names_by_code.end()) {
      joined.push_back({group, kNoMatch});
      continue;
    }
    for (std::size_t k : it->second) joined.push_back({group, k});
  }
  return joined;
}

// The quantity sheet of the data-check workbook: one row per joined group.
Table quantity_sheet(const Groups& g, const std::vector<Joined>& joined, const NameColumns& cd,
                     std::string_view unit_column) {
  std::vector<Cell> structure, name, spec, quantity, unit;
  for (auto* c : {&structure, &name, &spec, &quantity, &unit}) c->reserve(joined.size());
  for (const Joined& j : joined) {
    const QtoRow& row = g.rows[g.first_rows[j.group]];
    structure.emplace_back(std::string(g.structures.key(row.structure)));
    name.push_back(j.name_row == kNoMatch ? Cell{} : cd.name[j.name_row]);
    spec.emplace_back(g.spec_texts[row.spec]);
    quantity.emplace_back(g.totals[j.group]);
    unit.push_back(j.name_row == kNoMatch ? Cell{} : cd.unit[j.name_row]);
  }
  Table t;
  t.add_column(std::string(Q::STRUCTURE_NAME.value), std::move(structure));
  t.add_column(std::string(C::CONTINUOUS_NAME.value), std::move(name));
  t.add_column(std::string(Q::SPEC.value), std::move(spec));
  t.add_column(std::string(Q::QUANTITY.value), std::move(quantity));
  t.add_column(std::string(unit_column), std::move(unit));
  return t;
}

// The totals of the estimation XML: per unit, code, name and processing list, over joined
// groups that have a unit and a name (compared as texts); a total of zero has nothing to
// estimate. Rows come out by code, name and processing list, equal rows in ascending unit.
QtoXmlTable xml_totals(const Groups& g, const std::vector<Joined>& joined, const NameColumns& cd,
                       const JoinPoints& joins) {
  struct XmlKey {
    std::string unit, name;
    std::string_view code;
    const TextList* processed;
    double quantity;
  };
  std::vector<XmlKey> keyed;
  keyed.reserve(joined.size());
  for (const Joined& j : joined) {
    if (j.name_row == kNoMatch || is_missing(cd.unit[j.name_row]) || is_missing(cd.name[j.name_row])) continue;
    const QtoRow& row = g.rows[g.first_rows[j.group]];
    keyed.push_back({cell_text(cd.unit[j.name_row]), cell_text(cd.name[j.name_row]), g.codes.key(row.code),
                     &g.processed_lists[row.processed], g.totals[j.group]});
  }
  auto xml_compare = [](const XmlKey& a, const XmlKey& b) {
    if (int c = compare_texts(a.unit, b.unit)) return c;
    if (int c = compare_texts(a.code, b.code)) return c;
    if (int c = compare_texts(a.name, b.name)) return c;
    return compare_lists(*a.processed, *b.processed);
  };
  std::vector<std::size_t> xml_order(keyed.size());
  std::iota(xml_order.begin(), xml_order.end(), std::size_t{0});
  std::stable_sort(xml_order.begin(), xml_order.end(),
                   [&](std::size_t a, std::size_t b) { return xml_compare(keyed[a], keyed[b]) < 0; });
  QtoXmlTable xml_rows;
  for (std::size_t i = 0; i < xml_order.size();) {
    Sum sum;
    std::size_t j = i;
    for (; j < xml_order.size() && xml_compare(keyed[xml_order[i]], keyed[xml_order[j]]) == 0; ++j)
      sum.add(keyed[xml_order[j]].quantity);
    const XmlKey& k = keyed[xml_order[i]];
    i = j;
    if (sum.total == 0) continue;  // nothing to estimate
    QtoXmlRow row;
    row.unit = k.unit;
    row.code = std::string(k.code);
    row.name = k.name;
    row.processed_spec.assign(k.processed->begin(), k.processed->end());
    row.processed_joins.reserve(row.processed_spec.size());
    for (const std::string& text : row.processed_spec) {
      auto it = joins.find(text);
      row.processed_joins.push_back(it == joins.end() ? std::vector<std::uint32_t>() : it->second);
    }
    row.quantity = sum.total;
    xml_rows.push_back(std::move(row));
  }
  std::stable_sort(xml_rows.begin(), xml_rows.end(), [](const QtoXmlRow& a, const QtoXmlRow& b) {
    if (int c = compare_texts(a.code, b.code)) return c < 0;
    if (int c = compare_texts(a.name, b.name)) return c < 0;
    return compare_lists(TextList(a.processed_spec.begin(), a.processed_spec.end()),
                         TextList(b.processed_spec.begin(), b.processed_spec.end())) < 0;
  });
  return xml_rows;
}

// The level keys of each XML row. Codes have five parts; a name with fewer parts than its
// code leaves the missing names empty rather than shifting the levels.
void set_level_keys(QtoXmlTable& xml_rows) {
  for (QtoXmlRow& row : xml_rows) {
    const auto code_parts = split(row.code, '_');
    const auto name_parts = split(row.name, '_');
    for (std::size_t i = 0; i < row.level_keys.size(); ++i) {
      std::string& key = row.level_keys[i];
      key = std::to_string(i);
      key += '_';
      key += part(code_parts, i);
      key += '_';
      key += part(name_parts, i);
    }
    row.level_keys[4] += '_';
    row.level_keys[4] += list_text(row.processed_spec);
  }
}

}  // namespace

namespace {

template <class Reader>
AggregateData aggregate(const CodedataTable& codedata, const Reader& qto, std::string_view unit_column) {
  const Groups groups = group_quantities(qto);
  const NameColumns cd{codedata.column(C::CONTINUOUS_CODE.value), codedata.column(C::CONTINUOUS_NAME.value),
                       codedata.column(unit_column)};
  const std::vector<Joined> joined = join_names(groups, cd);
  AggregateData out;
  out.df_qto_to_xlsx = quantity_sheet(groups, joined, cd, unit_column);
  out.df_qto_to_xml = xml_totals(groups, joined, cd, qto.joins());
  set_level_keys(out.df_qto_to_xml);
  return out;
}

}  // namespace

AggregateData create_aggregate_data(const CodedataTable& codedata, const RecordTable& qto,
                                    std::string_view unit_column) {
  return aggregate(codedata, TableReader(qto), unit_column);
}

AggregateData create_aggregate_data(const CodedataTable& codedata, const RecordList& qto,
                                    std::string_view unit_column) {
  return aggregate(codedata, ListReader(qto), unit_column);
}

DictQto create_dict_from_dataframe(const QtoXmlTable& df_qto_to_xml) {
  DictQto root;
  for (const QtoXmlRow& row : df_qto_to_xml) {
    DictQtoNode* node = &root;
    for (const std::string& key : row.level_keys) {
      auto& child = node->children[key];
      if (!child) child = std::make_unique<DictQtoNode>();
      node = child.get();
    }
    // A code and name listed with two units: the unit that sorts last wins.
    node->quantity = format_float(row.quantity) + "_" + row.unit;
    node->spec = row.processed_spec;
    node->spec_joins = row.processed_joins;
  }
  return root;
}

xml::Element make_head_section(const DictQto& dict_qto, const std::optional<std::string>& project_name,
                               const std::optional<std::string>& applicable_date) {
  xml::Element head(std::string(H::PARENT.value));
  if (dict_qto.children.empty()) return head;
  const auto& [l0_key, l0] = *dict_qto.children.begin();
  const std::string l1_key = l0->children.empty() ? std::string() : l0->children.begin()->first;
  const std::string date = applicable_date.value_or("");
  head.add_leaf(std::string(H::FILE_NAME.value), "");
  head.add_leaf(std::string(H::PROJECT_NAME.value), project_name.value_or(""));
  head.add_leaf(std::string(H::L0_NAME.value), std::string(part(split(l0_key, '_'), 2)));
  head.add_leaf(std::string(H::L1_NAME.value), std::string(part(split(l1_key, '_'), 2)));
  head.add_leaf(std::string(H::APPLICABLE_DATE.value), date.substr(0, date.find('_')) + "01");
  return head;
}

namespace {

// The fields of a processing text: cut where they were joined when that was noted, else at
// every "_".
std::vector<std::string_view> fields(std::string_view processed, const std::vector<std::uint32_t>& joins) {
  if (joins.empty()) return split(processed, '_');
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (std::uint32_t at : joins) {
    if (at < from || at >= processed.size()) return {};  // not this text's joins
    parts.push_back(processed.substr(from, at - from));
    from = at + 1;
  }
  parts.push_back(processed.substr(from));
  return parts;
}

void add_condition(xml::Element& system, std::string_view processed, const std::vector<std::uint32_t>& joins) {
  const auto p = fields(processed, joins);
  if (p.size() != 6) return;  // an empty text, or one that is no processing text: no condition
  xml::Element& condition = system.add_child(std::string(B::CONDITION.value));
  condition.set_attribute(std::string(EstimationXmlAttributeName::PROPERTY.value), std::string(p[0]));
  condition.set_attribute(std::string(EstimationXmlAttributeName::CLASSIFICATION.value), std::string(p[1]));
  xml::Element& question = condition.add_child(std::string(B::QUESTION.value));
  question.set_attribute(std::string(EstimationXmlAttributeName::NUMBER.value), std::string(p[2]));
  question.set_attribute(std::string(EstimationXmlAttributeName::NAME.value), std::string(p[3]));
  xml::Element& answer = condition.add_child(std::string(B::ANSWER.value));
  answer.set_attribute(std::string(EstimationXmlAttributeName::NUMBER.value), std::string(p[4]));
  answer.set_attribute(std::string(EstimationXmlAttributeName::NAME.value), std::string(p[5]));
}

// The children of `node` as "体系" elements of `parent`, the first numbered `first_number`.
// The tree is five levels deep, so the recursion is too.
void add_systems(xml::Element& parent, const DictQtoNode& node, std::size_t first_number) {
  std::size_t i = 0;
  for (const auto& [key, child] : node.children) {
    const std::size_t number = first_number + i++;
    const auto parts = split(key, '_');
    xml::Element& system = parent.add_child(std::string(B::SYSTEM.value));
    system.add_leaf(std::string(B::LEVEL.value), std::string(part(parts, 0)));
    system.add_leaf(std::string(B::NUMBER.value), std::to_string(number));
    system.add_leaf(std::string(B::SYSTEM_CODE.value), std::string(part(parts, 1)));
    system.add_leaf(std::string(B::SYSTEM_NAME.value), std::string(part(parts, 2)));
    if (!key.empty() && key[0] == '4') {
      const auto leaf = split(child->quantity, '_');
      system.add_leaf(std::string(B::UNIT.value), std::string(part(leaf, 1)));
      system.add_leaf(std::string(B::QUANTITY.value),
                      quantity_text(std::strtod(std::string(part(leaf, 0)).c_str(), nullptr)));
      static const std::vector<std::uint32_t> kEveryUnderscore;
      for (std::size_t k = 0; k < child->spec.size(); ++k)
        add_condition(system, child->spec[k], k < child->spec_joins.size() ? child->spec_joins[k] : kEveryUnderscore);
    } else {
      system.add_leaf(std::string(B::UNIT.value), std::string(UPPER_LEVEL_UNIT));
      add_systems(system, *child, number + 1);
    }
  }
}

}  // namespace

xml::Element make_body_section(const DictQto& dict_qto) {
  xml::Element body(std::string(B::PARENT.value));
  add_systems(body, dict_qto, 1);
  return body;
}

xml::Element create_xml_from_dict(const DictQto& dict_qto, const std::optional<std::string>& project_name,
                                  const std::optional<std::string>& applicable_date) {
  xml::Element root{std::string(ESTIMATION_XML_ROOT)};
  root.add_child(make_head_section(dict_qto, project_name, applicable_date));
  root.add_child(make_body_section(dict_qto));
  return root;
}

}  // namespace zn::ifc
