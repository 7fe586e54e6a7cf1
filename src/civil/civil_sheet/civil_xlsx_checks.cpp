#include "civil/civil_sheet/civil_xlsx_checks.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "civil/civil_rows.hpp"
#include "shared/const.hpp"
#include "shared/decimal.hpp"
#include "shared/enum.hpp"
#include "shared/error_register.hpp"

namespace zn::civil::excel {

const std::array<std::string_view, 13> REQUIRED_COLUMNS = {
    "ProjectName", "CrossSectName", "CrossSectSta", "Side",   "LengthArea", "AccountingLength", "CodeCriterion",
    "CodeL0",      "CodeL1",        "CodeL2",       "CodeL3", "CodeL4",     "CodeAnswer"};
const std::array<std::string_view, 7> CLEARED_COLUMNS = {"NameL0", "NameL1",         "NameL2",   "NameL3",
                                                         "NameL4", "QuestionAnswer", "ErrorCode"};

// ---- the path input ----------------------------------------------------------------------

std::optional<std::string_view> check_xlsx_path(std::string_view input) {
  if (is_empty_or_whitespace(input)) return code::EMPTY_PATH;
  if (code_point_count(input) > MAX_PATH) return code::PATH_TOO_LONG;
  if (extract_files(std::string(input)).size() > 1) return code::SEVERAL_PATHS;
  // Only ASCII letters can lower-case into ".xlsx", so an ASCII comparison is the whole test.
  if (!iequals_ascii(path_extension(input), ".xlsx")) return code::NOT_XLSX;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(std::string(input)), ec)) return code::NO_FILE;
  return std::nullopt;
}

// ---- numbers -------------------------------------------------------------------------------

namespace {

// nan, inf or infinity in any case, with or without a sign: words a float reader would take.
bool is_number_word(std::string_view t) {
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  return iequals_ascii(t, "nan") || iequals_ascii(t, "inf") || iequals_ascii(t, "infinity");
}

}  // namespace

NumberCheck check_number(std::string_view text) {
  const std::string_view t = trim(text);
  if (is_number_word(t) || !matches_numeric(t)) return NumberCheck::NOT_NUMERIC;
  // The totals read the same text with the exact decimal reader; a text it refused would
  // pass here and then fail in the middle of the sums.
  if (!Decimal::parse(t)) return NumberCheck::NOT_NUMERIC;
  // POSITIVE_NUMERIC_REGEX is NUMERIC_REGEX without the "-" sign, so on a text that matched
  // the first, the second fails exactly when the text begins with "-".
  return t.front() == '-' ? NumberCheck::NEGATIVE : NumberCheck::NUMBER;
}

// ---- the sheet -----------------------------------------------------------------------------

std::string normalize_code_answer(std::string_view text) {
  if (is_empty_or_whitespace(text)) return std::string(text);
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Byte order of UTF-8 is code-point order, and string_view compares bytes as unsigned.
  std::sort(pieces.begin(), pieces.end());
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out.push_back(',');
    out.append(pieces[i]);
  }
  return out;
}

PreparedSheet prepare_df_civil(Table sheet) {
  PreparedSheet out;
  std::array<std::size_t, REQUIRED_COLUMNS.size()> at{};
  for (std::size_t i = 0; i < REQUIRED_COLUMNS.size(); ++i) {
    const std::optional<std::size_t> found = sheet.find_column(REQUIRED_COLUMNS[i]);
    if (!found) {
      out.code = code::MISSING_COLUMN;
      return out;
    }
    at[i] = *found;
  }
  if (sheet.row_count() == 0) {
    out.code = code::NO_DATA_ROW;
    return out;
  }
  const std::size_t rows = sheet.row_count();
  // A header that names one column twice reads its second occurrence under a generated name,
  // so every required name stands in one column and each column can be moved out once.
  for (std::size_t i = 0; i < REQUIRED_COLUMNS.size(); ++i) {
    std::vector<Cell> cells = std::move(sheet.column(at[i]));
    for (Cell& c : cells) {
      if (is_missing(c)) c.emplace<std::string>();
      else if (!std::holds_alternative<std::string>(c)) c = cell_text(c);
    }
    if (REQUIRED_COLUMNS[i] == DFCivilColumn::value(DFCivilColumn::CODE_ANSWER).value)
      for (Cell& c : cells) {
        std::string& s = std::get<std::string>(c);
        if (s.find(',') != std::string::npos) s = normalize_code_answer(s);
      }
    out.df_civil.add_column(std::string(REQUIRED_COLUMNS[i]), std::move(cells));
  }
  for (std::string_view name : CLEARED_COLUMNS)
    out.df_civil.add_column(std::string(name), std::vector<Cell>(rows, Cell(std::string())));
  return out;
}

// ---- the checks of convert -----------------------------------------------------------------

namespace {

std::string_view text_of(const Cell& c) {
  const std::string* s = std::get_if<std::string>(&c);
  return s ? std::string_view(*s) : std::string_view();
}

const std::vector<Cell>& df_column(const Table& t, DFCivilColumn::Member m) {
  return t.column(DFCivilColumn::value(m).value);
}

// The row codes, in the order of the ErrorCode column and of recording.
enum RowFault : std::uint16_t {
  F_CROSS_SECT_NAME = 1u << 0,
  F_STATION = 1u << 1,
  F_ACCOUNTING_NOT_NUMERIC = 1u << 2,
  F_ACCOUNTING_NEGATIVE = 1u << 3,
  F_LENGTH_AREA_NOT_NUMERIC = 1u << 4,
  F_LENGTH_AREA_NEGATIVE = 1u << 5,
  F_CODE_CRITERION = 1u << 6,
  F_STATIONS_DIFFER = 1u << 7,
  F_ACCOUNTING_LENGTHS_DIFFER = 1u << 8,
  F_NOT_IN_TREE = 1u << 9,
};
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 10> ROW_CODES = {{
    {F_CROSS_SECT_NAME, code::BLANK_CROSS_SECT_NAME},
    {F_STATION, code::STATION_NOT_NUMERIC},
    {F_ACCOUNTING_NOT_NUMERIC, code::ACCOUNTING_LENGTH_NOT_NUMERIC},
    {F_ACCOUNTING_NEGATIVE, code::ACCOUNTING_LENGTH_NEGATIVE},
    {F_LENGTH_AREA_NOT_NUMERIC, code::LENGTH_AREA_NOT_NUMERIC},
    {F_LENGTH_AREA_NEGATIVE, code::LENGTH_AREA_NEGATIVE},
    {F_CODE_CRITERION, code::OTHER_CODE_CRITERION},
    {F_STATIONS_DIFFER, code::STATIONS_DIFFER},
    {F_ACCOUNTING_LENGTHS_DIFFER, code::ACCOUNTING_LENGTHS_DIFFER},
    {F_NOT_IN_TREE, code::CODES_NOT_IN_TREE},
}};

bool several_values(const std::vector<Cell>& column) {
  for (const Cell& c : column)
    if (text_of(c) != text_of(column.front())) return true;
  return false;
}

// The number test of one column, remembered per distinct text: a sheet repeats its accounting
// lengths and many of its quantities, and each test runs a regular expression. The views point
// into the table, which does not change while the checks run.
class NumberChecks {
 public:
  NumberCheck operator()(std::string_view text) {
    auto [it, added] = seen_.try_emplace(text, NumberCheck::NUMBER);
    if (added) it->second = check_number(text);
    return it->second;
  }

 private:
  std::unordered_map<std::string_view, NumberCheck> seen_;
};

std::uint16_t number_fault(NumberCheck check, std::uint16_t not_numeric, std::uint16_t negative) {
  switch (check) {
    case NumberCheck::NUMBER: return 0;
    case NumberCheck::NEGATIVE: return negative;
    case NumberCheck::NOT_NUMERIC: return not_numeric;
  }
  return 0;
}

// Marks every row of a cross-section (rows of one exact CrossSectName) whose `values` hold
// more than one exact text; returns the number of such cross-sections.
std::int64_t mark_differing(const std::vector<Cell>& names, const std::vector<Cell>& values,
                            std::vector<std::uint16_t>& faults, std::uint16_t bit) {
  struct Group {
    std::string_view first;
    bool differs = false;
  };
  std::unordered_map<std::string_view, std::uint32_t> index;
  std::vector<Group> groups;
  std::vector<std::uint32_t> group_of(names.size());
  for (std::size_t r = 0; r < names.size(); ++r) {
    auto [it, added] = index.try_emplace(text_of(names[r]), static_cast<std::uint32_t>(groups.size()));
    if (added) groups.push_back({text_of(values[r])});
    else if (text_of(values[r]) != groups[it->second].first) groups[it->second].differs = true;
    group_of[r] = it->second;
  }
  std::int64_t count = 0;
  for (const Group& g : groups) count += g.differs;
  for (std::size_t r = 0; r < names.size(); ++r)
    if (groups[group_of[r]].differs) faults[r] |= bit;
  return count;
}

// An unambiguous key of several texts: each text led by its length.
void append_key(std::string& key, std::string_view part) {
  key.append(std::to_string(part.size()));
  key.push_back(':');
  key.append(part);
}

// The tree code's keys: the five management numbers of every row, and the five with the
// row's answer code. Cells that are not text can match no text of DF_CIVIL and are left out.
struct TreeKeys {
  std::unordered_set<std::string> codes;
  std::unordered_set<std::string> answers;

  explicit TreeKeys(const CodedataTable& df_cwts) {
    namespace col = PreprocessedCodedataColumn;
    std::array<const std::vector<Cell>*, 5> levels{};
    for (std::size_t l = 0; l < 5; ++l) levels[l] = &df_cwts.column(col::CODES[l].value);
    const std::vector<Cell>& answer = df_cwts.column(col::ANSWER_CODE.value);
    codes.reserve(df_cwts.row_count());
    answers.reserve(df_cwts.row_count());
    std::string key;
    for (std::size_t r = 0; r < df_cwts.row_count(); ++r) {
      key.clear();
      bool text = true;
      for (const std::vector<Cell>* level : levels) {
        const std::string* s = std::get_if<std::string>(&(*level)[r]);
        if (!s) {
          text = false;
          break;
        }
        append_key(key, *s);
      }
      if (!text) continue;
      codes.insert(key);
      if (const std::string* a = std::get_if<std::string>(&answer[r])) {
        append_key(key, *a);
        answers.insert(key);
      }
    }
  }
};

// Marks every row whose codes (and each of its answer codes) are no row of the tree code;
// returns how many rows it marked.
std::int64_t mark_not_in_tree(const std::array<const std::vector<Cell>*, 5>& levels, const std::vector<Cell>& answer,
                              const CodedataTable& df_cwts, std::vector<std::uint16_t>& faults) {
  const TreeKeys tree(df_cwts);
  std::int64_t not_in_tree = 0;
  std::string key;
  for (std::size_t r = 0; r < faults.size(); ++r) {
    key.clear();
    for (const std::vector<Cell>* level : levels) append_key(key, text_of((*level)[r]));
    const std::string_view answers = text_of(answer[r]);
    bool found;
    if (answers.empty()) {
      found = tree.codes.count(key) != 0;
    } else {
      found = true;
      const std::size_t codes_size = key.size();
      for (std::size_t start = 0; found;) {
        const std::size_t comma = answers.find(',', start);
        key.resize(codes_size);
        append_key(key, answers.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        found = tree.answers.count(key) != 0;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    }
    if (!found) {
      faults[r] |= F_NOT_IN_TREE;
      ++not_in_tree;
    }
  }
  return not_in_tree;
}

// Writes each faulty row's codes, in catalogue order and joined by ",", into its error-code
// cell.
void write_row_codes(const std::vector<std::uint16_t>& faults, std::vector<Cell>& error_code) {
  for (std::size_t r = 0; r < faults.size(); ++r) {
    if (!faults[r]) continue;
    std::string joined;
    for (const auto& [bit, c] : ROW_CODES) {
      if (!(faults[r] & bit)) continue;
      if (!joined.empty()) joined.push_back(',');
      joined.append(c);
    }
    error_code[r] = std::move(joined);
  }
}

}  // namespace

void check_df_civil(Table& df_civil, const CodedataTable& df_cwts, std::string_view code_version,
                    DICT_ERROR& error_dict, const std::string& file_name) {
  using M = DFCivilColumn::Member;
  const std::size_t rows = df_civil.row_count();
  if (rows == 0) return;
  const std::vector<Cell>& project = df_column(df_civil, M::PROJECT_NAME);
  const std::vector<Cell>& name = df_column(df_civil, M::CROSS_SECT_NAME);
  const std::vector<Cell>& station = df_column(df_civil, M::CROSS_SECT_STA);
  const std::vector<Cell>& length_area = df_column(df_civil, M::LENGTH_AREA);
  const std::vector<Cell>& accounting = df_column(df_civil, M::ACCOUNTING_LENGTH);
  const std::vector<Cell>& criterion = df_column(df_civil, M::CODE_CRITERION);
  const std::vector<Cell>& answer = df_column(df_civil, M::CODE_ANSWER);
  std::array<const std::vector<Cell>*, 5> levels = {
      &df_column(df_civil, M::CODE_L0), &df_column(df_civil, M::CODE_L1), &df_column(df_civil, M::CODE_L2),
      &df_column(df_civil, M::CODE_L3), &df_column(df_civil, M::CODE_L4)};

  // File-level faults: recorded once, never written into a row.
  if (several_values(project)) add_to_error_dict(error_dict, std::string(code::SEVERAL_PROJECT_NAMES), file_name);
  if (std::all_of(project.begin(), project.end(), [](const Cell& c) { return is_empty_or_whitespace(text_of(c)); }))
    add_to_error_dict(error_dict, std::string(code::BLANK_PROJECT_NAMES), file_name);
  if (several_values(*levels[0])) add_to_error_dict(error_dict, std::string(code::SEVERAL_L0_CODES), file_name);

  std::vector<std::uint16_t> faults(rows, 0);
  NumberChecks station_check, accounting_check, length_area_check;
  for (std::size_t r = 0; r < rows; ++r) {
    std::uint16_t f = 0;
    if (is_empty_or_whitespace(text_of(name[r]))) f |= F_CROSS_SECT_NAME;
    if (station_check(text_of(station[r])) == NumberCheck::NOT_NUMERIC) f |= F_STATION;
    f |= number_fault(accounting_check(text_of(accounting[r])), F_ACCOUNTING_NOT_NUMERIC, F_ACCOUNTING_NEGATIVE);
    f |= number_fault(length_area_check(text_of(length_area[r])), F_LENGTH_AREA_NOT_NUMERIC, F_LENGTH_AREA_NEGATIVE);
    if (text_of(criterion[r]) != code_version) f |= F_CODE_CRITERION;
    faults[r] = f;
  }
  std::array<std::int64_t, ROW_CODES.size()> counts{};
  for (std::uint16_t f : faults)
    for (std::size_t i = 0; i < ROW_CODES.size(); ++i) counts[i] += (f & ROW_CODES[i].first) != 0;
  auto any = [&](std::uint16_t bits) {
    for (std::size_t i = 0; i < ROW_CODES.size(); ++i)
      if ((ROW_CODES[i].first & bits) && counts[i]) return true;
    return false;
  };
  const bool name_fault = any(F_CROSS_SECT_NAME);
  const bool station_fault = any(F_STATION);
  const bool accounting_fault = any(F_ACCOUNTING_NOT_NUMERIC | F_ACCOUNTING_NEGATIVE);

  // Cross-row faults; a cross-section is only known when every name is, and a comparison of
  // values only means something when every value is a number.
  std::int64_t station_groups = 0, accounting_groups = 0;
  if (!name_fault && !station_fault) station_groups = mark_differing(name, station, faults, F_STATIONS_DIFFER);
  if (!name_fault && !accounting_fault)
    accounting_groups = mark_differing(name, accounting, faults, F_ACCOUNTING_LENGTHS_DIFFER);

  const std::int64_t not_in_tree = mark_not_in_tree(levels, answer, df_cwts, faults);

  for (std::size_t i = 0; i < ROW_CODES.size(); ++i) {
    std::int64_t n = counts[i];
    if (ROW_CODES[i].first == F_STATIONS_DIFFER) n = station_groups;
    else if (ROW_CODES[i].first == F_ACCOUNTING_LENGTHS_DIFFER) n = accounting_groups;
    else if (ROW_CODES[i].first == F_NOT_IN_TREE) n = not_in_tree;
    if (n > 0) add_to_error_dict(error_dict, std::string(ROW_CODES[i].second), file_name, n);
  }

  write_row_codes(faults, df_civil.column(DFCivilColumn::value(M::ERROR_CODE).value));
}

std::set<std::string> l1_codes(const Table& df_civil) {
  std::set<std::string> out;
  for (const Cell& c : df_column(df_civil, DFCivilColumn::CODE_L1)) out.emplace(text_of(c));
  return out;
}

}  // namespace zn::civil::excel
