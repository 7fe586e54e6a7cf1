#include "civil_gen.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "civil/civil_rows.hpp"
#include "codedata_gen.hpp"
#include "shared/enum.hpp"

namespace zn::civil_gen {

namespace {

// A work type of the tree code with one answer chosen for each of its questions.
struct Item {
  std::array<std::int64_t, 5> codes{};
  std::string unit;
  std::string code_answer;
};

// The work types of the tree code's first L0 code (a model belongs to one business), in tree
// order. For each question the answer is picked by the work type's position, so that
// neighbouring items answer differently.
std::vector<Item> work_items(const Options& o) {
  codedata_gen::Options co;
  co.rows = o.codedata_rows;
  co.seed = o.codedata_seed;
  const std::vector<codedata_gen::Row> rows = codedata_gen::generate_rows(co);
  std::vector<Item> items;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i;
    while (end < rows.size() && rows[end].codes == rows[i].codes) ++end;
    if (rows[i].codes[0] == rows.front().codes[0]) {
      Item item{rows[i].codes, rows[i].unit_for_estimation, {}};
      std::vector<std::string> answers;
      for (std::size_t q = i; q < end;) {
        std::size_t q_end = q;
        while (q_end < end && rows[q_end].question == rows[q].question) ++q_end;
        if (rows[q].question) answers.push_back(rows[q + items.size() % (q_end - q)].answer_code);
        q = q_end;
      }
      std::sort(answers.begin(), answers.end());
      for (const std::string& a : answers) item.code_answer += (item.code_answer.empty() ? "" : ",") + a;
      items.push_back(std::move(item));
    }
    i = end;
  }
  if (items.empty()) throw std::runtime_error("the tree code has no work type");
  return items;
}

// Items whose estimation unit fits the quantity: an area of a cross-section times a section
// length is a volume, a slope length times a section length an area. Any item serves when
// the tree code has none of that unit.
std::vector<Item> items_of_unit(const std::vector<Item>& all, std::string_view unit) {
  std::vector<Item> out;
  for (const Item& i : all)
    if (i.unit == unit) out.push_back(i);
  return out.empty() ? all : out;
}

}  // namespace

struct RowGenerator::State {
  Options options;
  std::vector<Item> area_items, slope_items;
  std::mt19937 rng;
  std::size_t index = 0;
};

RowGenerator::RowGenerator(const Options& options) : state_(std::make_unique<State>()) {
  if (options.items_per_section == 0) throw std::invalid_argument("a cross-section needs at least one item");
  state_->options = options;
  const std::vector<Item> all = work_items(options);
  state_->area_items = items_of_unit(all, "m3");
  state_->slope_items = items_of_unit(all, "m2");
  state_->rng.seed(options.seed);
}

RowGenerator::~RowGenerator() = default;

std::size_t RowGenerator::size() const { return state_->options.sections * state_->options.items_per_section; }

Row RowGenerator::next() {
  State& s = *state_;
  const std::size_t section = s.index / s.options.items_per_section;
  const std::size_t slot = s.index % s.options.items_per_section;
  ++s.index;
  const bool area = slot % 2 == 0;
  const std::vector<Item>& items = area ? s.area_items : s.slope_items;
  const Item& item = items[(slot / 4) % items.size()];
  Row r;
  r.project_name = s.options.project_name;
  r.cross_sect_name = fmt::format("No.{}", section);
  r.cross_sect_sta = 20.0 * static_cast<double>(section);
  r.side = (slot / 2) % 2 == 0 ? "left" : "right";
  // Quantities in hundredths (plain modulo keeps the sequence the same on every library):
  // areas of 5 to 60 m2, slope lengths of 1.5 to 9 m.
  const std::uint32_t draw = static_cast<std::uint32_t>(s.rng());
  r.length_area = area ? (500 + draw % 5501) / 100.0 : (150 + draw % 751) / 100.0;
  r.accounting_length = 20;
  r.code_criterion = s.options.code_version;
  r.codes = item.codes;
  r.code_answer = item.code_answer;
  return r;
}

std::vector<Row> generate_rows(const Options& options) {
  RowGenerator g(options);
  std::vector<Row> rows;
  rows.reserve(g.size());
  for (std::size_t i = 0; i < g.size(); ++i) rows.push_back(g.next());
  return rows;
}

void write_workbook(const std::filesystem::path& path, const Options& options) {
  RowGenerator g(options);
  lxw_workbook_options wopt{};
  wopt.constant_memory = LXW_TRUE;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  const std::string file = path.string();
  lxw_workbook* wb = workbook_new_opt(file.c_str(), &wopt);
  if (!wb) throw std::runtime_error(fmt::format("cannot create the workbook {}", file));
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
  // The thirteen input columns of the civil row table, in its order.
  for (lxw_col_t c = 0; c < 13; ++c)
    worksheet_write_string(ws, 0, c, std::string(DFCivilColumn::value(civil::DF_CIVIL_COLUMNS[c]).value).c_str(),
                           nullptr);
  for (std::size_t i = 0; i < g.size(); ++i) {
    const Row row = g.next();
    const auto r = static_cast<lxw_row_t>(i + 1);
    worksheet_write_string(ws, r, 0, row.project_name.c_str(), nullptr);
    worksheet_write_string(ws, r, 1, row.cross_sect_name.c_str(), nullptr);
    worksheet_write_number(ws, r, 2, row.cross_sect_sta, nullptr);
    worksheet_write_string(ws, r, 3, row.side.c_str(), nullptr);
    worksheet_write_number(ws, r, 4, row.length_area, nullptr);
    worksheet_write_number(ws, r, 5, row.accounting_length, nullptr);
    worksheet_write_string(ws, r, 6, row.code_criterion.c_str(), nullptr);
    for (lxw_col_t l = 0; l < 5; ++l)
      worksheet_write_number(ws, r, static_cast<lxw_col_t>(7 + l), static_cast<double>(row.codes[l]), nullptr);
    if (!row.code_answer.empty()) worksheet_write_string(ws, r, 12, row.code_answer.c_str(), nullptr);
  }
  const lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR)
    throw std::runtime_error(fmt::format("cannot write the workbook {}: {}", file, lxw_strerror(err)));
}

}  // namespace zn::civil_gen
