#include "civil/civil_totals.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "civil/civil_rows.hpp"
#include "estimation_xml/xml_writer.hpp"
#include "shared/const.hpp"
#include "shared/decimal.hpp"
#include "shared/enum.hpp"
#include "shared/util.hpp"

namespace zn::civil {
namespace {

namespace C = PreprocessedCodedataColumn;
namespace H = EstimationXmlHeaderTagName;
namespace B = EstimationXmlBodyTagName;
namespace A = EstimationXmlAttributeName;
using Col = DFCivilColumn::Member;

// Values of the document that the vocabulary does not hold.
constexpr std::string_view RECORD_FORM = "1";
// The record sheet hands over widths and areas only: its work-section numbers and
// quantities, and the level-4 total, are always zero.
constexpr std::string_view ZERO = "0";
// The applicable date is the first day of the tree code's month.
constexpr std::string_view FIRST_DAY = "01";

constexpr std::array<Col, 5> CODE_COLUMNS = {Col::CODE_L0, Col::CODE_L1, Col::CODE_L2, Col::CODE_L3, Col::CODE_L4};
constexpr std::array<Col, 5> NAME_COLUMNS = {Col::NAME_L0, Col::NAME_L1, Col::NAME_L2, Col::NAME_L3, Col::NAME_L4};
// The cells that make one item at one place and side the same.
constexpr std::array<Col, 10> GROUP_COLUMNS = {Col::CROSS_SECT_NAME, Col::CROSS_SECT_STA, Col::SIDE,
                                               Col::ACCOUNTING_LENGTH, Col::CODE_L0, Col::CODE_L1,
                                               Col::CODE_L2, Col::CODE_L3, Col::CODE_L4, Col::CODE_ANSWER};

std::string_view name_of(Col c) { return DFCivilColumn::value(c).value; }

std::size_t column_index(const Table& t, Col c) {
  if (auto i = t.find_column(name_of(c))) return *i;
  throw std::runtime_error("civil table without column " + std::string(name_of(c)));
}

// A tree-code cell as the builder stores it: empty text for an empty cell.
std::string tree_text(const Cell& cell) { return is_empty_value(cell) ? std::string() : cell_text(cell); }

// The run hands 属性 and 区分 over as whole-number text, an empty cell as this text; a cell
// that held the text itself stops the run, so here it can only mean an empty cell.
constexpr std::string_view EMPTY_CODE_CELL = "nan";

// 属性 or 区分 of a condition: an empty cell is written as an empty attribute, never "nan".
std::string condition_code_text(const Cell& cell) {
  std::string text = tree_text(cell);
  return text == EMPTY_CODE_CELL ? std::string() : text;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(sep, from);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

template <class Texts>
std::string join(const Texts& texts, std::string_view sep) {
  std::string out;
  bool first = true;
  for (const auto& t : texts) {
    if (!first) out += sep;
    out += t;
    first = false;
  }
  return out;
}

// A station as a number, read by the exact decimal reader: that is the grammar both readers
// checked it with (any Unicode decimal digit, "_" between two digits, an exponent), so every
// station that passed the checks sorts. Its canonical text is then read as a double, which
// rounds it correctly.
double station_value(std::string_view text) {
  const std::optional<Decimal> number = Decimal::parse(text);
  if (!number) throw std::runtime_error("civil table: CrossSectSta is not a number: " + std::string(text));
  const std::string canonical = number->to_string();
  double value = 0;
  const auto [end, ec] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Beyond a double's range a station still sorts: as an infinity, or as zero.
    const double magnitude = canonical.find("E+") != std::string::npos ? HUGE_VAL : 0.0;
    return number->negative() ? -magnitude : magnitude;
  }
  if (ec != std::errc() || end != canonical.data() + canonical.size())
    throw std::runtime_error("civil table: CrossSectSta is not a number: " + std::string(text));
  return value;
}

// A key that no two different lists of texts share: each text's length, then its bytes.
void append_key_part(std::string& key, std::string_view part) {
  const auto n = static_cast<std::uint32_t>(part.size());
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
  key.append(part);
}

std::string size_mismatch_message(const std::vector<std::string_view>& answer_codes,
                                  const std::vector<NamedAnswer>& named) {
  std::vector<std::string> pairs;
  pairs.reserve(named.size());
  for (const NamedAnswer& a : named) pairs.push_back(a.question_name + "=" + a.answer_name);
  return "CodeAnswer と QuestionAnswer のサイズが異なります: CodeAnswer [" + join(answer_codes, ", ") + "] (" +
         std::to_string(answer_codes.size()) + "), QuestionAnswer [" + join(pairs, ", ") + "] (" +
         std::to_string(pairs.size()) + ")";
}

// The section length as a plain decimal number, written the way a total is: a length with a
// decimal point rounded half up to one place; a whole length read exactly and written in its
// canonical form, so that " 20 ", "２０", "2e1" and "1_0" come out as ASCII digits without
// blanks, exponent or "_" ("20" stays "20"). The estimation system reads the attribute as a
// number. A text that is no decimal number the 28-digit arithmetic can hold is written as it
// stands.
std::string section_length(const std::string& accounting_length) {
  try {
    if (accounting_length.find('.') != std::string::npos) return round_half_up(accounting_length);
    const std::optional<Decimal> number = Decimal::parse(accounting_length);
    if (!number) return accounting_length;
    // Added to an exact zero like the first quantity of a total: 2e1 reads "20", not "2E+1".
    const Decimal value = Decimal() + *number;
    const std::string canonical = value.to_string();
    // Below a millionth the canonical text takes exponent form ("5E-7"); one place makes it plain.
    if (canonical.find("E-") != std::string::npos) return value.quantize_half_up(1).to_string();
    return round_half_up(canonical);
  } catch (const std::invalid_argument&) {
    return accounting_length;
  }
}

}  // namespace

bool is_total_quantity(const Decimal& quantity) {
  try {
    quantity.quantize_half_up(1);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

// ---- 1 to 5 on the compact table -------------------------------------------------------

namespace {

using Id = CivilTable::Id;

// A cell the builder reads; a missing one is a fault of the program (the readers leave a cell
// missing only in a row that carries an error).
std::string_view text_at(const CivilTable& t, std::size_t col, std::size_t row) {
  if (t.missing(row, col))
    throw std::runtime_error("civil table: no text in column " + std::string(name_of(DF_CIVIL_COLUMNS[col])) +
                             ", row " + std::to_string(row + 1));
  return t.text(row, col);
}

std::size_t col_of(Col c) { return CivilTable::column(c); }

std::array<std::size_t, 5> civil_columns_of(const std::array<Col, 5>& cols) {
  std::array<std::size_t, 5> out{};
  for (std::size_t i = 0; i < cols.size(); ++i) out[i] = col_of(cols[i]);
  return out;
}

// The numbers of a row's cells in `cols`, each of which must hold text.
template <std::size_t N>
std::array<Id, N> text_ids(const CivilTable& t, const std::array<std::size_t, N>& cols, std::size_t row) {
  std::array<Id, N> ids{};
  for (std::size_t i = 0; i < N; ++i) {
    text_at(t, cols[i], row);
    ids[i] = t.id(row, cols[i]);
  }
  return ids;
}

std::string continuous_code(const CivilTable& t, const std::array<std::size_t, 5>& code_cols, std::size_t row) {
  std::string code;
  for (std::size_t level = 0; level < code_cols.size(); ++level) {
    if (level) code += '_';
    code += text_at(t, code_cols[level], row);
  }
  return code;
}

template <std::size_t N>
struct IdsHash {
  std::size_t operator()(const std::array<Id, N>& ids) const {
    std::uint64_t h = 1469598103934665603ull;
    for (Id i : ids) h = (h ^ i) * 1099511628211ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};
template <class V, std::size_t N>
using IdsMap = std::unordered_map<std::array<Id, N>, V, IdsHash<N>>;

// One total per item, place and side: the first of its rows in `rows`, and the exact sum
// rounded, as text; a few thousand distinct texts serve hundreds of thousands of totals.
struct Groups {
  std::vector<std::size_t> rows;
  TextPool texts;
  std::vector<TextPool::Id> totals;
  std::string_view total(std::size_t g) const { return texts.text(totals[g]); }
};

// Every row its own group with its own LengthArea: a table that is already one row per group.
Groups each_row(const CivilTable& t) {
  Groups g;
  const std::size_t length_col = col_of(Col::LENGTH_AREA);
  for (std::size_t r = 0; r < t.row_count(); ++r) {
    g.rows.push_back(r);
    g.totals.push_back(g.texts.intern(text_at(t, length_col, r)));
  }
  return g;
}

void sort_rows(CivilTable& t) {
  const std::size_t n = t.row_count();
  const std::size_t sta_col = col_of(Col::CROSS_SECT_STA);
  std::array<std::size_t, 6> text_cols{};
  for (std::size_t i = 0; i < CODE_COLUMNS.size(); ++i) text_cols[i] = col_of(CODE_COLUMNS[i]);
  text_cols[5] = col_of(Col::CODE_ANSWER);

  // Stations repeat on every surface of a cross-section: each distinct text is read once.
  std::unordered_map<Id, double> station_of;
  std::vector<double> stations(n);
  for (std::size_t r = 0; r < n; ++r) {
    const std::string_view sta = text_at(t, sta_col, r);
    const auto [it, added] = station_of.try_emplace(t.id(r, sta_col), 0.0);
    if (added) it->second = station_value(sta);
    stations[r] = it->second;
    for (std::size_t c : text_cols) text_at(t, c, r);  // every sort key is text
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // UTF-8 texts compare by byte in code-point order; one text is one number, so equal
  // numbers are equal texts.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (stations[a] != stations[b]) return stations[a] < stations[b];
    for (std::size_t c : text_cols) {
      const Id ia = t.id(a, c), ib = t.id(b, c);
      if (ia == ib) continue;
      const int cmp = t.text_of(ia).compare(t.text_of(ib));
      if (cmp != 0) return cmp < 0;
    }
    return false;
  });
  t.reorder(order);
}

DICT_CODE set_names(CivilTable& t, const CodedataTable& df_cwts) {
  DICT_CODE dict_code;
  const std::size_t n = t.row_count();
  if (n == 0) return dict_code;

  const auto& cd_code = df_cwts.column(C::CONTINUOUS_CODE.value);
  const auto& cd_name = df_cwts.column(C::CONTINUOUS_NAME.value);
  const auto& cd_unit = df_cwts.column(C::UNIT_FOR_ESTIMATION.value);
  const auto& cd_answer_code = df_cwts.column(C::ANSWER_CODE.value);
  const auto& cd_question_name = df_cwts.column(C::QUESTION_NAME.value);
  const auto& cd_answer_name = df_cwts.column(C::ANSWER_NAME.value);
  const auto& cd_property = df_cwts.column(C::PROPERTY.value);
  const auto& cd_classification = df_cwts.column(C::CLASSIFICATION.value);
  const auto& cd_answer_unit = df_cwts.column(C::ANSWER_UNIT.value);

  // The first tree-code row of each code, and of each code with answer code; codes and
  // answer codes are compared as the texts they are (a number never equals a text).
  std::unordered_map<std::string_view, std::size_t> first_row;
  std::unordered_map<std::string, std::size_t> first_answer_row;
  std::string key;
  for (std::size_t r = 0; r < df_cwts.row_count(); ++r) {
    const auto* code = std::get_if<std::string>(&cd_code[r]);
    if (!code) continue;
    first_row.try_emplace(*code, r);
    if (const auto* answer = std::get_if<std::string>(&cd_answer_code[r])) {
      key.clear();
      append_key_part(key, *code);
      append_key_part(key, *answer);
      first_answer_row.try_emplace(key, r);
    }
  }

  const auto code_cols = civil_columns_of(CODE_COLUMNS);
  const auto name_cols = civil_columns_of(NAME_COLUMNS);
  const std::size_t answer_col = col_of(Col::CODE_ANSWER);
  const std::size_t qa_col = col_of(Col::QUESTION_ANSWER);

  // What one item's codes give, worked out on its first row: rows repeat a few hundred items.
  struct Item {
    std::string code;
    bool known = false;
    std::array<Id, 5> names{};
  };
  IdsMap<Item, 5> items;
  IdsMap<Id, 6> question_answers;  // the five codes and CodeAnswer -> QuestionAnswer
  for (std::size_t r = 0; r < n; ++r) {
    const std::array<Id, 5> codes = text_ids(t, code_cols, r);
    auto [item_at, first] = items.try_emplace(codes);
    Item& item = item_at->second;
    if (first) {
      item.code = continuous_code(t, code_cols, r);
      const auto found = first_row.find(item.code);
      if (found != first_row.end()) {
        item.known = true;
        const std::size_t tree_row = found->second;
        dict_code[item.code].unit = tree_text(cd_unit[tree_row]);
        const auto* joined_name = std::get_if<std::string>(&cd_name[tree_row]);
        const auto names = joined_name ? split(*joined_name, '_') : std::vector<std::string_view>{};
        if (names.size() != NAME_COLUMNS.size())
          throw std::runtime_error("tree code: " + std::string(C::CONTINUOUS_NAME.value) + " of " + item.code +
                                   " does not hold five names");
        for (std::size_t level = 0; level < names.size(); ++level) item.names[level] = t.intern(names[level]);
      }
    }
    if (!item.known) continue;  // no names; the totals refuse the item
    for (std::size_t level = 0; level < name_cols.size(); ++level) t.set_id(r, name_cols[level], item.names[level]);

    const std::string_view code_answer = text_at(t, answer_col, r);
    if (code_answer.empty()) continue;
    std::array<Id, 6> qa_key{};
    std::copy(codes.begin(), codes.end(), qa_key.begin());
    qa_key[5] = t.id(r, answer_col);
    auto [qa_at, new_answer] = question_answers.try_emplace(qa_key, 0);
    if (new_answer) {
      DictCodeEntry& entry = *dict_code.find(item.code);
      const std::string code_answer_text(code_answer);
      const std::vector<NamedAnswer>* named = entry.named_answers.find(code_answer_text);
      if (!named) {
        std::vector<NamedAnswer> list;
        for (std::string_view answer_code : split(code_answer, ',')) {
          key.clear();
          append_key_part(key, item.code);
          append_key_part(key, answer_code);
          const auto hit = first_answer_row.find(key);
          if (hit == first_answer_row.end()) continue;
          const std::size_t a = hit->second;
          list.push_back({std::string(answer_code), tree_text(cd_question_name[a]), tree_text(cd_answer_name[a])});
          if (!entry.answers.contains(list.back().answer_code))
            entry.answers[list.back().answer_code] = {condition_code_text(cd_property[a]),
                                                      condition_code_text(cd_classification[a]),
                                                      tree_text(cd_answer_unit[a])};
        }
        named = &(entry.named_answers[code_answer_text] = std::move(list));
      }
      std::vector<std::string> pairs;
      pairs.reserve(named->size());
      for (const NamedAnswer& a : *named) pairs.push_back(a.question_name + "=" + a.answer_name);
      qa_at->second = t.intern(join(pairs, ","));
    }
    t.set_id(r, qa_col, qa_at->second);
  }
  return dict_code;
}

// The rows of each group, found by their key cells: an open-addressed table of group numbers
// (a few bytes a group), each group compared through its first row.
class GroupIndex {
 public:
  static constexpr std::size_t KEYS = GROUP_COLUMNS.size();
  using Key = std::array<Id, KEYS>;

  // The number of the group of `key` (the row `row` holds), and whether it is new: a new
  // group is numbered after the others, `row` appended to `first_rows` as its first row.
  std::pair<std::size_t, bool> find_or_add(const CivilTable& t, const std::array<std::size_t, KEYS>& key_cols,
                                           const Key& key, std::size_t row, std::vector<std::size_t>& first_rows) {
    if (2 * (first_rows.size() + 1) > slots_.size()) grow(t, key_cols, first_rows);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = IdsHash<KEYS>{}(key) & mask;; i = (i + 1) & mask) {
      const std::uint32_t s = slots_[i];
      if (s == 0) {
        first_rows.push_back(row);
        slots_[i] = static_cast<std::uint32_t>(first_rows.size());
        return {first_rows.size() - 1, true};
      }
      if (key_of(t, key_cols, first_rows[s - 1]) == key) return {s - 1, false};
    }
  }

 private:
  static Key key_of(const CivilTable& t, const std::array<std::size_t, KEYS>& key_cols, std::size_t row) {
    Key key{};
    for (std::size_t i = 0; i < KEYS; ++i) key[i] = t.id(row, key_cols[i]);
    return key;
  }
  void grow(const CivilTable& t, const std::array<std::size_t, KEYS>& key_cols,
            const std::vector<std::size_t>& first_rows) {
    if (first_rows.size() >= std::numeric_limits<std::uint32_t>::max() / 2)
      throw std::length_error("civil table: too many totals");
    slots_.assign(slots_.empty() ? 1024 : 2 * slots_.size(), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t g = 0; g < first_rows.size(); ++g) {
      std::size_t i = IdsHash<KEYS>{}(key_of(t, key_cols, first_rows[g])) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = static_cast<std::uint32_t>(g + 1);
    }
  }
  std::vector<std::uint32_t> slots_;
};

// The total of a sum as the estimation XML writes it: rounded half up to one place, whole
// totals without a decimal point.
std::string rounded_total(const Decimal& d) {
  const std::string sum = d.to_string();
  try {
    // Below a millionth the canonical text takes exponent form ("1E-7"), which the
    // estimation system does not read as a number: it is rounded to one place like any
    // other fraction ("0.0").
    return sum.find("E-") != std::string::npos ? d.quantize_half_up(1).to_string() : round_half_up(sum);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("total " + sum + " cannot be rounded: " + e.what());
  }
}

Groups aggregate(const CivilTable& t) {
  Groups groups;
  const std::size_t n = t.row_count();
  std::array<std::size_t, GroupIndex::KEYS> key_cols{};
  for (std::size_t i = 0; i < GROUP_COLUMNS.size(); ++i) key_cols[i] = col_of(GROUP_COLUMNS[i]);
  const std::size_t length_col = col_of(Col::LENGTH_AREA);

  GroupIndex index;
  std::unordered_map<Id, Decimal> values;  // each distinct quantity text read once
  // Most groups hold one row: their total is that quantity's, worked out once per quantity
  // text. A group of several rows sums them, from an exact zero, so a whole total reads plain
  // ("100", never "1E+2").
  std::vector<Id> first_quantity;
  std::vector<std::uint32_t> sum_of;  // 0, or the number of the group's sum + 1
  std::vector<Decimal> sums;
  for (std::size_t r = 0; r < n; ++r) {
    const GroupIndex::Key key = text_ids(t, key_cols, r);
    const std::string_view length = text_at(t, length_col, r);
    const Id quantity = t.id(r, length_col);
    auto [value, fresh] = values.try_emplace(quantity);
    if (fresh) {
      const auto parsed = Decimal::parse(length);
      if (!parsed) throw std::runtime_error("civil table: LengthArea is not a number: " + std::string(length));
      value->second = *parsed;
    }
    const auto [g, added] = index.find_or_add(t, key_cols, key, r, groups.rows);
    if (added) {
      first_quantity.push_back(quantity);
      sum_of.push_back(0);
      continue;
    }
    if (sum_of[g] == 0) {
      sums.emplace_back();
      sums.back() += values.at(first_quantity[g]);
      sum_of[g] = static_cast<std::uint32_t>(sums.size());
    }
    sums[sum_of[g] - 1] += value->second;
  }
  std::unordered_map<Id, TextPool::Id> single_total;  // by quantity text
  groups.totals.reserve(groups.rows.size());
  for (std::size_t g = 0; g < groups.rows.size(); ++g) {
    if (sum_of[g] != 0) {
      groups.totals.push_back(groups.texts.intern(rounded_total(sums[sum_of[g] - 1])));
      continue;
    }
    auto [total, fresh] = single_total.try_emplace(first_quantity[g]);
    if (fresh) total->second = groups.texts.intern(rounded_total(Decimal() + values.at(first_quantity[g])));
    groups.totals.push_back(total->second);
  }
  return groups;
}

DICT_CIVIL create_dict_civil(const CivilTable& t, const Groups& groups, const DICT_CODE& dict_code) {
  DICT_CIVIL dict_civil;
  if (groups.rows.empty()) return dict_civil;
  dict_civil.project_name = text_at(t, col_of(Col::PROJECT_NAME), groups.rows.front());

  const auto code_cols = civil_columns_of(CODE_COLUMNS);
  const auto name_cols = civil_columns_of(NAME_COLUMNS);
  const std::size_t answer_col = col_of(Col::CODE_ANSWER);
  const std::size_t side_col = col_of(Col::SIDE);
  const std::size_t name_col = col_of(Col::CROSS_SECT_NAME);
  // What one item's five codes give, found on its first group: the nodes of its path and its
  // tree-code entry. Totals repeat a few hundred items.
  struct Item {
    std::array<SystemNode*, 5> nodes{};
    const DictCodeEntry* entry = nullptr;
  };
  IdsMap<Item, 5> items;
  for (std::size_t g = 0; g < groups.rows.size(); ++g) {
    const std::size_t r = groups.rows[g];
    const std::array<Id, 5> codes = text_ids(t, code_cols, r);
    auto [item_at, first] = items.try_emplace(codes);
    Item& item = item_at->second;
    if (first) {
      SystemNodes* level_nodes = &dict_civil.systems;
      for (std::size_t level = 0; level < CODE_COLUMNS.size(); ++level) {
        auto& slot = (*level_nodes)[std::string(t.text(r, code_cols[level]))];
        if (!slot) slot = std::make_unique<SystemNode>();
        item.nodes[level] = slot.get();
        level_nodes = &slot->children;
      }
      const std::string code = continuous_code(t, code_cols, r);
      item.entry = dict_code.find(code);
      if (!item.entry)
        throw std::runtime_error("item " + code + " is not in the tree code, so it has no estimation unit");
      item.nodes[4]->unit = item.entry->unit;
    }
    // A node's name is that of the last total below it, as the rows give it.
    for (std::size_t level = 0; level < CODE_COLUMNS.size(); ++level)
      item.nodes[level]->name = text_at(t, name_cols[level], r);
    SystemNode& node = *item.nodes[4];
    const DictCodeEntry& entry = *item.entry;

    const std::string code_answer(text_at(t, answer_col, r));
    const std::size_t combinations = node.answers.size();
    AnswerCombination& combination = node.answers[code_answer];
    // The conditions follow from the item and its CodeAnswer alone: made once.
    if (node.answers.size() != combinations && !code_answer.empty()) {
      const auto answer_codes = split(code_answer, ',');
      static const std::vector<NamedAnswer> none;
      const std::vector<NamedAnswer>* named = entry.named_answers.find(code_answer);
      if (!named) named = &none;
      if (named->size() != answer_codes.size()) throw std::runtime_error(size_mismatch_message(answer_codes, *named));
      for (const NamedAnswer& a : *named) {
        const auto parts = split(a.answer_code, '_');
        if (parts.size() < 3) throw std::runtime_error("answer code " + a.answer_code + " has fewer than three parts");
        const AnswerAttributes& attributes = entry.answers.at(a.answer_code);
        combination.conditions.push_back({a.answer_code, std::string(parts[1]), a.question_name, std::string(parts[2]),
                                          a.answer_name, attributes.answer_unit, attributes.property,
                                          attributes.classification});
      }
    }
    // A later row at the same side and name (same name, other station or length) wins.
    combination.stations[std::string(text_at(t, side_col, r))][std::string(text_at(t, name_col, r))] =
        groups.total(g);
  }
  return dict_civil;
}

CrossSectionLengths create_dict_cross_sect(const CivilTable& t, const Groups& groups) {
  CrossSectionLengths lengths;
  const std::size_t name_col = col_of(Col::CROSS_SECT_NAME);
  const std::size_t length_col = col_of(Col::ACCOUNTING_LENGTH);
  for (std::size_t r : groups.rows) {
    const std::string name(text_at(t, name_col, r));
    if (!lengths.contains(name)) lengths[name] = text_at(t, length_col, r);
  }
  return lengths;
}

}  // namespace

// ---- the steps over tables of cells -------------------------------------------------------

Table _sort_df_civil(const Table& df_civil) {
  if (df_civil.row_count() == 0) return df_civil;
  CivilTable t = CivilTable::from_table(df_civil);
  sort_rows(t);
  return t.to_table();
}

DICT_CODE _set_system_name_and_create_dict_code(Table& df_civil, const CodedataTable& df_cwts) {
  if (df_civil.row_count() == 0) return {};
  CivilTable t = CivilTable::from_table(df_civil);
  DICT_CODE dict_code = set_names(t, df_cwts);
  for (Col c : {Col::NAME_L0, Col::NAME_L1, Col::NAME_L2, Col::NAME_L3, Col::NAME_L4, Col::QUESTION_ANSWER}) {
    std::vector<Cell>& cells = df_civil.column(name_of(c));
    for (std::size_t r = 0; r < cells.size(); ++r)
      if (const auto text = t.cell(r, col_of(c))) cells[r] = std::string(*text);
  }
  return dict_code;
}

Table _aggregate_length_area(const Table& df_civil) {
  if (df_civil.row_count() == 0) return df_civil;
  const Groups groups = aggregate(CivilTable::from_table(df_civil));
  const std::size_t length_col = column_index(df_civil, Col::LENGTH_AREA);
  Table aggregated;
  for (std::size_t c = 0; c < df_civil.column_count(); ++c) {
    const std::vector<Cell>& from = df_civil.column(c);
    std::vector<Cell> cells;
    cells.reserve(groups.rows.size());
    for (std::size_t g = 0; g < groups.rows.size(); ++g) {
      if (c == length_col) cells.emplace_back(std::string(groups.total(g)));
      else cells.push_back(from[groups.rows[g]]);
    }
    aggregated.add_column(df_civil.column_names()[c], std::move(cells));
  }
  return aggregated;
}

DICT_CIVIL _create_dict_civil(const Table& df, const DICT_CODE& dict_code) {
  if (df.row_count() == 0) return {};
  const CivilTable t = CivilTable::from_table(df);
  return create_dict_civil(t, each_row(t), dict_code);
}

CrossSectionLengths _create_dict_cross_sect(const Table& df) {
  if (df.row_count() == 0) return {};
  const CivilTable t = CivilTable::from_table(df);
  return create_dict_cross_sect(t, each_row(t));
}

// ---- 6 to 11. the document --------------------------------------------------------------

xml::Element XmlBuilder::_convert_from_dict_civil_to_estimation_xml(const CrossSectionLengths& dict_cross_sect) const {
  xml::Element root{std::string(ESTIMATION_XML_ROOT)};
  root.add_child(_build_header());
  xml::Element body{std::string(B::PARENT.value)};
  for (const auto& l0 : dict_civil_.systems) _build_body(body, std::span(&l0, 1), 1, 0, dict_cross_sect);
  root.add_child(std::move(body));
  return root;
}

xml::Element XmlBuilder::_build_header() const {
  xml::Element header{std::string(H::PARENT.value)};
  header.add_leaf(std::string(H::FILE_NAME.value), "");
  header.add_leaf(std::string(H::PROJECT_NAME.value), dict_civil_.project_name);
  if (dict_civil_.systems.empty()) throw std::runtime_error("L0のキーが存在しません");
  const SystemNode& l0 = *dict_civil_.systems.begin()->second;
  header.add_leaf(std::string(H::L0_NAME.value), l0.name);
  std::string l1_name;
  if (l1_codes_.size() == 1) {
    const auto* l1 = l0.children.find(*l1_codes_.begin());
    if (!l1) throw std::runtime_error("L1 code " + *l1_codes_.begin() + " is not under the first L0 code");
    l1_name = (*l1)->name;
  }
  header.add_leaf(std::string(H::L1_NAME.value), std::move(l1_name));
  header.add_leaf(std::string(H::APPLICABLE_DATE.value), applicable_ym_ + std::string(FIRST_DAY));
  return header;
}

namespace {

// Where the body's systems go: into the tree under construction ...
struct TreeOut {
  std::vector<xml::Element*> open;
  xml::Element& parent() { return *open.back(); }
  void opened(xml::Element& system) { open.push_back(&system); }
  void closed() { open.pop_back(); }
  template <class Rows>
  void item(xml::Element& system, const Rows& rows) {
    rows.append_to(system);
  }
};

// ... or straight into the writer, one system at a time, so that the document is never
// held whole: its record sheets hold a row for every cross-section of the model, per item
// and side.
struct StreamOut {
  xml::StreamWriter& writer;
  xml::Element scratch;
  xml::Element& parent() {
    scratch = xml::Element();
    return scratch;
  }
  void opened(xml::Element& system) { writer.open(system); }
  void closed() { writer.close(); }
  template <class Rows>
  void item(xml::Element& system, const Rows& rows) {
    writer.open(system);
    rows.write(writer);
    writer.close();
  }
};

}  // namespace

int XmlBuilder::_build_body(xml::Element& parent, std::span<const SystemNodes::value_type> nodes, int number,
                            int level, const CrossSectionLengths& dict_cross_sect) const {
  TreeOut out{{&parent}};
  return body(out, nodes, number, level, sections_of(dict_cross_sect));
}

// The tree is five levels deep, so the recursion is too.
template <class Out>
int XmlBuilder::body(Out& out, std::span<const SystemNodes::value_type> nodes, int number, int level,
                     const std::vector<Section>& sections) const {
  for (const auto& [code, node] : nodes) {
    if (level < 4) {
      xml::Element& system = _create_system_element(out.parent(), code, *node, number, level);
      ++number;
      out.opened(system);
      number = body(out, std::span(node->children.begin(), node->children.end()), number, level + 1, sections);
      out.closed();
      continue;
    }
    for (const auto& [code_answer, combination] : node->answers) {
      for (const auto& [side, values] : combination.stations) {
        xml::Element& system = _create_system_element(out.parent(), code, *node, number, level);
        _create_condition_element(system, combination);
        out.item(system, RecordSheet{side, values, sections});
        ++number;
      }
    }
  }
  return number;
}

void XmlBuilder::write(xml::StreamWriter& writer, const CrossSectionLengths& dict_cross_sect) const {
  writer.declaration();
  writer.open(xml::Element{std::string(ESTIMATION_XML_ROOT)});
  // The header first: it refuses totals without an L0 code, so the body is never empty.
  writer.element(_build_header());
  writer.open(xml::Element{std::string(B::PARENT.value)});
  StreamOut out{writer, {}};
  const std::vector<Section> sections = sections_of(dict_cross_sect);
  for (const auto& l0 : dict_civil_.systems) body(out, std::span(&l0, 1), 1, 0, sections);
  writer.close();
  writer.close();
  writer.flush();
}

xml::Element& XmlBuilder::_create_system_element(xml::Element& parent, const std::string& code,
                                                 const SystemNode& node, int number, int level) const {
  xml::Element& system = parent.add_child(std::string(B::SYSTEM.value));
  system.add_leaf(std::string(B::LEVEL.value), std::to_string(level));
  system.add_leaf(std::string(B::NUMBER.value), std::to_string(number));
  system.add_leaf(std::string(B::SYSTEM_CODE.value), code);
  system.add_leaf(std::string(B::SYSTEM_NAME.value), node.name);
  if (!node.unit.empty()) {
    system.add_leaf(std::string(B::UNIT.value), node.unit);
    system.add_child(std::string(B::QUANTITY.value)).set_attribute(A::TOTAL.value, std::string(ZERO));
  } else {
    system.add_leaf(std::string(B::UNIT.value), std::string(UPPER_LEVEL_UNIT));
  }
  return system;
}

void XmlBuilder::_create_condition_element(xml::Element& system, const AnswerCombination& combination) const {
  for (const Condition& c : combination.conditions) {
    xml::Element& condition = system.add_child(std::string(B::CONDITION.value));
    condition.set_attribute(A::PROPERTY.value, c.property);
    condition.set_attribute(A::CLASSIFICATION.value, c.classification);
    xml::Element& question = condition.add_child(std::string(B::QUESTION.value));
    question.set_attribute(A::NUMBER.value, c.question_number);
    question.set_attribute(A::NAME.value, c.question_name);
    xml::Element& answer = condition.add_child(std::string(B::ANSWER.value));
    answer.set_attribute(A::NUMBER.value, c.answer_number);
    answer.set_attribute(A::NAME.value, c.answer_name);
    answer.set_attribute(A::UNIT.value, c.answer_unit);
  }
}

std::vector<XmlBuilder::Section> XmlBuilder::sections_of(const CrossSectionLengths& dict_cross_sect) {
  std::vector<Section> sections;
  sections.reserve(dict_cross_sect.size());
  for (const auto& [name, length] : dict_cross_sect) {
    Section& section = sections.emplace_back(Section{&name, section_length(length), {}});
    xml::append_attribute(section.head, RowAttributeName::SECTION_NUMBER.value, ZERO);
    if (!name.empty()) xml::append_attribute(section.head, RowAttributeName::STATION.value, name);
    if (!section.length.empty())
      xml::append_attribute(section.head, RowAttributeName::SECTION_LENGTH.value, section.length);
  }
  std::sort(sections.begin(), sections.end(), [](const Section& a, const Section& b) { return *a.name < *b.name; });
  return sections;
}

void XmlBuilder::_create_record_element(xml::Element& system, const std::string& side, const StationValues& values,
                                        const CrossSectionLengths& dict_cross_sect) const {
  record_element(system, side, values, sections_of(dict_cross_sect));
}

void XmlBuilder::record_element(xml::Element& system, const std::string& side, const StationValues& values,
                                const std::vector<Section>& sections) const {
  RecordSheet{side, values, sections}.append_to(system);
}

// The "調書" of one side: a "行" for every cross-section, its attributes those of the
// vocabulary's order with the empty ones left out.
template <class Emit>
void XmlBuilder::RecordSheet::rows(const Emit& emit) const {
  std::array<std::pair<std::string_view, std::string_view>, 6> attributes;
  for (const Section& section : sections) {
    const std::string* value = values.find(*section.name);
    const std::array<std::string_view, 6> fields = {ZERO, *section.name, section.length,
                                                    value ? std::string_view(*value) : ZERO, side, ZERO};
    std::size_t n = 0;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!fields[i].empty()) attributes[n++] = {RowAttributeName::members[i].value, fields[i]};
    emit(std::span(attributes.data(), n));
  }
}

void XmlBuilder::RecordSheet::append_to(xml::Element& system) const {
  xml::Element& record = system.add_child(std::string(B::RECORD.value));
  record.set_attribute(A::FORM.value, std::string(RECORD_FORM));
  rows([&](std::span<const std::pair<std::string_view, std::string_view>> attributes) {
    xml::Element& line = record.add_child(std::string(B::ROW.value));
    for (const auto& [name, value] : attributes) line.set_attribute(name, std::string(value));
  });
}

void XmlBuilder::RecordSheet::write(xml::StreamWriter& writer) const {
  xml::Element record{std::string(B::RECORD.value)};
  record.set_attribute(A::FORM.value, std::string(RECORD_FORM));
  if (sections.empty()) return writer.element(record);  // no rows: one line, as in the tree
  writer.open(record);
  // The rows' attributes as rows() gives them, written from the pieces that repeat: the
  // section's before the quantity, the side's after it.
  std::string tail;
  if (!side.empty()) xml::append_attribute(tail, RowAttributeName::POSITION.value, side);
  xml::append_attribute(tail, RowAttributeName::QUANTITY.value, ZERO);
  std::string attributes;
  for (const Section& section : sections) {
    const std::string* value = values.find(*section.name);
    const std::string_view width_area = value ? std::string_view(*value) : ZERO;
    attributes = section.head;
    if (!width_area.empty()) xml::append_attribute(attributes, RowAttributeName::WIDTH_AREA.value, width_area);
    attributes += tail;
    writer.empty_element(B::ROW.value, attributes);
  }
  writer.close();
}

// ---- the whole build --------------------------------------------------------------------

CivilEstimation::CivilEstimation(DICT_CIVIL dict_civil, CrossSectionLengths dict_cross_sect, std::string applicable_ym,
                                 std::set<std::string> l1_codes)
    : dict_civil_(std::move(dict_civil)),
      dict_cross_sect_(std::move(dict_cross_sect)),
      applicable_ym_(std::move(applicable_ym)),
      l1_codes_(std::move(l1_codes)) {
  // What can refuse the totals does so here, where the tree would have been built, not
  // while the document is being written.
  XmlBuilder(dict_civil_, applicable_ym_, l1_codes_)._build_header();
}

xml::Element CivilEstimation::tree() const {
  return XmlBuilder(dict_civil_, applicable_ym_, l1_codes_)._convert_from_dict_civil_to_estimation_xml(dict_cross_sect_);
}

void CivilEstimation::write(xml::StreamWriter& writer) const {
  XmlBuilder(dict_civil_, applicable_ym_, l1_codes_).write(writer, dict_cross_sect_);
}

CivilEstimation build_civil_estimation(CivilTable& df_civil, const CodedataTable& df_cwts,
                                       std::set<std::string> l1_codes, std::string_view applicable_ym,
                                       const std::function<void()>& sheet_ready) {
  sort_rows(df_civil);
  const DICT_CODE dict_code = set_names(df_civil, df_cwts);
  if (sheet_ready) sheet_ready();  // read only from here on
  const Groups groups = aggregate(df_civil);
  return CivilEstimation(create_dict_civil(df_civil, groups, dict_code), create_dict_cross_sect(df_civil, groups),
                         std::string(applicable_ym), std::move(l1_codes));
}

std::pair<Table, xml::Element> convert_from_df_to_dict_civil(const Table& df_civil, const CodedataTable& df_cwts,
                                                             const std::set<std::string>& l1_codes,
                                                             std::string_view applicable_ym) {
  CivilTable sheet = CivilTable::from_table(df_civil);
  const CivilEstimation estimation = build_civil_estimation(sheet, df_cwts, l1_codes, applicable_ym);
  return {sheet.to_table(), estimation.tree()};
}

}  // namespace zn::civil
