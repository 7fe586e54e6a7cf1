// Generates realistic work-type tree-code workbooks: five levels of management numbers with
// Japanese names, estimation and summary units, attribute and classification numbers, and
// per work type zero to three questions with their answers. Deterministic for a seed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zn::codedata_gen {

struct Options {
  std::size_t rows = 2000;
  std::uint32_t seed = 1;
  // 1-based data row whose L4 management number is left empty.
  std::optional<std::size_t> empty_l4_row;
  // Every other row writes its L1 management number as zero-padded text ("01").
  bool numeric_text = false;
  // Extra columns after the tree-code columns, each holding a text in every row.
  std::vector<std::string> extra_columns;
  // The 23-column form: the two joined columns written after the 21 input columns.
  bool full_form = false;
  // Inline strings instead of the shared-string table (the constant-memory layout).
  bool inline_strings = false;
  // 0: every question is one of six common ones. N: the questions are drawn from N different
  // names, as a real tree code asks hundreds of different questions across its work types.
  std::size_t question_names = 0;
};

// One data row as generated. Question fields are empty for work types without questions.
struct Row {
  std::array<std::int64_t, 5> codes{};
  std::array<std::string, 5> names;
  std::string unit_for_estimation, unit_for_summary;
  std::int64_t property = 0, classification = 0;
  std::optional<std::int64_t> question, question_code, answer;
  std::string question_name, answer_code, answer_name, answer_unit;
};

std::vector<Row> generate_rows(const Options& options);

// Writes the workbook; throws std::runtime_error when it cannot be written.
void write_workbook(const std::filesystem::path& path, const Options& options);

}  // namespace zn::codedata_gen
