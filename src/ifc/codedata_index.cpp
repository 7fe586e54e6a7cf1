/*
 * Builds the tree-code index that the property-set readers query. The constructor copies each
 * table row into a Row, turning numeric cells into whole-number texts and names into full-width
 * forms. It then registers every row that has a code in five maps, each keyed by different texts
 * of the row. A Map stores only a hash and a row number per slot and reads the key back from the
 * row when it compares. Insert and find both probe linearly from the hash's low bits, and insert
 * keeps the first row of each key, so every lookup returns the earliest matching row in table
 * order.
 */
#include "ifc/codedata_index.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ifc/checks.hpp"
#include "shared/enum.hpp"
#include "shared/util.hpp"

namespace zn::ifc {

namespace {

namespace col = PreprocessedCodedataColumn;

// A cell compared as text: texts as they stand, numbers in their text form.
std::optional<std::string> text_of(const Cell& c) {
  // A missing cell gives nothing rather than "", so the constructor can tell which rows belong in
  // which map.
  if (is_missing(c)) return std::nullopt;
  return cell_text(c);
}

// Cuts toward zero and prints without a fraction. For example, 3.9 gives "3" and -2.7 gives "-2".
// A value such as -0.4 truncates to -0.0, which prints as "-0" and is mapped to "0". Infinities go
// to format_float unchanged.
std::string truncated(double d) {
  if (!std::isfinite(d)) return format_float(d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", std::trunc(d));
  std::string s = buf;
  return s == "-0" ? "0" : s;
}

}  // namespace

// A NaN real counts as empty. A text is trimmed and then read by strtod, and it is taken as a
// number only when strtod consumes all of it and the result is finite: " 12.8 " gives "12" and
// "1e3" gives "1000". "inf" and "A1" are returned as the original, untrimmed text.
std::string whole_number_text(const Cell& cell) {
  switch (kind_of(cell)) {
    case CellKind::MISSING: return "";
    case CellKind::INTEGER: return std::to_string(std::get<std::int64_t>(cell));
    case CellKind::REAL: return std::isnan(std::get<double>(cell)) ? "" : truncated(std::get<double>(cell));
    case CellKind::BOOLEAN: return std::get<bool>(cell) ? "1" : "0";
    case CellKind::TEXT: {
      const std::string& s = std::get<std::string>(cell);
      std::string_view t = trim(s);
      char* end = nullptr;
      std::string ascii(t);
      double d = std::strtod(ascii.c_str(), &end);
      if (!ascii.empty() && end == ascii.c_str() + ascii.size() && std::isfinite(d)) return truncated(d);
      return s;
    }
  }
  // Reached only if kind_of yields a value outside the five cases above.
  return "";
}

// by_code_question_ and by_code_question_no_answer_ build the same key; they differ only in which
// rows the constructor inserts into them.
CodedataIndex::CodedataIndex(const CodedataTable& table)
    : by_code_([](const Row& r) { return Key{r.code, {}, {}}; }),
      by_code_answer_code_([](const Row& r) { return Key{r.code, r.answer_code, {}}; }),
      by_code_question_([](const Row& r) { return Key{r.code, r.question_name, {}}; }),
      by_code_question_answer_([](const Row& r) { return Key{r.code, r.question_name, r.answer_name}; }),
      by_code_question_no_answer_([](const Row& r) { return Key{r.code, r.question_name, {}}; }) {
  const std::size_t n = table.row_count();
  const auto& code = table.column(col::CONTINUOUS_CODE.value);
  const auto& name = table.column(col::CONTINUOUS_NAME.value);
  const auto& prop = table.column(col::PROPERTY.value);
  const auto& cls = table.column(col::CLASSIFICATION.value);
  const auto& question = table.column(col::QUESTION.value);
  const auto& qname = table.column(col::QUESTION_NAME.value);
  const auto& answer = table.column(col::ANSWER.value);
  const auto& acode = table.column(col::ANSWER_CODE.value);
  const auto& aname = table.column(col::ANSWER_NAME.value);
  // Sized once up front so that each Row is filled in place; the maps keep only row numbers and
  // re-read keys from rows_ on every comparison.
  rows_.resize(n);
  // Reserving for all n rows keeps each map at most half full, so every probe loop reaches an
  // empty slot and ends.
  for (auto* m : {&by_code_, &by_code_answer_code_, &by_code_question_, &by_code_question_answer_,
                  &by_code_question_no_answer_})
    m->reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Row& r = rows_[i];
    r.continuous_name = text_of(name[i]).value_or("");
    r.property = whole_number_text(prop[i]);
    r.classification = whole_number_text(cls[i]);
    r.question = whole_number_text(question[i]);
    r.answer = whole_number_text(answer[i]);
    r.answer_empty = is_empty_value(answer[i]);
    // True only when the answer text is already the canonical form whole_number gives. A cell of
    // 5.8 becomes "5" and counts; a text that is not a whole number, such as "A1", does not.
    r.answer_is_whole = !r.answer.empty() && whole_number(r.answer) == r.answer;
    const std::optional<std::string> qn = text_of(qname[i]);
    const std::optional<std::string> an = text_of(aname[i]);
    const std::optional<std::string> ac = text_of(acode[i]);
    const std::optional<std::string> c = text_of(code[i]);
    r.question_name = qn.value_or("");
    r.answer_name = an.value_or("");
    r.answer_code = ac.value_or("");
    r.code = c.value_or("");
    r.answer_name_empty = is_empty_value(aname[i]);
    r.question_name_full = normalize_to_full(r.question_name);
    r.answer_name_full = normalize_to_full(r.answer_name);

    const auto idx = static_cast<std::uint32_t>(i);
    // A row without a code stays in rows_ and is still reachable through row(), but no lookup can
    // return it.
    if (!c) continue;
    // The first row of each key is kept: lookups answer with the first match. Keys are read
    // from the rows, whose texts stay where they are once the rows are filled.
    by_code_.insert(rows_, idx);
    // Each map receives only rows whose key cells are present, so a missing cell never matches a
    // lookup for "".
    if (ac) by_code_answer_code_.insert(rows_, idx);
    if (qn) {
      by_code_question_.insert(rows_, idx);
      if (an) by_code_question_answer_.insert(rows_, idx);
      // Only rows whose answer-name cell is empty go into this map, which is how
      // by_code_question_empty_answer_name finds free-answer rows.
      if (r.answer_name_empty) by_code_question_no_answer_.insert(rows_, idx);
    }
  }
}

std::uint64_t CodedataIndex::hash(const Key& key) {
  // FNV-1a over the parts, each closed by a byte no UTF-8 text holds, so that ("ab", "c")
  // and ("a", "bc") differ; then a final mix for the low bits the table uses.
  std::uint64_t h = 14695981039346656037ull;
  for (std::string_view part : key) {
    for (const char c : part) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    h = (h ^ 0xFFu) * 1099511628211ull;
  }
  // Folds the high bits into the low ones, because slots are chosen by h & mask_ and FNV-1a alone
  // mixes its low bits poorly.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// Picks the smallest power of two, at least 16, that is no less than twice n. For n = 100 this
// gives 256 slots and mask 255, since 128 is still below 200.
void CodedataIndex::Map::reserve(std::size_t n) {
  std::size_t size = 16;
  while (size < 2 * n) size *= 2;
  slots_.assign(size, Slot{});
  mask_ = size - 1;
}

// Requires reserve to have run first. A slot whose stored hash and read-back key both match means
// an earlier row already holds the key, and the later row is dropped.
void CodedataIndex::Map::insert(const std::vector<Row>& rows, std::uint32_t row) {
  const Key key = key_of_(rows[row]);
  const std::uint64_t h = hash(key);
  for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
    Slot& s = slots_[i];
    if (s.row == kEmpty) {
      s = Slot{h, row};
      return;
    }
    if (s.hash == h && key_of_(rows[s.row]) == key) return;  // an earlier row has the key
  }
}

const CodedataIndex::Row* CodedataIndex::Map::find(const std::vector<Row>& rows, const Key& key) const {
  // A map that was never reserved answers nothing instead of probing an empty vector.
  if (slots_.empty()) return nullptr;
  const std::uint64_t h = hash(key);
  for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
    const Slot& s = slots_[i];
    // Reaching an empty slot ends the probe chain, so the key is absent.
    if (s.row == kEmpty) return nullptr;
    if (s.hash == h && key_of_(rows[s.row]) == key) return &rows[s.row];
  }
}

// Unused key parts are passed as empty views; they equal the empty parts the key functions
// produce, so the keys compare equal.
const CodedataIndex::Row* CodedataIndex::by_code(std::string_view code) const {
  return by_code_.find(rows_, Key{code, {}, {}});
}

const CodedataIndex::Row* CodedataIndex::by_code_answer_code(std::string_view code, std::string_view answer_code) const {
  return by_code_answer_code_.find(rows_, Key{code, answer_code, {}});
}

const CodedataIndex::Row* CodedataIndex::by_code_question_name(std::string_view code,
                                                               std::string_view question_name) const {
  return by_code_question_.find(rows_, Key{code, question_name, {}});
}

const CodedataIndex::Row* CodedataIndex::by_code_question_answer_name(std::string_view code,
                                                                      std::string_view question_name,
                                                                      std::string_view answer_name) const {
  return by_code_question_answer_.find(rows_, Key{code, question_name, answer_name});
}

const CodedataIndex::Row* CodedataIndex::by_code_question_empty_answer_name(std::string_view code,
                                                                            std::string_view question_name) const {
  // Uses the same key as by_code_question_name, but answers only from rows inserted with an empty
  // answer-name cell.
  return by_code_question_no_answer_.find(rows_, Key{code, question_name, {}});
}

}  // namespace zn::ifc
