/*
 * Builds a work-type tree as rows and writes it to an xlsx sheet, giving the same rows for the
 * same options. generate_rows walks five nested levels, drawing the fan-out of each level from one
 * Mersenne Twister. For each work type it emits either one row with no question or one row per
 * answer of each of its questions. write_workbook generates the whole vector first, then writes a
 * header taken from the PreprocessedCodedataColumn members, followed by one sheet row per Row.
 * Options switch the question vocabulary and the header width, and add irregular cells: L1 codes
 * as text, an empty L4 code and extra columns.
 */
#include "codedata_gen.hpp"

#include <xlsxwriter.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "shared/enum.hpp"

namespace zn::codedata_gen {

namespace {

namespace col = PreprocessedCodedataColumn;

// Level names; the first entry of each list makes the first work type
// 道路 > 道路改良 > 道路土工 > 掘削工 > 掘削.
const std::vector<std::string_view> L0_NAMES = {"道路", "河川", "砂防", "海岸", "港湾", "下水道", "公園"};
// Each name is picked from the parent's code plus the item's own code, so names repeat across
// codes; for example l0=2, l1=3 picks index (1 + 2) % 8 = 3.
const std::vector<std::string_view> L1_NAMES = {"道路改良", "舗装", "橋梁下部", "橋梁上部",
                                                "トンネル", "道路維持", "築堤・護岸", "浚渫"};
const std::vector<std::string_view> L2_NAMES = {"道路土工", "擁壁工", "排水構造物工", "法面工",
                                                "地盤改良工", "仮設工", "構造物撤去工", "付属施設工"};
const std::vector<std::string_view> L3_NAMES = {"掘削工", "盛土工", "路体盛土工", "法面整形工",
                                                "残土処理工", "作業土工", "植生工", "側溝工"};
const std::vector<std::string_view> L4_NAMES = {"掘削", "積込", "運搬", "敷均し", "締固め", "整形", "床掘り", "埋戻し"};
// The first work type always takes index 0; every later one draws any of the five uniformly.
const std::vector<std::string_view> UNITS = {"m3", "m2", "m", "本", "式"};

// An empty unit leaves the answer-unit cell blank, because text() skips empty strings.
struct Question {
  std::string_view name;
  std::vector<std::string_view> answers;
  std::string_view unit;
};
// These are used when question_names is 0. A work type takes consecutive entries from q0 and wraps
// around, so q0 = 5 with two questions gives entries 5 and 0.
const std::vector<Question> QUESTIONS = {
    {"土質", {"土砂", "軟岩", "硬岩"}, ""},
    {"施工方法", {"オープンカット", "片切掘削", "小規模"}, ""},
    {"障害の有無", {"障害無し", "障害有り"}, ""},
    {"運搬距離", {"0.3km以下", "1.0km以下", "2.0km以下", "5.0km以下"}, "km"},
    {"施工数量", {"5,000m3未満", "5,000m3以上"}, "m3"},
    {"規格", {"幅500mm", "幅1000mm", "幅1500mm"}, "mm"},
};

// The question vocabulary of a tree code that asks `n` different questions: a subject and
// what is asked of it, numbered beyond the 400 pairs.
const std::vector<std::string_view> SUBJECTS = {"コンクリート", "鉄筋", "型枠", "舗装", "路盤", "土砂", "岩盤",
                                                "法面", "側溝", "管渠", "擁壁", "基礎", "杭", "鋼材",
                                                "足場", "仮設材", "植生", "排水", "防護柵", "区画線"};
// With twenty subjects and twenty aspects there are 400 distinct pairs before vocabulary_name
// starts adding a number.
const std::vector<std::string_view> ASPECTS = {"規格", "種別", "厚さ", "幅", "高さ", "径", "強度", "施工方法",
                                               "運搬距離", "施工数量", "養生", "品質", "形状", "材料", "作業区分",
                                               "搬入方法", "設置箇所", "撤去の有無", "加工", "等級"};
// Question q offers the first 2 + q % 3 of these: three answers for q = 1, four for q = 2 and two
// for q = 3.
const std::vector<std::string_view> VOCABULARY_ANSWERS = {"区分A", "区分B", "区分C", "区分D"};

// The subject varies fastest: i = 21 gives subject 1 with aspect 1, and i = 400 gives the pair of
// i = 0 with "2" appended.
std::string vocabulary_name(std::size_t i) {
  const std::size_t pairs = SUBJECTS.size() * ASPECTS.size();
  std::string name = std::string(SUBJECTS[i % SUBJECTS.size()]) + std::string(ASPECTS[(i / SUBJECTS.size()) % ASPECTS.size()]);
  if (i >= pairs) name += std::to_string(i / pairs + 1);
  return name;
}

// between(2, 5) computes 2 + g() % 4, one engine call per draw, so the draw order alone fixes the
// output.
class Rng {
 public:
  explicit Rng(std::uint32_t seed) : g_(seed) {}
  // In [lo, hi]; plain modulo keeps the sequence the same on every standard library.
  std::uint32_t between(std::uint32_t lo, std::uint32_t hi) { return lo + g_() % (hi - lo + 1); }

 private:
  std::mt19937 g_;
};

}  // namespace

// Every loop also tests rows.size(), so exactly o.rows rows come out. Output can stop partway
// through a work type's answers, and o.rows = 0 returns an empty vector.
std::vector<Row> generate_rows(const Options& o) {
  std::vector<Row> rows;
  rows.reserve(o.rows);
  Rng rng(o.seed);
  // This counter increases once per leaf, so the first work type is 100001. Its question codes are
  // work_type * 100 + q, for example 10000101.
  std::int64_t work_type = 100000;
  for (std::int64_t l0 = 1; rows.size() < o.rows; ++l0) {
    // Fan-outs are 2–5 for L1, 2–6 for L2, 2–5 for L3 and 1–4 for L4, each drawn once per parent.
    const std::int64_t n1 = rng.between(2, 5);
    for (std::int64_t l1 = 1; l1 <= n1 && rows.size() < o.rows; ++l1) {
      const std::int64_t n2 = rng.between(2, 6);
      for (std::int64_t l2 = 1; l2 <= n2 && rows.size() < o.rows; ++l2) {
        const std::int64_t n3 = rng.between(2, 5);
        for (std::int64_t l3 = 1; l3 <= n3 && rows.size() < o.rows; ++l3) {
          const std::int64_t n4 = rng.between(1, 4);
          for (std::int64_t l4 = 1; l4 <= n4 && rows.size() < o.rows; ++l4) {
            ++work_type;
            Row base;
            base.codes = {l0, l1, l2, l3, l4};
            base.names = {std::string(L0_NAMES[(l0 - 1) % L0_NAMES.size()]),
                          std::string(L1_NAMES[(l0 - 1 + l1 - 1) % L1_NAMES.size()]),
                          std::string(L2_NAMES[(l1 - 1 + l2 - 1) % L2_NAMES.size()]),
                          std::string(L3_NAMES[(l2 - 1 + l3 - 1) % L3_NAMES.size()]),
                          std::string(L4_NAMES[(l3 - 1 + l4 - 1) % L4_NAMES.size()])};
            // Only the very first leaf sees an empty vector. It skips the unit, question-count and
            // q0 draws, while property and classification are still drawn.
            bool first = rows.empty();
            base.unit_for_estimation = std::string(first ? UNITS[0] : UNITS[rng.between(0, UNITS.size() - 1)]);
            base.unit_for_summary = base.unit_for_estimation;
            base.property = rng.between(1, 3);
            base.classification = rng.between(1, 2);
            // A quarter of the work types carry no question at all.
            const std::uint32_t questions = first ? 2 : (rng.between(0, 3) == 0 ? 0 : rng.between(1, 3));
            // A leaf without questions gives one row whose question fields stay nullopt or empty.
            if (questions == 0) {
              rows.push_back(std::move(base));
              continue;
            }
            const std::size_t vocabulary = o.question_names ? o.question_names : QUESTIONS.size();
            const std::uint32_t q0 = first ? 0 : rng.between(0, static_cast<std::uint32_t>(vocabulary - 1));
            for (std::uint32_t q = 1; q <= questions && rows.size() < o.rows; ++q) {
              Question drawn;
              std::string drawn_name;
              if (o.question_names) {
                // Questions of one work type stand apart in the vocabulary, so they differ.
                drawn_name = vocabulary_name((q0 + (q - 1) * 7) % vocabulary);
                // drawn.name views drawn_name, which is why drawn_name is declared in the loop
                // body and outlives the reference qd.
                drawn = {drawn_name, {VOCABULARY_ANSWERS.begin(), VOCABULARY_ANSWERS.begin() + 2 + q % 3}, ""};
              }
              const Question& qd = o.question_names ? drawn : QUESTIONS[(q0 + q - 1) % QUESTIONS.size()];
              for (std::size_t a = 1; a <= qd.answers.size() && rows.size() < o.rows; ++a) {
                Row r = base;
                r.question = q;
                // The answer code joins the work type, question and answer, for example
                // "100001_1_2".
                r.question_code = work_type * 100 + q;
                r.question_name = std::string(qd.name);
                r.answer = static_cast<std::int64_t>(a);
                r.answer_code = fmt::format("{}_{}_{}", work_type, q, a);
                r.answer_name = std::string(qd.answers[a - 1]);
                r.answer_unit = std::string(qd.unit);
                rows.push_back(std::move(r));
              }
            }
          }
        }
      }
    }
  }
  return rows;
}

void write_workbook(const std::filesystem::path& path, const Options& o) {
  // All rows are held in memory before writing, whatever inline_strings says.
  const std::vector<Row> rows = generate_rows(o);
  lxw_workbook_options wopt{};
  // In constant-memory mode a row is flushed as soon as a later row is written. The loop below
  // therefore writes each row fully, with columns in order, before moving on.
  wopt.constant_memory = o.inline_strings ? LXW_TRUE : LXW_FALSE;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::string file = path.string();
  lxw_workbook* wb = workbook_new_opt(file.c_str(), &wopt);
  if (!wb) throw std::runtime_error(fmt::format("cannot create the workbook {}", file));
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");

  std::vector<std::string> header;
  // Each data row fills 21 cells before the two joined ones, so the short header takes exactly the
  // first 21 member names.
  const std::size_t input_columns = o.full_form ? col::members.size() : 21;
  for (std::size_t i = 0; i < input_columns; ++i) header.emplace_back(col::members[i].value);
  for (const auto& e : o.extra_columns) header.push_back(e);
  for (std::size_t c = 0; c < header.size(); ++c)
    worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), header[c].c_str(), nullptr);

  // An empty string leaves the cell blank instead of writing an empty text cell.
  auto text = [&](lxw_row_t r, lxw_col_t c, const std::string& s) {
    if (!s.empty()) worksheet_write_string(ws, r, c, s.c_str(), nullptr);
  };
  auto number = [&](lxw_row_t r, lxw_col_t c, std::optional<std::int64_t> v) {
    if (v) worksheet_write_number(ws, r, c, static_cast<double>(*v), nullptr);
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const auto r = static_cast<lxw_row_t>(i + 1);
    lxw_col_t c = 0;
    for (std::size_t l = 0; l < 5; ++l) {
      // Data rows with an even 0-based index (sheet rows 1, 3, 5 and so on) write L1 as text: code
      // 3 becomes "03".
      if (l == 1 && o.numeric_text && i % 2 == 0) {
        text(r, c, fmt::format("{:02d}", row.codes[l]));
      } else if (!(l == 4 && o.empty_l4_row && *o.empty_l4_row == i + 1)) {
        number(r, c, row.codes[l]);
      }
      // The column advances even when no cell was written, so later columns stay aligned.
      ++c;
      text(r, c++, row.names[l]);
    }
    text(r, c++, row.unit_for_estimation);
    text(r, c++, row.unit_for_summary);
    number(r, c++, row.property);
    number(r, c++, row.classification);
    number(r, c++, row.question);
    number(r, c++, row.question_code);
    text(r, c++, row.question_name);
    number(r, c++, row.answer);
    text(r, c++, row.answer_code);
    text(r, c++, row.answer_name);
    text(r, c++, row.answer_unit);
    if (o.full_form) {
      // The joined code looks like "1_1_1_1_1"; the name column joins the five level names the
      // same way.
      text(r, c++, fmt::format("{}_{}_{}_{}_{}", row.codes[0], row.codes[1], row.codes[2], row.codes[3],
                               row.codes[4]));
      text(r, c++, fmt::format("{}_{}_{}_{}_{}", row.names[0], row.names[1], row.names[2], row.names[3],
                               row.names[4]));
    }
    // Every extra column in a row holds the same text, numbered by the 1-based data row.
    for (std::size_t e = 0; e < o.extra_columns.size(); ++e) text(r, c++, fmt::format("備考{}", i + 1));
  }
  // The file is produced at close, so write failures surface only here.
  lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR)
    throw std::runtime_error(fmt::format("cannot write the workbook {}: {}", file, lxw_strerror(err)));
}

}  // namespace zn::codedata_gen
