#include "civil/civil_sheet/civil_xlsx_checks.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "civil/civil_rows.hpp"
#include "civil/civil_table.hpp"
#include "civil/civil_totals.hpp"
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
  std::array<const std::vector<Cell>*, REQUIRED_COLUMNS.size()> columns{};
  for (std::size_t i = 0; i < REQUIRED_COLUMNS.size(); ++i) {
    // A header that names one column twice reads its second occurrence under a generated
    // name, so every required name stands in one column.
    const std::optional<std::size_t> found = sheet.find_column(REQUIRED_COLUMNS[i]);
    if (!found) {
      out.code = code::MISSING_COLUMN;
      return out;
    }
    columns[i] = &sheet.column(*found);
  }
  if (sheet.row_count() == 0) {
    out.code = code::NO_DATA_ROW;
    return out;
  }
  const std::size_t rows = sheet.row_count();
  CivilTable& t = out.df_civil;
  t.reserve_rows(rows);
  for (std::size_t r = 0; r < rows; ++r) t.add_row();
  const std::size_t answer_column = CivilTable::column(DFCivilColumn::CODE_ANSWER);
  // The required columns stand first in DF_CIVIL, in the same order.
  for (std::size_t c = 0; c < REQUIRED_COLUMNS.size(); ++c) {
    const std::vector<Cell>& cells = *columns[c];
    for (std::size_t r = 0; r < rows; ++r) {
      const Cell& cell = cells[r];
      if (const auto* text = std::get_if<std::string>(&cell)) {
        if (c == answer_column && text->find(',') != std::string::npos) t.set(r, c, normalize_code_answer(*text));
        else t.set(r, c, *text);
      } else {
        t.set(r, c, is_missing(cell) ? std::string() : cell_text(cell));
      }
    }
  }
  const CivilTable::Id empty = t.intern("");
  for (std::size_t c = REQUIRED_COLUMNS.size(); c < CivilTable::COLUMNS; ++c)
    for (std::size_t r = 0; r < rows; ++r) t.set_id(r, c, empty);
  return out;
}

// ---- the checks of convert -----------------------------------------------------------------

namespace {

using Id = CivilTable::Id;

// One column of DF_CIVIL: the number of each row's text.
class Column {
 public:
  Column(const CivilTable& t, DFCivilColumn::Member m) : t_(t), c_(CivilTable::column(m)) {}
  Id id(std::size_t row) const { return t_.id(row, c_); }
  std::string_view text(std::size_t row) const { return t_.text(row, c_); }

 private:
  const CivilTable& t_;
  std::size_t c_;
};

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

bool several_values(const Column& column, std::size_t rows) {
  for (std::size_t r = 1; r < rows; ++r)
    if (column.id(r) != column.id(0)) return true;
  return false;
}

// The number test of one column, made once per distinct text: a sheet repeats its accounting
// lengths and many of its quantities, and each test runs a regular expression.
class NumberChecks {
 public:
  // A column of quantities also refuses numbers the totals cannot round.
  explicit NumberChecks(const CivilTable& t, bool quantities = false) : t_(t), quantities_(quantities) {}
  NumberCheck operator()(Id id) {
    auto [it, added] = seen_.try_emplace(id, NumberCheck::NUMBER);
    if (added) {
      const std::string_view text = t_.text_of(id);
      it->second = check_number(text);
      if (quantities_ && it->second != NumberCheck::NOT_NUMERIC && !is_total_quantity(*Decimal::parse(trim(text))))
        it->second = NumberCheck::NOT_NUMERIC;
    }
    return it->second;
  }

 private:
  const CivilTable& t_;
  bool quantities_;
  std::unordered_map<Id, NumberCheck> seen_;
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
std::int64_t mark_differing(const Column& names, const Column& values, std::vector<std::uint16_t>& faults,
                            std::uint16_t bit) {
  struct Group {
    Id first;
    bool differs = false;
  };
  std::unordered_map<Id, std::uint32_t> index;
  std::vector<Group> groups;
  std::vector<std::uint32_t> group_of(faults.size());
  for (std::size_t r = 0; r < faults.size(); ++r) {
    auto [it, added] = index.try_emplace(names.id(r), static_cast<std::uint32_t>(groups.size()));
    if (added) groups.push_back({values.id(r)});
    else if (values.id(r) != groups[it->second].first) groups[it->second].differs = true;
    group_of[r] = it->second;
  }
  std::int64_t count = 0;
  for (const Group& g : groups) count += g.differs;
  for (std::size_t r = 0; r < faults.size(); ++r)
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

struct IdsHash {
  std::size_t operator()(const std::array<Id, 6>& ids) const {
    std::uint64_t h = 1469598103934665603ull;
    for (Id i : ids) h = (h ^ i) * 1099511628211ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// Marks every row whose codes (and each of its answer codes) are no row of the tree code;
// returns how many rows it marked.
std::int64_t mark_not_in_tree(const std::array<Column, 5>& levels, const Column& answer, const CodedataTable& df_cwts,
                              std::vector<std::uint16_t>& faults) {
  const TreeKeys tree(df_cwts);
  // Rows repeat a few hundred combinations of codes and answers: each is looked up once.
  std::unordered_map<std::array<Id, 6>, bool, IdsHash> known;
  std::int64_t not_in_tree = 0;
  std::string key;
  for (std::size_t r = 0; r < faults.size(); ++r) {
    const std::array<Id, 6> ids = {levels[0].id(r), levels[1].id(r), levels[2].id(r),
                                   levels[3].id(r), levels[4].id(r), answer.id(r)};
    auto [at, fresh] = known.try_emplace(ids, false);
    if (fresh) {
      key.clear();
      for (const Column& level : levels) append_key(key, level.text(r));
      const std::string_view answers = answer.text(r);
      bool found;
      if (answers.empty()) {
        found = tree.codes.count(key) != 0;
      } else {
        found = true;
        const std::size_t codes_size = key.size();
        for (std::size_t start = 0; found;) {
          const std::size_t comma = answers.find(',', start);
          key.resize(codes_size);
          append_key(key,
                     answers.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
          found = tree.answers.count(key) != 0;
          if (comma == std::string_view::npos) break;
          start = comma + 1;
        }
      }
      at->second = found;
    }
    if (!at->second) {
      faults[r] |= F_NOT_IN_TREE;
      ++not_in_tree;
    }
  }
  return not_in_tree;
}

// Writes each faulty row's codes, in catalogue order and joined by ",", into its error-code
// cell.
void write_row_codes(const std::vector<std::uint16_t>& faults, CivilTable& t) {
  const std::size_t column = CivilTable::column(DFCivilColumn::ERROR_CODE);
  std::unordered_map<std::uint16_t, Id> joined_of;  // a few combinations of codes at most
  for (std::size_t r = 0; r < faults.size(); ++r) {
    if (!faults[r]) continue;
    auto [at, fresh] = joined_of.try_emplace(faults[r], 0);
    if (fresh) {
      std::string joined;
      for (const auto& [bit, c] : ROW_CODES) {
        if (!(faults[r] & bit)) continue;
        if (!joined.empty()) joined.push_back(',');
        joined.append(c);
      }
      at->second = t.intern(joined);
    }
    t.set_id(r, column, at->second);
  }
}

}  // namespace

void check_df_civil(CivilTable& df_civil, const CodedataTable& df_cwts, std::string_view code_version,
                    DICT_ERROR& error_dict, const std::string& file_name) {
  using M = DFCivilColumn::Member;
  const std::size_t rows = df_civil.row_count();
  if (rows == 0) return;
  const Column project(df_civil, M::PROJECT_NAME);
  const Column name(df_civil, M::CROSS_SECT_NAME);
  const Column station(df_civil, M::CROSS_SECT_STA);
  const Column length_area(df_civil, M::LENGTH_AREA);
  const Column accounting(df_civil, M::ACCOUNTING_LENGTH);
  const Column criterion(df_civil, M::CODE_CRITERION);
  const Column answer(df_civil, M::CODE_ANSWER);
  const std::array<Column, 5> levels = {Column(df_civil, M::CODE_L0), Column(df_civil, M::CODE_L1),
                                        Column(df_civil, M::CODE_L2), Column(df_civil, M::CODE_L3),
                                        Column(df_civil, M::CODE_L4)};

  // File-level faults: recorded once, never written into a row.
  if (several_values(project, rows)) add_to_error_dict(error_dict, std::string(code::SEVERAL_PROJECT_NAMES), file_name);
  bool all_blank = true;
  for (std::size_t r = 0; r < rows && all_blank; ++r) all_blank = is_empty_or_whitespace(project.text(r));
  if (all_blank) add_to_error_dict(error_dict, std::string(code::BLANK_PROJECT_NAMES), file_name);
  if (several_values(levels[0], rows)) add_to_error_dict(error_dict, std::string(code::SEVERAL_L0_CODES), file_name);

  std::vector<std::uint16_t> faults(rows, 0);
  NumberChecks station_check(df_civil), accounting_check(df_civil), length_area_check(df_civil, true);
  const CivilTable::Id version = df_civil.intern(code_version);
  for (std::size_t r = 0; r < rows; ++r) {
    std::uint16_t f = 0;
    if (is_empty_or_whitespace(name.text(r))) f |= F_CROSS_SECT_NAME;
    if (station_check(station.id(r)) == NumberCheck::NOT_NUMERIC) f |= F_STATION;
    f |= number_fault(accounting_check(accounting.id(r)), F_ACCOUNTING_NOT_NUMERIC, F_ACCOUNTING_NEGATIVE);
    f |= number_fault(length_area_check(length_area.id(r)), F_LENGTH_AREA_NOT_NUMERIC, F_LENGTH_AREA_NEGATIVE);
    if (criterion.id(r) != version) f |= F_CODE_CRITERION;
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

  write_row_codes(faults, df_civil);
}

std::set<std::string> l1_codes(const CivilTable& df_civil) {
  std::set<std::string> out;
  const Column l1(df_civil, DFCivilColumn::CODE_L1);
  std::unordered_set<Id> seen;
  for (std::size_t r = 0; r < df_civil.row_count(); ++r)
    if (seen.insert(l1.id(r)).second) out.emplace(l1.text(r));
  return out;
}

}  // namespace zn::civil::excel
