#include "ifc/codedata_index.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ifc/error_checker.hpp"
#include "shared/enum.hpp"
#include "shared/util.hpp"

namespace zn::ifc {

namespace {

namespace col = PreprocessedCodedataColumn;

// A cell compared as text: texts as they stand, numbers in their text form.
std::optional<std::string> text_of(const Cell& c) {
  if (is_missing(c)) return std::nullopt;
  return cell_text(c);
}

std::string truncated(double d) {
  if (!std::isfinite(d)) return format_float(d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", std::trunc(d));
  std::string s = buf;
  return s == "-0" ? "0" : s;
}

}  // namespace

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
  return "";
}

CodedataIndex::CodedataIndex(const CodedataTable& table) {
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
  rows_.resize(n);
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
    if (!c) continue;
    // try_emplace keeps the first row of each key: lookups answer with the first match. The
    // keys view the row's own texts, which stay where they are once the row is filled.
    by_code_.try_emplace(Key{r.code, {}, {}}, idx);
    if (ac) by_code_answer_code_.try_emplace(Key{r.code, r.answer_code, {}}, idx);
    if (qn) {
      by_code_question_.try_emplace(Key{r.code, r.question_name, {}}, idx);
      if (an) by_code_question_answer_.try_emplace(Key{r.code, r.question_name, r.answer_name}, idx);
      if (r.answer_name_empty) by_code_question_no_answer_.try_emplace(Key{r.code, r.question_name, {}}, idx);
    }
  }
}

const CodedataIndex::Row* CodedataIndex::find(const Map& map, const Key& key) const {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &rows_[it->second];
}

const CodedataIndex::Row* CodedataIndex::by_code(std::string_view code) const {
  return find(by_code_, Key{code, {}, {}});
}

const CodedataIndex::Row* CodedataIndex::by_code_answer_code(std::string_view code, std::string_view answer_code) const {
  return find(by_code_answer_code_, Key{code, answer_code, {}});
}

const CodedataIndex::Row* CodedataIndex::by_code_question_name(std::string_view code,
                                                               std::string_view question_name) const {
  return find(by_code_question_, Key{code, question_name, {}});
}

const CodedataIndex::Row* CodedataIndex::by_code_question_answer_name(std::string_view code,
                                                                      std::string_view question_name,
                                                                      std::string_view answer_name) const {
  return find(by_code_question_answer_, Key{code, question_name, answer_name});
}

const CodedataIndex::Row* CodedataIndex::by_code_question_empty_answer_name(std::string_view code,
                                                                            std::string_view question_name) const {
  return find(by_code_question_no_answer_, Key{code, question_name, {}});
}

}  // namespace zn::ifc
