// Generates realistic civil Excel workbooks: a road of cross-sections No.0, No.1, ... every
// 20 m, each with area and slope items on the left and the right, whose codes and answers are
// taken from a tree code that codedata_gen generates. Deterministic for its options, and
// written row by row, so that a workbook of any size needs little memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zn::civil_gen {

struct Options {
  std::size_t sections = 100;
  // Rows per cross-section: area left, slope left, area right, slope right, then again with
  // the next work types.
  std::size_t items_per_section = 4;
  // The tree code the items are taken from (codedata_gen's --rows and --seed).
  std::size_t codedata_rows = 2000;
  std::uint32_t codedata_seed = 1;
  // Seed of the quantities.
  std::uint32_t seed = 1;
  std::string code_version = "202501_01";
  std::string project_name = "国道改良工事";
};

// One row of the sheet. Numbers are written as numeric cells, texts as text cells.
struct Row {
  std::string project_name, cross_sect_name;
  double cross_sect_sta = 0;
  std::string side;
  double length_area = 0, accounting_length = 20;
  std::string code_criterion;
  std::array<std::int64_t, 5> codes{};
  std::string code_answer;  // answer codes in ascending text order joined by ","; may be empty
};

// Makes the rows one at a time, in sheet order.
class RowGenerator {
 public:
  explicit RowGenerator(const Options& options);
  ~RowGenerator();
  RowGenerator(const RowGenerator&) = delete;
  RowGenerator& operator=(const RowGenerator&) = delete;

  std::size_t size() const;
  // The next row; call at most size() times.
  Row next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::vector<Row> generate_rows(const Options& options);

// Writes the workbook (the thirteen input columns of the civil row table, then the rows) in
// the writer's constant-memory mode; throws std::runtime_error when it cannot be written.
void write_workbook(const std::filesystem::path& path, const Options& options);

}  // namespace zn::civil_gen
